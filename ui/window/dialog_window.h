// A dialog or panel of the window layer as one object: its data (caption, controls), its window,
// the handlers of its buttons and messages, and the values the operator changes in its controls,
// which the renderer reports (wm_control_value) before the command that goes with them. A modal
// dialog runs its own loop until it ends (the program's close ends it as Cancel), and while any
// modal dialog is up the panels of the frame's views take no command, as the frame itself; a
// modeless one lives until it is destroyed, and ending it only hides it, as the platform's OK and
// Cancel do for a modeless dialog.
//
// GUI thread only; other threads reach the window by posting to window().
#pragma once

#include "ui/window/renderer.h"
#include "ui/window/surfaces.h"
#include "ui/window/window_system.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

// The panel message of PostRefresh: re-read the object and show it anew.
inline constexpr unsigned wm_refresh = wm_user + 1;

// The line ends of a multi-line edit: every "\n" becomes "\r\n", whatever precedes it.
std::string crlf_lines(const std::string& text);

// A control of a template, positioned in dialog units.
control_state template_control(control_kind kind, std::string text, dialog_rect rect);
// The template of a page or panel of that size in dialog units, in the templates' font, where
// Enter and Escape move on like Tab.
dialog_data page_template(int width, int height);

class dialog_window {
public:
  dialog_window(window_system& windows, renderer& shown, dialog_data data);
  virtual ~dialog_window();
  dialog_window(const dialog_window&) = delete;
  dialog_window& operator=(const dialog_window&) = delete;

  // A panel: a child of the frame's view of that index, made as Create makes a dialog.
  void CreatePanel(int view_index);
  // A panel inside the other panel, made as its child; `at` is then in the outer panel's pixels.
  void CreateChild(const dialog_window& outer);
  // Its client size in pixels: the size set, else the template's.
  pixel_point pixel_size() const;
  // SetWindowPos without a move: the panel's size in pixels.
  void set_pixel_size(pixel_point size);
  // A control's rectangle in the panel's pixels: the one set, else the template's.
  dialog_rect control_pixels(int id) const;
  // A panel's top-left corner in its view.
  void MoveWindow(pixel_point at);
  // Modeless: makes the window, runs OnInitDialog and shows the data (hidden when not data().shown).
  void Create();
  // Makes the window, runs OnInitDialog and serves it until it ends; the result.
  int DoModal();
  // Modal: the loop ends with the result; modeless: the window is hidden.
  void EndDialog(int result);
  // The window and its timers go; nothing once it is gone.
  void DestroyWindow();

  bool exists() const { return m_windows.exists(m_window); }
  window_handle window() const { return m_window; }
  // Any thread: queues a message to the dialog's own window; false (and nothing queued) when the
  // window was never made or is gone.
  bool PostMessage(unsigned code, std::intptr_t wparam = 0, std::any payload = {}) const {
    return m_windows.post(m_window, code, wparam, std::move(payload));
  }
  // Any thread: asks the window to re-read what it shows (wm_user + 1).
  bool PostRefresh() const { return PostMessage(wm_refresh); }
  const dialog_data& data() const { return m_data; }

  void ShowWindow(bool shown);
  void set_caption(std::string caption);
  void set_text(int id, std::string text);
  void set_checked(int id, bool checked);
  // Checks the radio button and clears the others of its group.
  void check_radio(int id);
  // The position in `ids` of the first checked one; -1 when none is checked.
  int checked_radio(std::span<const int> ids) const;
  void set_enabled(int id, bool enabled);
  void set_shown(int id, bool shown);
  void set_focus(int id);
  // The keyboard focus to the panel this one was made in (CreateChild); nothing for a window of
  // its own or a panel of a view.
  void focus_parent();
  void set_lamp_colour(int id, std::optional<rgb_colour> colour);
  const control_state& control(int id) const { return m_data.controls.at(id); }

protected:
  virtual void OnInitDialog() {}
  // Runs while the window still exists, as it goes: the dialog lets go of its observers here. A
  // dialog that observes calls DestroyWindow first in its destructor, so that this is its own.
  virtual void OnDestroy() {}
  // Enter or a button: the command's handler; OK and Cancel end the dialog unless handled.
  void on_command(int id, std::function<void()> handler) { m_commands[id] = std::move(handler); }
  // Any other message of the window (a timer, the dialog's own wm_user messages).
  void on_message(unsigned code, std::function<void(const window_message&)> handler) { m_messages[code] = std::move(handler); }
  control_state& control_of(int id) { return m_data.controls.at(id); }
  // Tells the renderer what changed.
  void changed();
  window_system& windows() { return m_windows; }
  renderer& shown() { return m_renderer; }

private:
  void make_window();
  void dispatch(const window_message& message);

  window_system& m_windows;
  renderer& m_renderer;
  dialog_data m_data;
  window_handle m_window;
  bool m_modal = false;
  bool m_ended = false;
  int m_result = id_cancel;
  std::map<int, std::function<void()>> m_commands;
  std::map<unsigned, std::function<void(const window_message&)>> m_messages;
};
