#include "ui/frame/frame_commands.h"

#include "app/boot.h"
#include "app/boot_ui.h"
#include "avatar/zu_avatar.h"
#include "base/locale.h"
#include "base/model.h"
#include "machine/zu_registry.h"
#include "motion/zu_head.h"
#include "options/options.h"
#include "options/zio_flow.h"
#include "run/bnw.h"
#include "sites/idevice.h"
#include "store/config.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/input_dialogs.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/mio_dialog.h"
#include "ui/dialogs/page_dialog.h"
#include "ui/frame/main_frame.h"
#include "ui/positioning/positioning_view.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/run/automatic_view.h"
#include "ui/run/packconv_view.h"
#include "ui/window/prompter.h"
#include "ui/window/ui_catch.h"
#include "vision/zu_vision.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <fmt/format.h>

#include <chrono>

namespace {

// The commands enabled only while no job runs.
constexpr int idle_commands[] = {id_view_welcome,    id_view_settings, id_view_automatic, id_view_packconv,
                                 id_view_positioning, id_connect_devices, id_tools_home,  id_tools_probe,
                                 id_conf_io,          id_action_file,   id_view_reports,   id_clear_setting_data};

// The views the view commands select.
constexpr std::pair<int, int> view_commands[] = {{id_view_welcome, 0},   {id_view_positioning, 2},
                                                 {id_view_automatic, 3}, {id_view_packconv, 4},
                                                 {id_view_reports, 5}};

// The commands that open a page dialog: Settings only while no job runs, the three information
// dialogs also during a run.
constexpr std::pair<int, page_dialog_kind> page_commands[] = {{id_view_settings, page_dialog_kind::settings},
                                                              {id_project_info, page_dialog_kind::project_info},
                                                              {id_job_info, page_dialog_kind::job_info},
                                                              {id_session_info, page_dialog_kind::session_info}};

std::string medium_name(std::uint32_t kind, bool tray_inf_io) {
  switch (kind) {
    case ZIO_IN_TRAY:
    case ZIO_OUT_TRAY: return tray_inf_io ? "ATray" : "MTray";
    case ZIO_IN_TAPE:
    case ZIO_OUT_TAPE: return "Tape";
    case ZIO_IN_TUBE:
    case ZIO_OUT_TUBE: return "Tube";
    default: return "N/A";
  }
}

std::string speed_word(int level) {
  switch (level) {
    case 0: return translate_str("SLOW");
    case 1: return translate_str("MEDIUM");
    case 2: return translate_str("HIGH");
    default: return "N/A";
  }
}

// The texts of the panes once the interface is built.
std::string device_times_text() {
  const site_last_durations last = site_last_ms();
  return fmt::format("{:<4}, {:<4}, {:<4}", last.site_status, last.site_ready, last.site_ready_to_run);
}

std::string plc_port_text() {
  return machine_facts().plc_link != plc_link_t::no_plc_link ? conf_fp0r_port() : "N/A";
}

std::string machine_io_text() { return option_machine_io_label_value() + " / " + option_machine_io_model_value(); }

std::string mode_text() { return translate_str(conf_automatic_pick_place_mode() == 0 ? "REAL" : "DEMO"); }

// The busy pointer while a command blocks the window.
class busy_pointer {
public:
  explicit busy_pointer(renderer& shown) : m_shown(shown) { m_shown.busy_pointer(true); }
  ~busy_pointer() { m_shown.busy_pointer(false); }
  busy_pointer(const busy_pointer&) = delete;
  busy_pointer& operator=(const busy_pointer&) = delete;

private:
  renderer& m_shown;
};

void release_active_and_mute() {
  release_active_page();
  if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
}

}  // namespace

std::string flow_pane_text(std::uint32_t code, bool tray_inf_io) {
  return translate_format("{1} to {2}", {medium_name(code & 0xFFFFu, tray_inf_io), medium_name(code & ~0xFFFFu, tray_inf_io)});
}

frame_commands::frame_commands(CMainFrame& frame, window_system& windows, prompter& boxes, renderer& shown,
                               std::function<bool()> busy)
    : m_frame(frame), m_windows(windows), m_boxes(boxes), m_renderer(shown), m_busy(std::move(busy)) {
  route_commands();
  route_panes();
}

frame_commands::~frame_commands() = default;

void frame_commands::build() {
  m_message = std::make_unique<CDlgMessage>(m_windows, m_renderer);
  m_message->Create();
  m_frame.set_machine_error_viewer([this](const botex& e) {
    m_message->ShowBotex(e);
    m_message->ShowWindow(true);
  });
  m_mio = std::make_unique<CDlgMio>(m_windows, m_renderer);
  m_mio->Create();
  m_automatic = std::make_unique<CAutomaticView>(m_windows, m_renderer, m_boxes, m_frame.views());
  m_packconv = std::make_unique<CPackconvView>(m_windows, m_renderer, m_boxes, m_frame.views());
  m_positioning = std::make_unique<CPositionView>(m_windows, m_renderer, m_boxes, m_frame.views());
}

