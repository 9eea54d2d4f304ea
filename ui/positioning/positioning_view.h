// ui/positioning: the Positioning view: the teaching selector with the teaching pages of every
// medium, spot, point and nozzle and the operations they share, the guards every teaching command
// passes, the scenario buttons and the head jog panel.

// CPositionView: the view "Positioning", the operator's screen for teaching positions. It owns its
// panels only while it is on screen: the camera panel in teaching mode in the top-left corner, the
// scenario buttons to its right, the teaching selector with its pages under both, and the head jog
// panel in the top right corner, aligned to the screen's width rather than the view's (none
// without a head). Dropping the panels (leaving the view, a refresh) first deactivates the active
// teaching page, so that a part it picked is put back; a switch silences the vision object while
// the camera panel exists (a scenario or live view left running by the view before stops). The
// frame disables the view while a job runs, also when the view is selected during one. GUI thread
// only.
#pragma once

#include "ui/panels/camera_panel.h"
#include "ui/positioning/head_jog_panel.h"
#include "ui/positioning/scenario_buttons.h"
#include "ui/positioning/teaching_selector.h"
#include "ui/window/view_table.h"

#include <memory>

class CPositionView {
public:
  static constexpr int view_index = 2;

  CPositionView(window_system& windows, renderer& shown, prompter& boxes, view_table& views);
  ~CPositionView();
  CPositionView(const CPositionView&) = delete;
  CPositionView& operator=(const CPositionView&) = delete;

  int CreatePanels();
  void DestroyPanels();
  void OnActivateView(bool activate);

  CDlgAdvision* camera() { return m_camera.get(); }
  CDlgScenarios* scenarios() { return m_scenarios.get(); }
  CDlgMuxPos* selector() { return m_selector.get(); }
  CDlgHeadPos* head_panel() { return m_head.get(); }

private:
  window_system& m_windows;
  renderer& m_renderer;
  prompter& m_boxes;
  std::unique_ptr<CDlgAdvision> m_camera;
  std::unique_ptr<CDlgScenarios> m_scenarios;
  std::unique_ptr<CDlgMuxPos> m_selector;
  std::unique_ptr<CDlgHeadPos> m_head;
};
