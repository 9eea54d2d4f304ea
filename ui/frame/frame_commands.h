// The main frame's commands and the texts of its eight information panes: what each menu item and
// toolbar button does, when it is enabled (most only while no job runs, Stop only while one does),
// and the dialogs the frame keeps for its life (the machine-exception message and the Mio window),
// made at the interface build together with the run views and the positioning view. The reload commands replace the
// machine objects, so the active view is built again and the title rewritten afterwards, also when
// the reload failed. A command that blocks the window shows the busy pointer meanwhile.
//
// GUI thread only: the commands, the pane texts and the dialogs.
#pragma once

#include "ui/window/renderer.h"
#include "ui/window/window_system.h"

#include <functional>
#include <memory>
#include <string>

class CMainFrame;
class prompter;
class CDlgMessage;
class CDlgMio;
class CAutomaticView;
class CPackconvView;
class CPositionView;

// The status panes' indicator ids, in pane order after the message pane.
enum frame_indicator : int {
  id_indicator_device_times = 7,
  id_indicator_plc_port = 2,
  id_indicator_machine_io = 1,
  id_indicator_flow = 107,
  id_indicator_speed = 4,
  id_indicator_mode = 3,
  id_indicator_multipick = 5,
  id_indicator_job = 6,
};

// "{1} to {2}" of the medium flow's code, each half named by its medium.
std::string flow_pane_text(std::uint32_t code, bool tray_inf_io);

class frame_commands {
public:
  // Routes the commands and the panes through the frame's command router.
  frame_commands(CMainFrame& frame, window_system& windows, prompter& boxes, renderer& shown,
                 std::function<bool()> busy);
  ~frame_commands();
  frame_commands(const frame_commands&) = delete;
  frame_commands& operator=(const frame_commands&) = delete;

  // The interface build: the message and Mio dialogs, the automatic, package-conversion and
  // positioning views.
  void build();
  CDlgMessage* message_dialog() { return m_message.get(); }
  CDlgMio* mio_dialog() { return m_mio.get(); }
  CAutomaticView* automatic_view() { return m_automatic.get(); }
  CPackconvView* packconv_view() { return m_packconv.get(); }
  CPositionView* positioning_view() { return m_positioning.get(); }

  // The pane's text as its update gives it.
  std::string pane_text(int indicator) const;

private:
  void route_commands();
  void route_panes();
  void action_file();
  void connect_devices();
  void conf_io();
  void clear_setting_data();
  void home();
  void probe();
  // The body check; false, after its box, when the machine may not move.
  bool body_checked();
  // A reload command's reload under the busy pointer, a machine error shown; then, whatever it
  // threw, the active view built again and the title.
  void reload_machine(const std::function<void()>& reload);

  CMainFrame& m_frame;
  window_system& m_windows;
  prompter& m_boxes;
  renderer& m_renderer;
  std::function<bool()> m_busy;
  std::unique_ptr<CDlgMessage> m_message;
  std::unique_ptr<CDlgMio> m_mio;
  std::unique_ptr<CAutomaticView> m_automatic;
  std::unique_ptr<CPackconvView> m_packconv;
  std::unique_ptr<CPositionView> m_positioning;
};
