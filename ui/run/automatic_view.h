// ui/run: the run views, Automatic and Package Conversion, with their bars, the status line, the
// counter and information panels and the status panels of the machine's parts in their row.

// CAutomaticView: the view "Automatic", the operator's screen for production runs. It owns its
// panels only while it is on screen: the run bar across the top, the programmer group under it,
// one row of panels (nozzles, camera, media), the status line 350 pixels below the row's top, and
// in a right-hand column aligned to the screen's width the programmer information panel with the
// counter panel under it. Every build reads the registry again, so a panel comes and goes with its
// machine object. GUI thread only.
#pragma once

#include "ui/run/counter_panel.h"
#include "ui/run/programmer_info.h"
#include "ui/run/run_bar.h"
#include "ui/run/run_panels.h"
#include "ui/run/run_status.h"
#include "ui/window/view_table.h"

#include <memory>

class CAutomaticView {
public:
  static constexpr int view_index = 3;

  // Registers its panels with the views and builds them, as the view's creation does.
  CAutomaticView(window_system& windows, renderer& shown, prompter& boxes, view_table& views);
  ~CAutomaticView();
  CAutomaticView(const CAutomaticView&) = delete;
  CAutomaticView& operator=(const CAutomaticView&) = delete;

  // 0, or -1 when the counter panel's window could not be made.
  int CreatePanels();
  void DestroyPanels();
  void OnActivateView(bool activate);

  run_panel_row& row() { return m_row; }
  CDlgAutomaticBar* run_bar() { return m_bar.get(); }
  CDlgAutomaticStatus* status_line() { return m_status.get(); }
  CDlgProgrammerInfo* programmer_info() { return m_programmer_info.get(); }
  CDlgCounter* counter() { return m_counter.get(); }

private:
  window_system& m_windows;
  renderer& m_renderer;
  prompter& m_boxes;
  std::unique_ptr<CDlgAutomaticBar> m_bar;
  run_panel_row m_row;
  std::unique_ptr<CDlgProgrammerInfo> m_programmer_info;
  std::unique_ptr<CDlgCounter> m_counter;
  std::unique_ptr<CDlgAutomaticStatus> m_status;
};
