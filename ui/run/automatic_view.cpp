/*
 * Builds and tears down the panels of the production view and mutes the vision as the view is
 * entered or left. The constructor gives the view table three callbacks for this and then builds
 * once itself. Each build starts by dropping the previous one, then works down the screen, each
 * panel's measured height or width setting where the next one goes.
 */
#include "ui/run/automatic_view.h"

#include "base/debug.h"
#include "machine/zu_registry.h"
#include "ui/run/status_panels.h"
#include "vision/zu_vision.h"

namespace {

// The row after the nozzle group, left to right.
const std::vector<run_panel> row_slots = {run_panel::camera,  run_panel::reelin1, run_panel::reelin2,
                                          run_panel::reelout, run_panel::tubein,  run_panel::tubeout,
                                          run_panel::tray,    run_panel::ancillary_tray};

constexpr int status_line_below_row = 350;

void mute_vision() {
  if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
}

}  // namespace

CAutomaticView::CAutomaticView(window_system& windows, renderer& shown, prompter& boxes, view_table& views)
    : m_windows(windows), m_renderer(shown), m_boxes(boxes) {
  set_status_panel_makers(m_row);
  views.set_panels(view_kind::automatic,
                   {[this] { CreatePanels(); }, [this] { DestroyPanels(); }, [this](bool on) { OnActivateView(on); }});
  CreatePanels();
}

CAutomaticView::~CAutomaticView() { DestroyPanels(); }

// A failed counter window is noticed last, so on -1 the other panels stay in place and counter()
// still returns an object, one without a window.
int CAutomaticView::CreatePanels() {
  DestroyPanels();
  m_bar = std::make_unique<CDlgAutomaticBar>(m_windows, m_renderer, m_boxes);
  m_bar->CreatePanel(view_index);
  // y is the next free line. A bar 40 pixels high gives 45; a device group of 100 moves it to 145
  // and the row starts at 150. Without devices the row starts at 50.
  int y = m_bar->pixel_size().y + 5;
  if (!zu_devices().empty()) {
    BOT_LOG(debug) << "add programmers for disable/enable and indicators ";
    if (dialog_window* group = m_row.place_one(run_panel::device_group, view_index, {0, y}, m_windows, m_renderer, m_boxes))
      y += group->pixel_size().y;
  }
  const int row_top = y + 5;
  // Stays 0 without nozzles or when the group is not made, so the row then begins at the left
  // edge.
  int x = 0;
  if (!zu_nozzles().empty())
    if (dialog_window* group = m_row.place_one(run_panel::nozzle_group, view_index, {0, row_top}, m_windows, m_renderer, m_boxes))
      x = group->pixel_size().x;
  m_row.place(row_slots, view_index, x, row_top, m_windows, m_renderer, m_boxes);

  m_status = std::make_unique<CDlgAutomaticStatus>(m_windows, m_renderer);
  m_status->CreatePanel(view_index);
  m_status->MoveWindow({0, row_top + status_line_below_row});

  const screen_metrics screen = m_renderer.screen();
  // A screen 1920 wide with a frame of 4 gives 1912; a panel 300 wide then starts at 1612.
  const int right = screen.width - 2 * screen.frame_width;
  m_programmer_info = std::make_unique<CDlgProgrammerInfo>(m_windows, m_renderer);
  m_programmer_info->CreatePanel(view_index);
  m_programmer_info->MoveWindow({right - m_programmer_info->pixel_size().x, 0});

  m_counter = std::make_unique<CDlgCounter>(m_windows, m_renderer);
  m_counter->CreatePanel(view_index);
  if (!m_counter->exists()) return -1;
  // Needs the information panel built first, as its height is the counter's top.
  m_counter->MoveWindow({right - m_counter->pixel_size().x, m_programmer_info->pixel_size().y});
  return 0;
}

// Also runs before the first build and from the destructor, so it must cope with panels that do
// not exist.
void CAutomaticView::DestroyPanels() {
  m_status.reset();
  m_bar.reset();
  m_row.drop();
  m_programmer_info.reset();
  m_counter.reset();
}

void CAutomaticView::OnActivateView(bool activate) {
  const bool camera = m_row.panel(run_panel::camera) != nullptr;
  if (activate) {
    BOT_LOG(debug) << "Entering CAutomaticView.";
    if (camera) mute_vision();
    else BOT_LOG(warning) << "Camera dialog is not inside automatic view!";
    return;
  }
  BOT_LOG(debug) << "Leaving CAutomaticView.";
  if (!camera) return;
  mute_vision();
  BOT_LOG(warning) << "advision dialog is still inside automatic view.";
}
