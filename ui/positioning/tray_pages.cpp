/*
 * Shows a tray's three corner cells as spot pages in one row and ties the page to the tray. Both
 * pages initialise alike: build_corner_pages runs if the tray is still there, then
 * size_and_connect starts the notices. The main tray's page adds a timer that polls the stacker's
 * state for its lamp. The ancillary page works from notices instead: OnSignal posts a message,
 * OnTrayRecalc receives it, recompute rebuilds the tray and the corner pages are told to refresh.
 */
#include "ui/positioning/tray_pages.h"

#include "base/debug.h"
#include "machine/zu_registry.h"
#include "media/zio_automatic_tray.h"
#include "store/config.h"
#include "ui/panels/status_panel.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/window/ui_catch.h"

namespace {

constexpr pixel_point page_size{1000, 400};

dialog_data tray_page_data() {
  dialog_data data;
  data.size = {0, 0, 609, 235};
  data.font = "MS Shell Dlg";
  data.keys_to_tab = true;
  return data;
}

dialog_data auto_tray_page_data() {
  dialog_data data = tray_page_data();
  data.controls[CDlgAutoTrayPos::next_tray_button] =
      template_control(control_kind::button, "Next Tray", {70, 132, 50, 14});
  data.controls[CDlgAutoTrayPos::ready_lamp] = lamp_control({7, 134, 15, 13});
  return data;
}

// How one corner's cell is fetched from the tray, and what is logged when the tray has none.
struct corner_row {
  std::shared_ptr<CSlot_p> (CManualTray::*retrieve)();
  const char* missing;
};

// Must keep the order of tray_corners_page::corner: build_corner_pages uses one index for this
// table, for m_corners and for the comparison with northwest.
const corner_row corner_rows[] = {
    {&CManualTray::retrieve_northwest, "check pAutoTray->retrieve_northwest() != 0 failed. "},
    {&CManualTray::retrieve_northeast, "check pAutoTray->retrieve_northeast() != 0 failed. "},
    {&CManualTray::retrieve_southeast, "check pAutoTray->retrieve_southeast() != 0 failed. "},
};

// Null for a manual tray and for a null pointer alike, so callers need a single test.
std::shared_ptr<CAutoTray> stacker_of(const std::shared_ptr<CManualTray>& tray) {
  return std::dynamic_pointer_cast<CAutoTray>(tray);
}

}  // namespace

tray_corners_page::tray_corners_page(window_system& windows, renderer& shown, prompter& boxes, dialog_data data,
                                     std::weak_ptr<CManualTray> tray)
    : dialog_window(windows, shown, std::move(data)), CFrontEnd(std::move(tray)), m_boxes(boxes) {}

void tray_corners_page::build_corner_pages(CManualTray& tray, bool derived_read_only) {
  // The corner pages are made inside this window.
  changed();
  for (std::size_t index = 0; index < m_corners.size(); ++index) {
    const std::shared_ptr<CSlot_p> spot = (tray.*corner_rows[index].retrieve)();
    if (!spot) BOT_LOG(fatal) << corner_rows[index].missing;
    auto page = std::make_shared<CDlgSpotPos>(windows(), shown(), m_boxes, std::weak_ptr<CSlot>(spot));
    page->SetReadOnly(derived_read_only && index != northwest);
    page->CreateChild(*this);
    // The pages stand edge to edge: with pages 300 pixels wide they would start at x 0, 300 and
    // 600.
    page->MoveWindow({static_cast<int>(index) * page->pixel_size().x, 0});
    m_corners[index] = std::move(page);
  }
}

void tray_corners_page::size_and_connect() {
  set_pixel_size(page_size);
  // Connected only after the corner pages are built, so no notice reaches a half-made page. The
  // call is virtual and ends in the derived page's OnSignal.
  Connect([this](record notification) { OnSignal(std::move(notification)); });
}

void tray_corners_page::OnDestroy() {
  // Notices stop before the corner pages go.
  Disconnect();
  for (std::shared_ptr<CDlgSpotPos>& page : m_corners) {
    // An entry is null when the tray was already gone at the initialisation.
    if (page) page->DestroyWindow();
    page.reset();
  }
}

