// A dialog or panel of the window layer as one object: its data (caption, controls), its window,
// the handlers of its buttons and messages, and the values the operator changes in its controls,
// which the renderer reports (wm_control_value) before the command that goes with them. A modal
// dialog runs its own loop until it ends; a modeless one lives until it is destroyed, and ending it
// only hides it, as the platform's OK and Cancel do for a modeless dialog.
//
// GUI thread only; other threads reach the window by posting to window().
#pragma once

#include "ui/renderer.h"
#include "ui/surfaces.h"
#include "ui/window_system.h"

#include <functional>
#include <map>
#include <string>

// The results of a dialog and the ids of its OK and Cancel buttons.
inline constexpr int id_ok = 1;
inline constexpr int id_cancel = 2;

// The line ends of a multi-line edit: every "\n" becomes "\r\n", whatever precedes it.
std::string crlf_lines(const std::string& text);

// A control of a template, positioned in dialog units.
control_state template_control(control_kind kind, std::string text, dialog_rect rect);

class dialog_window {
public:
  dialog_window(window_system& windows, renderer& shown, dialog_data data);
  virtual ~dialog_window();
  dialog_window(const dialog_window&) = delete;
  dialog_window& operator=(const dialog_window&) = delete;

  // A panel: a child of the frame's view of that index, made as Create makes a dialog.
  void CreatePanel(int view_index);
  // Its client size in pixels, as the template gives it.
  pixel_point pixel_size() const { return dialog_pixels(m_data.size.width, m_data.size.height); }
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
  const dialog_data& data() const { return m_data; }

  void ShowWindow(bool shown);
  void set_caption(std::string caption);
  void set_text(int id, std::string text);
  void set_checked(int id, bool checked);
  void set_enabled(int id, bool enabled);
  void set_shown(int id, bool shown);
  void set_focus(int id);
  const control_state& control(int id) const { return m_data.controls.at(id); }

protected:
  virtual void OnInitDialog() {}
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
