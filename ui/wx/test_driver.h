// The test driver inside the program: off unless the environment variable ZUBAL_UI_DRIVER names a
// Unix socket, where it then listens. A test sends one command a line and reads one JSON line back:
//
//   windows                  the top-level windows: [{"id", "title", "shown", "kind"}]
//   dump <window>            its title, whether it is enabled, its rectangle, and per control id:
//                            kind, name, text, enabled, shown (its own flag), visible (it and
//                            every window around it shown), checked (a check box, radio or
//                            push-like radio), a radio's group number, what its caption needs
//                            [w, h] (a text: its lines in its font; a button, box, radio, group or
//                            lamp: the toolkit's best size), rectangle, the id of its parent (a
//                            panel's controls share it); for a frame also its menu and status
//                            panes (text, width, the field's width, the width its text needs);
//                            each control's wx window id and its parent's ("window",
//                            "parent_window"), and the toolkit's own measures: the size its label
//                            lays out its text in ("extent"; an entry's text with the "room" of
//                            its text area), a scrolled control's "scroll_bar" shown beside its
//                            contents, a list's "rows" and "rows_shown"; for a top-level window
//                            its title's extent in a title bar's bold font and how much the
//                            renderer "widened" its template for its captions (1: not at all);
//                            for a frame its toolbar's "tools": the layer's command "id", "text",
//                            "enabled" as the layer has it, "sensitive" as GTK has it and the
//                            strongest "ink" it is drawn with (the least colour channel, 0-255)
//   click <window> <control> a mouse click in the middle of the control (wxUIActionSimulator)
//   click_in <window> <panel> <control>
//                            the same for the control of that id inside that panel (the parent
//                            id of a dump), where pages repeat their controls' ids
//   focus <window> <control> the keyboard focus on the control; whether it has it
//   focused                  what holds the keyboard focus, a control or a panel: {"id", "kind"}
//                            (a panel's id as the dump gives it), null when nothing does
//   menu <frame> <item>      chooses the item of the frame's menu, named by its command id or by
//                            its texts from the bar down, mnemonics left out ("Help > Mio Status
//                            ..."), as the operator does; an error when the item is disabled
//   type <text>              the text typed
//   key <name>               a key: return, escape, tab, down, up, left, right, space, or a letter,
//                            with "alt+"
//   close <window>           the window's close, as its close box gives it
//   answer <ok|yes|no>       answers the box on screen, or else the next box
//   boxes                    every box shown so far: [{"caption", "text", "answer"}], with
//                            "closes_after_ms" for a box that closes itself
//   element <window> <id>    a page element of the window's page: {"html": its content, "disabled"}
//   press <window> <id>      a mouse click in the middle of that page element, scrolled into view;
//                            an error while the page still loads its style sheets
//   page_scroll <window>     whether the window's page has loaded, whether it scrolls and the
//                            width of its vertical scroll bar: {"ready", "scrolls", "bar"}
//   png <window> <path>      the window's picture saved as a PNG: {"saved", "width", "height",
//                            "uniform": every pixel of one colour, nothing painted yet}
//   dialog <name>            opens the page dialog of that name (session_info, job_info,
//                            project_info, machine_conf, settings, auto_height_warning), modal;
//                            answers once it is asked to open
//   dialogs                  every page dialog opened so far: [{"name", "result"}], the result
//                            "ok" or "cancel" once it has ended
//   shown                    every dialog shown so far, once for each change of what it shows:
//                            [{"caption", "elements"}], the elements its page controls were given
//                            ({id: html}); a dialog up for a moment only is there too
//
// A dump gives a page control's current address as "url". Every command runs on the GUI thread;
// the socket is served by a thread of its own.
#pragma once

#include "ui/window/prompter.h"
#include "ui/window/renderer.h"
#include "ui/window/window_system.h"

#include <memory>
#include <optional>

class wxDialog;

class test_driver {
public:
  // The driver the environment asks for, listening; null when ZUBAL_UI_DRIVER is not set. It opens
  // page dialogs in the GUI thread's window system, shown by the renderer.
  static std::unique_ptr<test_driver> from_environment(window_system& windows, renderer& shown);
  virtual ~test_driver() = default;

  // The presenter's side: the answer a test gave in advance, the box as it is shown and closed.
  virtual std::optional<box_answer> take_answer() = 0;
  virtual void box_opened(wxDialog* box, const prompt& shown) = 0;
  virtual void box_closed(box_answer answer) = 0;
  // The renderer's side: a dialog (not a panel) as it is shown, after each change.
  virtual void dialog_shown(const dialog_data& data) = 0;
};
