// CDlgMessage: where the operator sees the machine exception that ended a job. The main frame
// makes it once, hidden, at the interface build and shows it with each exception the job thread
// reports; OK or Cancel puts the tower light back to its idle lamps and hides it until the next.
// GUI thread only.
#pragma once

#include "base/botex.h"
#include "ui/window/dialog_window.h"

class CDlgMessage : public dialog_window {
public:
  static constexpr int message_control = 1310;

  CDlgMessage(window_system& windows, renderer& shown);
  // Caption and text from the exception; the caller shows the window.
  void ShowBotex(const botex& e);

private:
  void acknowledge(int result);
};
