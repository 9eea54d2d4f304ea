// The toolkit side of the window layer: it shows the frames and dialogs the layer describes and
// tells the layer what the operator did, by posting to the window: wm_close for a window's close,
// wm_command (wparam: the id) for a menu item or button, wm_document_complete when a page control
// has loaded. Everything is called on the GUI thread. The headless renderer shows nothing: a page
// counts as loaded at once, and it keeps which window took the keyboard focus.
#pragma once

#include "ui/window/command_router.h"
#include "ui/window/surfaces.h"
#include "ui/window/window_system.h"

#include <optional>
#include <set>
#include <string>

// The file-open dialog: its filter ("Text (*.txt)|*.txt||"), initial name and default extension.
struct file_request {
  std::string filter;
  std::string initial_name;
  std::string default_extension;
};

struct screen_metrics {
  int width = 0;
  int frame_width = 0;
};

// Which parts of a frame changed.
enum frame_parts : unsigned {
  frame_title = 1,
  frame_menu = 2,
  frame_panes = 4,
  frame_views = 8,
  frame_enabled = 16,
  frame_all = 31,
};

class renderer {
public:
  virtual ~renderer() = default;
  // The frame appears with its first call, shown and filling the screen.
  virtual void frame_changed(window_handle frame, const frame_state& state, unsigned parts,
                             const command_router& commands) = 0;
  // A dialog appears with its first call.
  virtual void dialog_changed(window_handle dialog, const dialog_data& data) = 0;
  virtual void window_destroyed(window_handle window) = 0;
  // The window (a dialog or a panel) takes the keyboard focus itself, from whichever window or
  // control held it.
  virtual void focus_window(window_handle window) = 0;
  // The pointer shows busy between the two calls (a command that blocks the window).
  virtual void busy_pointer(bool) {}
  // The screen's width and the width of a sizing window frame, in pixels.
  virtual screen_metrics screen() const { return {1920, 4}; }
  // The file the operator chose to open; nothing when cancelled, by the operator or by the program's
  // close (window_system::dismiss_dialogs), and always without a display.
  virtual std::optional<std::string> open_file(const file_request&) { return std::nullopt; }
};

class headless_renderer : public renderer {
public:
  explicit headless_renderer(window_system& windows) : m_windows(windows) {}
  void frame_changed(window_handle, const frame_state&, unsigned, const command_router&) override {}
  void dialog_changed(window_handle dialog, const dialog_data& data) override;
  void window_destroyed(window_handle window) override;
  void focus_window(window_handle window) override { m_focused = window; }
  // The window that took the keyboard focus last, while it exists.
  window_handle focused() const { return m_focused; }

private:
  window_system& m_windows;
  std::set<window_handle> m_shown;
  window_handle m_focused;
};
