/*
 * Builds the panels of one view when it comes on screen and drops them when it goes. The
 * constructor hands the view table three callbacks, to create, destroy and activate, and builds a
 * first set itself. Positions depend on sizes known only once a panel exists, so the bar is made
 * first, then the row below it, then the counter.
 */
#include "ui/run/packconv_view.h"

#include "base/debug.h"
#include "machine/zu_registry.h"
#include "ui/run/status_panels.h"
#include "vision/zu_vision.h"

namespace {

// Left to right after the nozzle group; a slot that yields no panel takes no width.
const std::vector<run_panel> row_slots = {run_panel::camera, run_panel::reelin1, run_panel::reelin2, run_panel::reelout,
                                          run_panel::tubein, run_panel::tubeout, run_panel::tray};

constexpr int band_below_bar = 180;

}  // namespace

CPackconvView::CPackconvView(window_system& windows, renderer& shown, prompter& boxes, view_table& views)
    : m_windows(windows), m_renderer(shown), m_boxes(boxes) {
  // Must come before CreatePanels: a slot without a maker gets no panel.
  set_status_panel_makers(m_row);
  views.set_panels(view_kind::package_conversion,
                   {[this] { CreatePanels(); }, [this] { DestroyPanels(); }, [this](bool on) { OnActivateView(on); }});
  CreatePanels();
}

CPackconvView::~CPackconvView() { DestroyPanels(); }

int CPackconvView::CreatePanels() {
  // Makes a repeated call a rebuild, never a second set of panels.
  DestroyPanels();
  m_bar = std::make_unique<CDlgPackconvBar>(m_windows, m_renderer, m_boxes);
  m_bar->CreatePanel(view_index);
  const int row_top = m_bar->pixel_size().y + band_below_bar;
  int x = 0;
  // The row starts at x = 0 without nozzles, otherwise at the right edge of the nozzle group.
  if (!zu_nozzles().empty())
    if (dialog_window* group = m_row.place_one(run_panel::nozzle_group, view_index, {0, row_top}, m_windows, m_renderer, m_boxes))
      x = group->pixel_size().x;
  m_row.place(row_slots, view_index, x, row_top, m_windows, m_renderer, m_boxes);

  const screen_metrics screen = m_renderer.screen();
  m_counter = std::make_unique<CDlgCounter>(m_windows, m_renderer);
  m_counter->CreatePanel(view_index);
  // The bar and the row stay in place when the counter has no window.
  if (!m_counter->exists()) return -1;
  // With a 1920 pixel screen, 4 pixel frames and a 200 pixel panel, x is 1920 - 8 - 200 = 1712.
  m_counter->MoveWindow({screen.width - 2 * screen.frame_width - m_counter->pixel_size().x, 0});
  return 0;
}

void CPackconvView::DestroyPanels() {
  m_bar.reset();
  m_row.drop();
  m_counter.reset();
}

void CPackconvView::OnActivateView(bool activate) {
  const bool camera = m_row.panel(run_panel::camera) != nullptr;
  if (activate) {
    BOT_LOG(debug) << "Entering CPackconvView.";
    if (!camera) {
      BOT_LOG(warning) << "Camera dialog is not inside automatic view!";
      return;
    }
  } else {
    BOT_LOG(debug) << "Leaving CPackconvView.";
    if (!camera) return;
  }
  // Reached on entering and on leaving alike, provided the row holds a camera panel.
  if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
}
