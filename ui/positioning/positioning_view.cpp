/*
 * Builds and drops the panels of the positioning screen and reacts to the view being entered or
 * left. The constructor registers three callbacks with the view table and creates the panels at
 * once, so the table and the destructor later drive the same methods. The camera panel is made
 * first because its pixel size places the scenario buttons and the selector. Teardown lets go of
 * the active teaching page before it resets a panel.
 */
#include "ui/positioning/positioning_view.h"

#include "base/debug.h"
#include "machine/zu_registry.h"
#include "ui/positioning/teaching_guards.h"
#include "vision/zu_vision.h"

CPositionView::CPositionView(window_system& windows, renderer& shown, prompter& boxes, view_table& views)
    : m_windows(windows), m_renderer(shown), m_boxes(boxes) {
  views.set_panels(view_kind::positioning,
                   {[this] { CreatePanels(); }, [this] { DestroyPanels(); }, [this](bool on) { OnActivateView(on); }});
  CreatePanels();
}

CPositionView::~CPositionView() { DestroyPanels(); }

// Starts with a teardown, so a repeated call replaces the panels instead of adding a second set.
int CPositionView::CreatePanels() {
  DestroyPanels();
  const screen_metrics screen = m_renderer.screen();
  m_camera = std::make_unique<CDlgAdvision>(m_windows, m_renderer, m_boxes, zu_vision(), CDlgAdvision::teaching);
  m_camera->CreatePanel(view_index);
  m_camera->MoveWindow({0, 0});
  const pixel_point camera = m_camera->pixel_size();
  m_scenarios = std::make_unique<CDlgScenarios>(m_windows, m_renderer);
  m_scenarios->CreatePanel(view_index);
  m_scenarios->MoveWindow({camera.x, 0});
  m_selector = std::make_unique<CDlgMuxPos>(m_windows, m_renderer, m_boxes);
  m_selector->CreatePanel(view_index);
  m_selector->MoveWindow({0, camera.y});
  if (const std::shared_ptr<CZuHead> head = zu_head()) {
    m_head = std::make_unique<CDlgHeadPos>(m_windows, m_renderer, m_boxes, head);
    m_head->CreatePanel(view_index);
    // With a screen 1920 wide, frames of 8 and a panel of 300, x is 1920 - 16 - 300 = 1604.
    m_head->MoveWindow({screen.width - 2 * screen.frame_width - m_head->pixel_size().x, 0});
  }
  return 0;
}

void CPositionView::DestroyPanels() {
  // The active teaching page is one of the selector's: it is let go of while it is still there, so
  // that a part it holds on a nozzle is put back before the page goes.
  if (m_selector) release_active_page();
  m_camera.reset();
  m_scenarios.reset();
  m_selector.reset();
  m_head.reset();
}

void CPositionView::OnActivateView(bool activate) {
  if (activate) {
    BOT_LOG(debug) << "Entering CPositionView.";
  } else {
    BOT_LOG(debug) << "Leaving CPositionView.";
    release_active_page();
  }
  if (m_camera)
    if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
}
