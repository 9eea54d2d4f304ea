// The test driver inside the program: off unless the environment variable ZUBAL_UI_DRIVER names a
// Unix socket, where it then listens. A test sends one command a line and reads one JSON line back:
//
//   windows                  the top-level windows: [{"id", "title", "shown", "kind"}]
//   dump <window>            its title, rectangle, and per control id: kind, text, enabled, shown,
//                            checked, rectangle; for a frame also its menu and status panes
//   click <window> <control> a mouse click in the middle of the control (wxUIActionSimulator)
//   type <text>              the text typed
//   key <name>               a key: return, escape, tab, down, up, or a letter, with "alt+"
//   close <window>           the window's close, as its close box gives it
//   answer <ok|yes|no>       answers the box on screen, or else the next box
//   boxes                    every box shown so far: [{"caption", "text", "answer"}]
//   element <window> <id>    the content of a page element of the window's page
//   png <window> <path>      the window's picture saved as a PNG
//
// Every command runs on the GUI thread; the socket is served by a thread of its own.
#pragma once

#include "ui/prompter.h"

#include <memory>
#include <optional>

class wxDialog;

class test_driver {
public:
  // The driver the environment asks for, listening; null when ZUBAL_UI_DRIVER is not set.
  static std::unique_ptr<test_driver> from_environment();
  virtual ~test_driver() = default;

  // The presenter's side: the answer a test gave in advance, the box as it is shown and closed.
  virtual std::optional<box_answer> take_answer() = 0;
  virtual void box_opened(wxDialog* box, const prompt& shown) = 0;
  virtual void box_closed(box_answer answer) = 0;
};
