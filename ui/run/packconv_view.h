// CPackconvView: the view "Package Conversion", the operator's screen for the package-conversion
// run. It owns its panels only while it is on screen: the bar across the top, an empty band of 180
// pixels, one row of panels (nozzles, camera, media) and the counter panel in the top right
// corner, aligned to the screen's width. GUI thread only.
#pragma once

#include "ui/run/counter_panel.h"
#include "ui/run/packconv_bar.h"
#include "ui/run/run_panels.h"
#include "ui/window/view_table.h"

#include <memory>

class CPackconvView {
public:
  static constexpr int view_index = 4;

  CPackconvView(window_system& windows, renderer& shown, prompter& boxes, view_table& views);
  ~CPackconvView();
  CPackconvView(const CPackconvView&) = delete;
  CPackconvView& operator=(const CPackconvView&) = delete;

  int CreatePanels();
  void DestroyPanels();
  void OnActivateView(bool activate);

  run_panel_row& row() { return m_row; }
  CDlgPackconvBar* bar() { return m_bar.get(); }
  CDlgCounter* counter() { return m_counter.get(); }

private:
  window_system& m_windows;
  renderer& m_renderer;
  prompter& m_boxes;
  std::unique_ptr<CDlgPackconvBar> m_bar;
  run_panel_row m_row;
  std::unique_ptr<CDlgCounter> m_counter;
};