void frame_commands::route_commands() {
  command_router& commands = m_frame.commands();
  const auto when_idle = [this](command_ui& item) { item.enabled = !m_busy(); };
  for (const int id : idle_commands) commands.on_update(id, when_idle);
  commands.on_update(id_tools_stop, [this](command_ui& item) { item.enabled = m_busy(); });

  for (const auto& [id, view] : view_commands)
    commands.on_command(id, [this, view = view] { m_frame.SelectView(view); });
  for (const auto& [id, kind] : page_commands)
    commands.on_command(id, [this, kind = kind] { CPageDialog(m_windows, m_renderer, kind).DoModal(); });
  commands.on_command(id_action_file, [this] { action_file(); });
  commands.on_command(id_conf_io, [this] { conf_io(); });
  commands.on_command(id_connect_devices, [this] { connect_devices(); });
  commands.on_command(id_clear_setting_data, [this] { clear_setting_data(); });
  commands.on_command(id_tools_home, [this] { home(); });
  commands.on_command(id_tools_probe, [this] { probe(); });
  commands.on_command(id_tools_stop, [] { bnw::bnw_stop(); });
  commands.on_command(id_mio_status, [this] {
    if (m_mio) m_mio->ShowWindow(true);
  });
  commands.on_command(id_app_about, [this] {
    CAboutDlg about(m_windows, m_renderer, [this] { m_frame.SelectView(6); });
    about.DoModal();
  });
}

void frame_commands::route_panes() {
  command_router& commands = m_frame.commands();
  const std::pair<int, std::function<std::string()>> panes[] = {
      {id_indicator_device_times, device_times_text},
      {id_indicator_plc_port, plc_port_text},
      {id_indicator_machine_io, machine_io_text},
      {id_indicator_flow, [] { return flow_pane_text(zio_flow(), option_tray_inf_io_value()); }},
      {id_indicator_speed, [] { return speed_word(option_machine_speed_value()); }},
      {id_indicator_mode, mode_text},
      {id_indicator_multipick, [] { return std::to_string(option_automatic_multipick_value()); }},
      {id_indicator_job,
       [this] { return m_busy() ? boost::algorithm::to_upper_copy(bnw::current_job_name()) : std::string("IDLE"); }},
  };
  for (const auto& [id, text] : panes) {
    // A pane is always enabled: its command does nothing.
    commands.on_command(id, [] {});
    commands.on_update(id, [this, text = text](command_ui& pane) {
      pane.text = m_frame.interface_built() ? text() : std::string();
    });
  }
}

std::string frame_commands::pane_text(int indicator) const {
  return m_frame.commands().update(indicator).text.value_or("");
}

void frame_commands::action_file() {
  std::optional<std::string> path;
  {
    // The file dialog holds the frame as every modal dialog does.
    const modal_scope modal(m_windows);
    path = m_renderer.open_file({"Action Files (*.lua)|*.lua||", "*.lua", "Action/lua"});
  }
  if (path) zubal_slurp_lua(*path);
}

void frame_commands::reload_machine(const std::function<void()>& reload) {
  const busy_pointer pointer(m_renderer);
  ui_catch(m_boxes, command_clauses, reload);
  m_frame.RefreshActiveView();
  m_frame.UpdateTitle();
}

// The command holds no machine object across the reload: the reload checks that the registry owned
// the objects it replaces alone.
void frame_commands::connect_devices() {
  release_active_and_mute();
  reload_machine(zubal_auto_conf);
}

// However the dialog ends, its page may have changed the configuration already.
void frame_commands::conf_io() {
  release_active_and_mute();
  CPageDialog(m_windows, m_renderer, page_dialog_kind::machine_conf).DoModal();
  reload_machine(vardex_reload);
}

void frame_commands::clear_setting_data() {
  release_active_and_mute();
  CDlgClearSettingHistory dialog(m_windows, m_renderer);
  if (dialog.DoModal() != id_ok) return;
  reload_machine(vardex_reload);
}

bool frame_commands::body_checked() { return ::body_checked(m_boxes); }

void frame_commands::home() {
  if (!body_checked()) return;
  const busy_pointer pointer(m_renderer);
  release_active_and_mute();
  ui_catch(m_boxes, command_clauses, [this] {
    if (!body_checked()) return;
    release_active_page();
    if (!m_busy())
      if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
    const std::shared_ptr<CZuHead> head = zu_head();
    if (!head) return;
    if (head->PrepareXYMove(std::chrono::seconds(5)) != 0) {
      m_boxes.box(message_kind::error, "", translate_str("Failed to PrepareXYMove()."));
      return;
    }
    axis_ratio_t ratio;
    ratio.spd = 0.8;
    ratio.acc = 0.4;
    ratio.dec = 0.4;
    head->CameraTo(head->GetZeroPosition(), 1, ratio);
  });
}

void frame_commands::probe() {
  if (!body_checked()) return;
  if (m_frame.exists()) m_windows.post(m_frame.window(), fm_home_machine);
}
