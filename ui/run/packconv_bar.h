// CDlgPackconvBar: the command bar of the Package Conversion view: Start runs the package
// conversion (job "smoking"), Stop asks the running job to stop, Reset resets the run state while
// no job runs. It follows the run and every job on the job thread through four signals, and shows
// when the current run began and how long it has run, counted from each run's start. Its buttons
// run under the command clauses: a machine error is shown and the bar goes on.
//
// The slots run on the job thread and only post to the bar; everything else on the GUI thread.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/connection.hpp>

#include <array>

class CDlgPackconvBar : public dialog_window {
public:
  enum control_id : int {
    start_button = 1280,
    stop_button = 1281,
    start_time_edit = 1282,
    elapsed_edit = 1283,
    reset_button = 1285,
  };

  CDlgPackconvBar(window_system& windows, renderer& shown, prompter& boxes);
  ~CDlgPackconvBar() override;

private:
  void OnInitDialog() override;
  void OnReset();
  void OnRunStarted();
  void OnRunStopped();
  void tick();

  prompter& m_boxes;
  boost::posix_time::ptime m_started;
  std::array<boost::signals2::scoped_connection, 4> m_connections;
};
