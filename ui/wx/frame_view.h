// The main frame drawn as a wx frame: its title, its menu and toolbar (each item enabled as the
// layer's command says), its status panes, which follow the machine whenever the GUI thread goes
// idle, and its views, a page or a panel each; its close and its menus' and tools' commands go back
// to the layer as messages.
#pragma once

#include "ui/window/renderer.h"
#include "ui/wx/page_view.h"

#include <map>
#include <memory>
#include <vector>

#include <wx/frame.h>

class wxBitmap;
class wxMenu;
class wxPanel;
class wxStatusBar;
class wxUpdateUIEvent;

namespace wx_internal {

// wx asserts on menu ids above 32767: the layer's larger ids get wx ids of their own.
class command_ids {
public:
  int to_wx(int id);
  int to_layer(int id) const;

private:
  std::map<int, int> m_to_wx;
  std::map<int, int> m_to_layer;
};

class frame_view : public wxFrame {
public:
  frame_view(window_system& windows, window_handle layer, command_ids& ids);

  void apply(const frame_state& state, unsigned parts, const command_router& commands);

  // The window of the view at that index, null before the views are made.
  wxWindow* view_window(int index) const;

  int layer_command(int wx_id) const { return m_ids.to_layer(wx_id); }

  void command_ui(wxUpdateUIEvent& event);

private:
  struct shown_view {
    wxWindow* window;
    std::unique_ptr<page_view> page;
    unsigned loads = 0;
  };

  void command(int wx_id) { m_windows.post(m_layer, wm_command, m_ids.to_layer(wx_id)); }
  void update(wxMenu& menu);
  wxString prompt_of(const frame_state& state, int id, bool tooltip);
  void make_menu(const frame_state& state);
  void make_toolbar(const frame_state& state);
  static wxBitmap picture_of(int id);
  void update_panes();
  // A pane is as wide as its characters, or as its text when that is wider: a device path is
  // longer than the platform's port names the widths were made for.
  void fit_panes(wxStatusBar& bar);
  void make_panes(const frame_state& state);
  void show_views(const frame_state& state);
  void repaint_pages();
  shown_view make_view(const view_state& view);

  window_system& m_windows;
  window_handle m_layer;
  command_ids& m_ids;
  const command_router* m_commands = nullptr;
  std::vector<int> m_pane_ids;
  std::vector<int> m_pane_chars;
  std::vector<int> m_pane_widths;
  wxPanel* m_client;
  std::vector<shown_view> m_views;
};

}  // namespace wx_internal