// ---- the main tray -----------------------------------------------------------------------------------

CDlgAutoTrayPos::CDlgAutoTrayPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CManualTray> tray)
    : tray_corners_page(windows, shown, boxes, auto_tray_page_data(), std::move(tray)) {}

CDlgAutoTrayPos::~CDlgAutoTrayPos() { DestroyWindow(); }

void CDlgAutoTrayPos::Retranslate() { retranslate_controls(*this, {{next_tray_button, "Next Tray"}}); }

void CDlgAutoTrayPos::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CManualTray> tray = Object()) build_corner_pages(*tray, false);
  size_and_connect();
  // Both controls start hidden, and only a stacker brings them back; the button also needs the
  // configuration's consent.
  control_of(next_tray_button).shown = false;
  control_of(ready_lamp).shown = false;
  changed();
  if (stacker_of(Object())) {
    control_of(ready_lamp).shown = true;
    // Red stands until the first timer tick reads the real state, about 200 ms later.
    show_lamp(*this, ready_lamp, lamp_bitmap::red);
    windows().set_timer(window(), lamp_timer, lamp_period);
    set_shown(next_tray_button, conf_ui_automatictray_show_next());
  }
  on_message(wm_timer, [this](const window_message&) { OnTimer(); });
  on_command(next_tray_button, [this] { OnBnClickedNextTray(); });
}

void CDlgAutoTrayPos::OnTimer() {
  // The tray is looked up again on each tick. Once it is gone the lamp keeps its last colour.
  if (stacker_of(Object())) show_lamp(*this, ready_lamp, autotray_ready_p() ? lamp_bitmap::green : lamp_bitmap::red);
}

void CDlgAutoTrayPos::OnBnClickedNextTray() {
  if (!machine_idle(m_boxes)) return;
  // This shared pointer keeps the stacker alive until the exchange steps have returned.
  const std::shared_ptr<CAutoTray> stacker = stacker_of(Object());
  if (!stacker) return;
  ui_catch(m_boxes, command_clauses, [&] { CAutoTray::parse_exchange_steps(*stacker); });
}

// ---- the ancillary tray ------------------------------------------------------------------------------

CDlgAncillaryTrayPos::CDlgAncillaryTrayPos(window_system& windows, renderer& shown, prompter& boxes,
                                           std::weak_ptr<CManualTray> tray)
    : tray_corners_page(windows, shown, boxes, tray_page_data(), std::move(tray)) {}

CDlgAncillaryTrayPos::~CDlgAncillaryTrayPos() { DestroyWindow(); }

void CDlgAncillaryTrayPos::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CManualTray> tray = Object()) {
    // Comes before the corner pages, so that they are made from the cells of the rebuilt tray.
    recompute(*tray);
    build_corner_pages(*tray, true);
  }
  size_and_connect();
  on_message(wm_tray_recalc, [this](const window_message&) { OnTrayRecalc(); });
}

void CDlgAncillaryTrayPos::OnSignal(record notification) {
  // The name test matters: the recomputation derives the other two corners itself, and their
  // notices must not post another round.
  if (notification.code == ZIO_SIG_SLOT && notification.text == "UpperLeftCell") PostMessage(wm_tray_recalc);
}

void CDlgAncillaryTrayPos::OnTrayRecalc() {
  // The message was posted, so the window may be gone by the time it is handled.
  if (!exists()) return;
  if (const std::shared_ptr<CManualTray> tray = Object()) recompute(*tray);
  // The refresh is posted even when a running job or a machine error cut the recomputation short.
  for (const std::shared_ptr<CDlgSpotPos>& page : m_corners)
    if (page) page->PostRefresh();
}

void CDlgAncillaryTrayPos::recompute(CManualTray& tray) {
  // The build makes new cells: under a running job the parts its cells hold would be lost. The
  // positioning view is built during a job too (disabled), and a script may move the corner.
  if (zubal_busy_p()) return;
  // The order is fixed: the load supplies the corners that the later steps work from. An error in
  // one step skips the steps after it.
  ui_catch(m_boxes, command_clauses, [&] {
    tray.conf_load();
    tray.build();
    tray.calc();
    tray.rehash();
  });
}
