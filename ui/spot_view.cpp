/*
 * Lays out three captioned coordinate edits in a titled group and writes a spot's name and
 * position into them. The layout goes into the dialog's data first; the show functions then write
 * by control id, so they need those controls to be present. A refresh writes title and position
 * together.
 */
#include "ui/spot_view.h"

#include "base/utils.h"
#include "machine/zio.h"

#include <fmt/format.h>

namespace {

std::string two_decimals(double value) { return utf8_to_ansi(fmt::format("{:0.2f}", value)); }

struct coordinate_row {
  int label;
  const char* caption;
  int edit;
  int y;
};

const coordinate_row coordinate_rows[] = {
    {2001, "X:", spot_x_edit, 13},
    {2002, "Y:", spot_y_edit, 29},
    {2003, "Z:", spot_z_edit, 45},
};

}  // namespace

void add_spot_view_controls(dialog_data& data, dialog_rect group) {
  data.controls[spot_title_group] = template_control(control_kind::group, "Spot Name", group);
  for (const coordinate_row& row : coordinate_rows) {
    // With group.x at 10 the caption covers x 16 to 26 and the edit starts at 28, so the two never
    // touch.
    data.controls[row.label] = template_control(control_kind::text, row.caption, {group.x + 6, row.y + 2, 10, 8});
    control_state edit = template_control(control_kind::edit, "", {group.x + 18, row.y, 44, 14});
    edit.read_only = true;
    data.controls[row.edit] = std::move(edit);
  }
}

void show_spot_title(dialog_window& page, const std::string& medium, const CSlot& spot) {
  page.set_text(spot_title_group, medium.empty() ? "" : utf8_to_ansi(medium + ":" + spot.GetSlotName()));
}

void show_spot_position(dialog_window& page, const CSlot& spot) {
  page.set_text(spot_x_edit, two_decimals(spot.x));
  page.set_text(spot_y_edit, two_decimals(spot.y));
  page.set_text(spot_z_edit, two_decimals(spot.z));
}

void refresh_spot_view(dialog_window& page, const CSlot& spot) {
  // The lock keeps the owner alive until its tag has been read; without an owner the old texts
  // stay.
  const std::shared_ptr<CZio> owner = spot.GetZio().lock();
  if (!owner) return;
  show_spot_title(page, owner->ZioTag(), spot);
  show_spot_position(page, spot);
}

bool spot_position_notice(const sig_s<SLOT_SIG>& notification) {
  return notification.code == SLOT_SIG_POSITION && notification.text.has_value();
}
