// The wx renderer, the module txany_wx.so that the program (ui/program) loads only for windows. Its
// folder holds the module's parts: the toolkit and the renderer here; the module's entry
// (windowed_program.cpp); the frame (frame_view); the dialogs and panels (dialog_view) with their
// control set (control_set), the controls drawn by the renderer itself (custom_controls) and the
// pages (page_view); sizes and fonts (sizes); the boxes (boxes); the event loops (loop_pump); what
// they all share of the layer (layer_values); and the test driver (test_driver).
//
// The window layer drawn by wxWidgets 3.2: the toolkit started for the program's lifetime, the GUI
// thread's loops run as wx event loops that pump the layer's queue whenever something is posted,
// the layer's frames and dialogs mirrored as wx windows (menus, toolbar, status panes, web views
// for the pages, dialogs sized from their dialog units) and the layer's boxes shown as wx dialogs.
//
// Sizes: a template's dialog units become pixels by the base units of the font it is shown in
// (its face, or the system's face of that kind, at its size), and the pixels the layer lays its
// views out in (those of base units 6 x 13) scale by the templates' font over those, so that every
// template and every view grows as a whole and keeps its layout. GTK's controls are made as
// compact as the platform's (a style sheet for the process), so that a caption fits where the
// template puts it.
// It decides nothing: every close, command and page load goes back to the layer as a message.
//
// wxLog and wx's assertions go to the program's log before the first window: wx's own target would
// turn a warning into a modal box at idle, which nobody answers in a test. Menu ids above 32767 are mapped, since
// wx asserts on them. Without a window manager (Xvfb) the frame is sized to the screen.
//
// Everything runs on the GUI thread except the wake-up, which any thread calls.
#pragma once

#include "ui/window/prompter.h"
#include "ui/window/renderer.h"
#include "ui/window/window_system.h"

#include <memory>

#include <wx/gdicmn.h>

class wxWindow;

// The id the layer knows a wx window by: wx refuses ids above 32767, which the layer's views use.
int layer_id_of(const wxWindow* window);
// The layer's command id of a wx menu or tool id of the frame (its own id when the frame did not map it).
int layer_command_of(const wxWindow* frame, int wx_id);
// What a control's caption needs on the screen: a text its lines in its font (broken between words
// at its width when it is taller than a line), a button, box, radio, group or lamp the toolkit's
// best size; wxDefaultSize for a control without a caption.
wxSize caption_needs(wxWindow* control);
// How much wider than its template a dialog was made for its captions to fit: 1 when not at all,
// and for any window that is not a dialog of the layer.
double caption_widening(const wxWindow* dialog);
// The layer's group number of a radio button (a push-like one too); -1 for any other window.
int layer_group_of(const wxWindow* window);

class wx_toolkit {
public:
  // Starts wx on the display; a clear error when there is none. `windows` is the GUI thread's.
  wx_toolkit(int argc, char** argv, window_system& windows);
  ~wx_toolkit();
  wx_toolkit(const wx_toolkit&) = delete;
  wx_toolkit& operator=(const wx_toolkit&) = delete;

  renderer& shown();
  prompt_presenter& presenter();

  struct parts;

private:
  std::unique_ptr<parts> m_parts;
};
