// CDlgAutomaticStatus: the status line of the Automatic view. On the left a lamp in the colour of
// the machine state with its letters (or the code of the last exception in the error state), on a
// one-second timer; on the right the last thing the machine reported: "Idle." at first, then
// "Machine is running." at a run's start, the runs' messages, or the message of the exception that
// ended a job.
//
// The slots run on the raising threads and only post the text to the panel; the panel sets it on
// the GUI thread, so a job thread never waits for a GUI thread that may be waiting for it.
#pragma once

#include "ui/window/dialog_window.h"

#include <boost/signals2/connection.hpp>

#include <array>
#include <string>

// The colour a lamp text names: red and green from "red", "yellow", "green" (case counts), never blue.
rgb_colour color_from_lamp_text(const std::string& text);
// The colour of a machine state: its alarm_<state>_status text's colour, white outside 0 to 3.
rgb_colour status_lamp_color(int state);
// The lamp's letters of a state before the status code map: "S", "R", "SR", the last exception's
// code (-1 without one) in the error state, "-1" outside 0 to 3.
std::string lamp_text(int state);
// The text as the message box shows it: "\r\n" line ends, whichever the text had.
std::string message_line_ends(const std::string& text);

class CDlgAutomaticStatus : public dialog_window {
public:
  static constexpr int lamp_control = 1327;
  static constexpr int message_control = 1306;

  CDlgAutomaticStatus(window_system& windows, renderer& shown);
  ~CDlgAutomaticStatus() override;

  void PaintLamp();

private:
  void OnInitDialog() override;
  void show_message(const std::string& text);

  std::array<boost::signals2::scoped_connection, 3> m_connections;
};
