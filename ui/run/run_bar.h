// CDlgAutomaticBar: the strip across the top of the Automatic view from which the operator starts
// the automatic run, asks it to stop, starts a cleanup run, resets the automatic routine and
// switches the vision check and the two empty-socket checks. It shows when the run began and how
// long it has run, and follows the machine through signals: running while a job or an automatic
// run is on, idle after; its boxes follow their options wherever they are changed. Every button
// and box journals what the operator did, and runs under the command clauses: a machine error is
// shown and the bar goes on.
//
// The signal slots run on the raising threads and only post to the bar; everything else runs on
// the GUI thread.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/connection.hpp>

#include <array>
#include <string>

// The start instant as the bar shows it: "2024-Mar-05 14:03:09".
std::string run_start_text(const boost::posix_time::ptime& local);
// The elapsed time as "hh:mm:ss", hours unwrapped, a leading "-" when negative; no fraction.
std::string run_elapsed_text(const boost::posix_time::time_duration& elapsed);
// Whether Start asks "Do you want to program from start?": the stored run-control word of the last
// run (LAST_BNW_SIGN, 2 when none) is not 0, the tray on the input or output side has moved, and no
// chip sits in a socket or on a nozzle.
bool run_start_asks();

class CDlgAutomaticBar : public dialog_window {
public:
  enum control_id : int {
    start_button = 1121,
    stop_button = 1122,
    cleanup_button = 1123,
    reset_button = 1124,
    start_time_edit = 1171,
    elapsed_edit = 1172,
    vision_box = 1189,
    device_box = 1190,
    vision_empty_box = 1191,
  };

  CDlgAutomaticBar(window_system& windows, renderer& shown, prompter& boxes);
  ~CDlgAutomaticBar() override;

private:
  void OnInitDialog() override;
  void OnStart();
  void OnStop();
  void OnCleanup();
  void OnReset();
  void toggled(int box);
  void refresh_boxes();
  void running();
  void idle();
  void tick();
  void reset_and_report();
  void disconnect();

  prompter& m_boxes;
  std::array<boost::signals2::scoped_connection, 5> m_connections;
};
