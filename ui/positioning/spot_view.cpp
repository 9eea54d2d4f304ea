/*
 * Keeps the display of one spot in step with the spot and the head. Opening fills the title and
 * edits and then connects both observers; their notices arrive at OnSignal, which only posts a
 * message, and the message handler reads the spot again on the window's thread. The spot, its
 * medium and the head are held weakly, so each use locks them first and copes with their absence.
 */
#include "ui/positioning/spot_view.h"

#include "base/debug.h"
#include "base/utils.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "ui/positioning/spot_operations.h"
#include "ui/positioning/spot_siblings.h"
#include "ui/positioning/teaching_guards.h"

#include <fmt/format.h>

namespace {

// Fixed two decimals, so 12.5 is shown as "12.50".
std::string two_decimals(double value) { return utf8_to_ansi(fmt::format("{:0.2f}", value)); }

// One line of the coordinate block: the caption's control id and text, the edit's id, and the y of
// the edit in dialog units.
struct coordinate_row {
  int label;
  const char* caption;
  int edit;
  int y;
};

const coordinate_row coordinate_rows[] = {
    {2001, "X:", spot_view_page::x_edit, 12},
    {2002, "Y:", spot_view_page::y_edit, 27},
    {2003, "Z:", spot_view_page::z_edit, 42},
};

}  // namespace

spot_view_page::spot_view_page(window_system& windows, renderer& shown, dialog_data data, std::weak_ptr<CSlot> spot)
    : dialog_window(windows, shown, std::move(data)), CFrontEnd(std::move(spot)), CListener(zu_head()) {}

// The x positions follow the group, while the y positions come from the table as they stand. The
// caption sits 2 units below the top of its edit.
void spot_view_page::add_view_controls(dialog_data& data, dialog_rect group) {
  data.controls[title_group] = template_control(control_kind::group, "Spot Name", group);
  for (const coordinate_row& row : coordinate_rows) {
    data.controls[row.label] = template_control(control_kind::text, row.caption, {group.x + 6, row.y + 2, 10, 8});
    control_state edit = template_control(control_kind::edit, "", {group.x + 18, row.y, 44, 14});
    edit.read_only = true;
    data.controls[row.edit] = std::move(edit);
  }
}

void spot_view_page::open_view(bool keep_title_without_medium) {
  if (const std::shared_ptr<CSlot> spot = Object()) {
    const std::shared_ptr<CZio> owner = spot->GetZio().lock();
    if (!owner) BOT_LOG(fatal) << "check zio failed. ";
    // An empty medium name makes show_title clear the title. With keep_title_without_medium the
    // template's text remains instead.
    if (owner || !keep_title_without_medium) show_title(owner ? owner->ZioName() : "", *spot);
    show_position(*spot);
  } else {
    BOT_LOG(fatal) << "weird pointer";
  }
  // Both bases have a Connect, hence the qualified names; the spot's and the head's notices share
  // one handler.
  CFrontEnd::Connect([this](record notification) { OnSignal(std::move(notification)); });
  CListener::Connect([this](record notification) { OnSignal(std::move(notification)); });
  on_message(wm_refresh, [this](const window_message&) { OnRefreshAll(); });
  on_message(wm_refresh_position, [this](const window_message&) { OnRefreshPosition(); });
}

// Disconnected while the page still exists, so no later notice reaches a destroyed window.
void spot_view_page::OnDestroy() {
  CListener::Disconnect();
  CFrontEnd::Disconnect();
}

// The page becomes active before the head moves, and stays active even when the spot or head is
// gone and no move follows.
void spot_view_page::go_to_spot() {
  make_active_page(*this);
  const std::shared_ptr<CSlot> spot = Object();
  const std::shared_ptr<CZuHead> head = m_listened.lock();
  if (spot && head) go_over_spot(*head, spot);
}

std::optional<spot_view_page::taught_spot> spot_view_page::teach_at_head() {
  const std::shared_ptr<CSlot> spot = Object();
  const std::shared_ptr<CZuHead> head = m_listened.lock();
  if (!spot || !head) return std::nullopt;
  // The old point is copied before teach_spot overwrites it; callers need it to measure how far
  // the spot moved. The head's z is read only because GetXYZ delivers all three, and is then
  // dropped.
  taught_spot taught{spot->x, spot->y, 0, 0};
  double z = 0;
  head->GetXYZ(&taught.x, &taught.y, &z);
  teach_spot(*spot, taught.x, taught.y, spot->z);
  return taught;
}

void spot_view_page::OnSignal(record notification) {
  if (notification.code == SLOT_SIG_POSITION && notification.text) PostMessage(wm_refresh_position);
}

void spot_view_page::OnRefreshAll() {
  // A posted message can arrive after the window has gone, so existence is checked first. Without
  // a medium both title and coordinates stay as last shown.
  if (!exists()) return;
  const std::shared_ptr<CSlot> spot = Object();
  if (!spot) return;
  const std::shared_ptr<CZio> owner = spot->GetZio().lock();
  if (!owner) return;
  show_title(owner->ZioTag(), *spot);
  show_position(*spot);
}

// Needs no medium, so the coordinates keep following the spot even when the medium is gone.
void spot_view_page::OnRefreshPosition() {
  if (!exists()) return;
  if (const std::shared_ptr<CSlot> spot = Object()) show_position(*spot);
}

void spot_view_page::show_title(const std::string& medium, const CSlot& spot) {
  set_text(title_group, medium.empty() ? "" : utf8_to_ansi(medium + ":" + spot.GetSlotName()));
}

void spot_view_page::show_position(const CSlot& spot) {
  set_text(x_edit, two_decimals(spot.x));
  set_text(y_edit, two_decimals(spot.y));
  set_text(z_edit, two_decimals(spot.z));
}
