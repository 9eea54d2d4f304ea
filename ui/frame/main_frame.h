// ui/frame: the top of the windows: the main frame with its commands and panes, and the
// application object that makes it and runs the program's life with its windows.

// CMainFrame: the program's one top-level window, with its menu, toolbar, status bar and the seven
// views of its client area. It is the window-side end of thirteen program-wide signals: machine
// code on any thread raises one, the frame's slot only posts the frame a message (and nothing once
// its window is gone), and the frame acts on the message on the GUI thread. Through these messages
// it drives the rest of the start-up: the machine initialisation in a wait dialog, the interface
// build when the initialisation has ended, then the homing in a second wait dialog.
//
// While a modal dialog is up (the wait dialogs too) the frame is disabled: its menu, toolbar and
// views take no command and its close box does nothing; the messages it posts itself still come.
// For its life the frame guards every delivery of the window system with the command clauses, so
// that a machine error in any handler is shown and the program goes on.
//
// Slots run on the raising threads; everything else on the GUI thread.
#pragma once

#include "base/botex.h"
#include "ui/window/command_router.h"
#include "ui/window/prompter.h"
#include "ui/window/renderer.h"
#include "ui/window/surfaces.h"
#include "ui/window/view_table.h"
#include "ui/window/window_system.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/shared_connection_block.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class frame_commands;

// The application's title: the frame's before its first view, and the caption of a message box
// that names none, as the platform gives it.
inline constexpr const char* application_title = "Progent/TX";

// The messages the frame posts itself, numbered from wm_user.
enum frame_message : unsigned {
  fm_select_view = wm_user + 1,        // wparam: the view index
  fm_refresh = wm_user + 2,            // the active view and the title
  fm_show_machine_error = wm_user + 3, // payload: the botex
  fm_busy_changed = wm_user + 4,       // wparam: 1 busy, 0 idle
  fm_home_machine = wm_user + 5,
  fm_unused_6 = wm_user + 6,
  fm_unused_7 = wm_user + 7,
  fm_init_machine = wm_user + 8,
  fm_init_began = wm_user + 9,         // ignored
  fm_build_interface = wm_user + 10,
  fm_job_changed = wm_user + 11,       // the title
  fm_project_changed = wm_user + 12,   // the title
  fm_session_changed = wm_user + 13,   // the title
  fm_close_confirmed = wm_user + 100,  // the program's stop signals: closed as if Yes was answered
};

// The command ids of the menu and the toolbar.
enum frame_command : int {
  id_view_welcome = 32771,
  id_view_settings = 32772,
  id_view_automatic = 32773,
  id_view_packconv = 32780,
  id_view_positioning = 32782,
  id_connect_devices = 32790,
  id_tools_home = 32791,
  id_tools_probe = 32792,
  id_conf_io = 32798,
  id_action_file = 32802,
  id_project_info = 32811,
  id_job_info = 32812,
  id_session_info = 32813,
  id_view_reports = 32815,
  id_tools_stop = 32821,
  id_clear_setting_data = 32822,
  id_mio_status = 32823,
  id_app_about = 57664,
  id_app_exit = 57665,
};

// What the frame asks of the machine; the program's are the start-up hooks, tests give their own.
struct frame_services {
  std::function<void()> init;              // the machine initialisation, on the wait dialog's worker
  std::function<void()> probe_home;        // the homing, on the wait dialog's worker
  std::function<void()> make_normal;       // the machine idle, first step of the interface build
  std::function<void()> before_homing;     // the active teaching object dropped, the vision muted
  std::function<bool()> busy;              // whether a job runs
  std::function<void()> close;             // the program closes: a start-up script stops at once
  std::function<void(std::function<void()>)> post_to_io_service;
};
frame_services program_frame_services();

class CMainFrame {
public:
  CMainFrame(window_system& windows, prompter& boxes, renderer& shown, frame_services services);
  ~CMainFrame();
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // Makes the window and connects the bridges; the frame is shown at once, filling the screen.
  void Create();
  window_handle window() const { return m_window; }
  bool exists() const { return m_windows.exists(m_window); }

  // Called once, on the GUI thread, when the start-up's homing has ended.
  void on_started(std::function<void()> started) { m_started = std::move(started); }
  // Shows a machine error once the interface is built (the message dialog's part).
  void set_machine_error_viewer(std::function<void(const botex&)> viewer) { m_error_viewer = std::move(viewer); }

  std::optional<std::size_t> SelectView(int index);
  void RefreshActiveView();
  void UpdateTitle();
  // The window's own close: refused while busy, else the operator is asked.
  void OnClose();

  const frame_state& state() const { return m_state; }
  view_table& views() { return m_views; }
  command_router& commands() { return m_commands; }
  frame_commands& parts() { return *m_parts; }
  bool interface_built() const { return m_built; }
  const std::optional<botex>& last_machine_error() const { return m_last_machine_error; }

private:
  void on_message(const window_message& message);
  void set_enabled(bool enabled);
  void bot_init();
  void probe_home();
  void build_interface();
  // The homing follows both the initialisation dialog's end and the interface build, which may
  // come in either order: the later of the two raises it, once.
  void raise_homing_when_started();
  // The close answered Yes, or the program's stop signals: the program closes, the window goes.
  void close_confirmed();
  void OnDestroy();
  void changed(unsigned parts);

  window_system& m_windows;
  prompter& m_boxes;
  renderer& m_renderer;
  frame_services m_services;
  window_handle m_window;
  frame_state m_state;
  view_table m_views;
  command_router m_commands;
  // The commands, the panes, the dialogs the frame keeps and the run views.
  std::unique_ptr<frame_commands> m_parts;
  std::array<boost::signals2::scoped_connection, 13> m_bridges;
  // The frame homes on sig_probe_home itself: the headless answer stays off while the frame lives.
  std::optional<boost::signals2::shared_connection_block> m_headless_homing_off;
  std::optional<botex> m_last_machine_error;
  std::function<void(const botex&)> m_error_viewer;
  std::function<void()> m_started;
  bool m_build_begun = false;
  bool m_init_ended = false;
  bool m_homing_raised = false;
  std::atomic<bool> m_built{false};
};
