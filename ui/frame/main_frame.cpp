#include "ui/frame/main_frame.h"

#include "app/boot_ui.h"
#include "app/wiring.h"
#include "avatar/zu_avatar.h"
#include "base/debug.h"
#include "base/ios.h"
#include "base/locale.h"
#include "base/signals.h"
#include "machine/zu_registry.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "store/config.h"
#include "ui/dialogs/page_dialog.h"
#include "ui/dialogs/wait_dialog.h"
#include "ui/frame/frame_commands.h"
#include "ui/window/signal_bridge.h"
#include "ui/window/ui_catch.h"
#include "vision/zu_vision.h"

#include <boost/asio/post.hpp>

#include <thread>

namespace {

// Menu 128: each place with the text of the menu resource and the text the interface build gives
// it. A top-level item has no id; a separator has neither id nor texts.
struct menu_row {
  bool top;
  int id;
  const char* resource_text;
  const char* built_text;
};

constexpr menu_row menu_rows[] = {
    {true, 0, "&File", "&File"},
    {false, id_action_file, "Action / File", "Action / File"},
    {false, id_app_exit, "E&xit", "Exit"},
    {true, 0, "&Edit", "&Edit"},
    {false, id_connect_devices, "Connect Devices", "Connect Devices"},
    {false, id_conf_io, "Conf. IO", "IO Conf"},
    {false, id_clear_setting_data, "Clear setting data", "Clear setting data"},
    {true, 0, "&View", "&Views"},
    {false, id_view_welcome, "Welcome", "Welcome"},
    {false, id_view_settings, "Settings", "Settings"},
    {false, id_view_positioning, "Positioning", "Positioning"},
    {false, id_view_automatic, "Automatic", "Automatic"},
    {false, id_view_packconv, "PackConv", "PackConv"},
    {false, id_view_reports, "Reports", "Reports"},
    {true, 0, "Session", "&Session"},
    {false, id_project_info, "Project Info.", "Project Info."},
    {false, id_job_info, "Job Info.", "Job Info."},
    {false, id_session_info, "Session Info.", "Session Info."},
    {true, 0, "Tools", "&Tools"},
    {false, id_tools_stop, "Stop", "Action/Stop"},
    {false, 0, nullptr, nullptr},
    {false, id_tools_home, "Home", "Home"},
    {false, 0, nullptr, nullptr},
    {false, id_tools_probe, "Probe", "Probe"},
    {true, 0, "&Help", "&Help"},
    {false, id_mio_status, "Mio status", "Mio Status ..."},
    {false, id_app_about, "&About Progent/TX ...", "About Progent/TX ..."},
};

// The menu of the resource, or of the interface build with its texts translated.
std::vector<menu_item> make_menu(bool built) {
  std::vector<menu_item> menu;
  for (const menu_row& row : menu_rows) {
    const char* text = built ? row.built_text : row.resource_text;
    menu_item item{row.id, text ? (built ? translate_str(text) : std::string(text)) : std::string(), {}};
    if (row.top) menu.push_back(std::move(item));
    else menu.back().items.push_back(std::move(item));
  }
  return menu;
}

constexpr int toolbar_buttons[] = {id_view_welcome, id_view_settings, id_view_positioning, id_view_automatic,
                                   id_view_reports, 0, id_connect_devices, 0, id_tools_home, 0, id_tools_stop};

// The prompts shown while an item is under the pointer, the tooltip after the line break.
constexpr std::pair<int, const char*> command_prompts[] = {
    {id_view_welcome, "Go to Welcome view.\nWelcome"},
    {id_view_settings, "Go to Settings view.\nSettings"},
    {id_view_automatic, "Go to Automatic view.\nAutomatic"},
    {id_view_packconv, "Go to Package conversion view.\nPackconv"},
    {id_view_positioning, "Go to Positioning view.\nPositioning"},
    {id_connect_devices, "Connect programmers.\nConnect"},
    {id_tools_home, "Go back to home position.\nHome"},
    {id_view_reports, "Go to Statistics View.\nStatistics"},
};

// The message pane of the platform, then the eight information panes with their placeholders' widths.
const status_pane status_panes[] = {
    {0, 0, "Ready"}, {7, 27, ""}, {2, 8, ""}, {1, 28, ""}, {107, 20, ""}, {4, 8, ""}, {3, 8, ""}, {5, 2, ""}, {6, 8, ""},
};

constexpr rgb_colour status_background{180, 180, 180};

// The seven views in table order, with the embedded page and the key of the address replacing it.
struct view_row {
  const char* name;
  view_kind kind;
  int page;
  std::string (*override_address)();
};

const view_row view_rows[] = {
    {"Information", view_kind::page, 221, conf_addon_export_information},
    {"Settings", view_kind::page, 220, conf_addon_export_settings},
    {"Positioning", view_kind::positioning, 0, nullptr},
    {"Automatic", view_kind::automatic, 0, nullptr},
    {"Package Conversion", view_kind::package_conversion, 0, nullptr},
    {"Reports", view_kind::page, 219, conf_addon_export_reports},
    {"About", view_kind::page, 222, conf_addon_export_help},
};

}  // namespace

frame_services program_frame_services() {
  return {
      zubal_init,
      zubal_probe_home,
      zubal_make_normal,
      [] {
        if (const std::shared_ptr<CZuAvatar> avatar = zu_avatar()) avatar->release_active();
        if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
      },
      zubal_busy_p,
      request_close,
      [](std::function<void()> handler) { boost::asio::post(io_service_get(), std::move(handler)); },
  };
}

CMainFrame::CMainFrame(window_system& windows, prompter& boxes, renderer& shown, frame_services services)
    : m_windows(windows), m_boxes(boxes), m_renderer(shown), m_services(std::move(services)) {
  m_state.title = application_title;
  m_state.menu = make_menu(false);
  m_state.toolbar.assign(std::begin(toolbar_buttons), std::end(toolbar_buttons));
  m_state.panes.assign(std::begin(status_panes), std::end(status_panes));
  for (const auto& [id, text] : command_prompts) m_state.prompts[id] = text;
  m_commands.on_command(id_app_exit, [this] { m_windows.post(m_window, wm_close); });
  m_parts = std::make_unique<frame_commands>(*this, m_windows, m_boxes, m_renderer, m_services.busy);
}

CMainFrame::~CMainFrame() {
  if (exists()) OnDestroy();
}

void CMainFrame::Create() {
  m_window = m_windows.create([this](const window_message& message) { on_message(message); });
  m_headless_homing_off = block_headless_homing();
  m_windows.set_modal_observer([this](bool modal) { set_enabled(!modal); });
  m_windows.set_delivery_guard(
      [this](const std::function<void()>& deliver) { ui_catch(m_boxes, command_clauses, deliver); });
  m_state.enabled = !m_windows.modal();
  m_commands.set_enabled(m_state.enabled);
  window_system& w = m_windows;
  const window_handle h = m_window;
  m_bridges = {
      bridge(sig_view_select, w, h, fm_select_view),
      bridge(sig_bnw_busy, w, h, fm_busy_changed),
      bridge(sig_view_refresh, w, h, fm_refresh),
      bridge(sig_bnw_error, w, h, fm_show_machine_error),
      bridge(sig_probe_home, w, h, fm_home_machine),
      bridge(sig_frame_message6, w, h, fm_unused_6),
      bridge(sig_frame_message7, w, h, fm_unused_7),
      bridge(sig_machine_init, w, h, fm_init_machine),
      bridge(sig_init_begin, w, h, fm_init_began),
      bridge(sig_init_done, w, h, fm_build_interface),
      bridge(sig_job_changed, w, h, fm_job_changed),
      bridge(sig_project_changed, w, h, fm_project_changed),
      bridge(sig_session_changed, w, h, fm_session_changed),
  };
  changed(frame_all);
}

void CMainFrame::changed(unsigned parts) {
  m_state.views = m_views.views();
  m_state.active_view = m_views.active();
  if (exists()) m_renderer.frame_changed(m_window, m_state, parts, m_commands);
}

void CMainFrame::set_enabled(bool enabled) {
  m_state.enabled = enabled;
  m_commands.set_enabled(enabled);
  changed(frame_enabled);
}

void CMainFrame::on_message(const window_message& message) {
  switch (message.code) {
    case fm_select_view: SelectView(static_cast<int>(message.wparam)); break;
    case fm_refresh:
      RefreshActiveView();
      UpdateTitle();
      break;
    case fm_show_machine_error:
      m_last_machine_error = std::any_cast<const botex&>(message.payload);
      if (m_built && m_error_viewer) m_error_viewer(*m_last_machine_error);
      break;
    case fm_busy_changed:
      if (m_views.current() == 2 && m_views.active()) {
        m_views.enable_active(message.wparam == 0);
        changed(frame_views);
      }
      break;
    case fm_home_machine:
      ui_catch(m_boxes, command_clauses, [this] {
        m_services.before_homing();
        probe_home();
      });
      if (m_started) std::exchange(m_started, nullptr)();
      break;
    case fm_init_machine:
      bot_init();
      m_init_ended = true;
      raise_homing_when_started();
      break;
    case fm_build_interface: build_interface(); break;
    case fm_job_changed:
    case fm_project_changed:
    case fm_session_changed: UpdateTitle(); break;
    case wm_command: m_commands.route(static_cast<int>(message.wparam)); break;
    // The close box of a disabled window does nothing either.
    case wm_close:
      if (m_state.enabled) OnClose();
      break;
    case fm_close_confirmed: close_confirmed(); break;
    default: break;
  }
}

void CMainFrame::bot_init() {
  const scope_tracer tracer("_bot_init");
  CHtmlWaitDlg dialog(m_windows, m_boxes, m_renderer);
  dialog.set_message(translate_str("Machine is initializing ..."));
  BOT_LOG(debug) << "Invoke initialization ... in thread: " << std::this_thread::get_id();
  dialog.set_work([this](const std::function<void()>& close) {
    ui_catch(m_boxes, machine_init_clauses, m_services.init, close);
  });
  dialog.DoModal();
}

void CMainFrame::probe_home() {
  const scope_tracer tracer("_probe_home");
  CHtmlWaitDlg dialog(m_windows, m_boxes, m_renderer);
  dialog.set_message(translate_str("Machine is probing HOME position ..."));
  BOT_LOG(debug) << "Invoke probing home ... in thread: " << std::this_thread::get_id();
  dialog.set_work([this](const std::function<void()>&) { m_services.probe_home(); });
  dialog.DoModal();
}

void CMainFrame::build_interface() {
  // Once: the end of a second initialisation finds the interface there.
  if (std::exchange(m_build_begun, true)) return;
  m_services.make_normal();
  if (!exists()) return;
  m_state.status_background = status_background;
  m_state.menu = make_menu(true);
  std::vector<view_state> views;
  for (const view_row& row : view_rows) {
    view_state view;
    view.name = row.name;
    view.kind = row.kind;
    view.page = row.page;
    if (row.override_address) view.address = page_address(row.page, row.override_address());
    views.push_back(std::move(view));
  }
  m_views.build(std::move(views));
  m_parts->build();
  m_views.activate(0);
  for (const view_kind kind : {view_kind::positioning, view_kind::automatic, view_kind::package_conversion})
    m_views.drop_panels(kind);
  m_windows.post(m_window, fm_select_view, 6);
  m_windows.post(m_window, fm_select_view, 0);
  m_built = true;
  changed(frame_menu | frame_panes | frame_views);
  raise_homing_when_started();
}

void CMainFrame::raise_homing_when_started() {
  if (!m_init_ended || !m_built || std::exchange(m_homing_raised, true)) return;
  m_services.post_to_io_service([] { sig_probe_home(); });
}

std::optional<std::size_t> CMainFrame::SelectView(int index) {
  const std::optional<std::size_t> previous = m_views.select(index);
  if (!previous || *previous == static_cast<std::size_t>(index)) return previous;
  // A job that started while another view was shown leaves no busy change to follow.
  if (index == 2) m_views.enable_active(!m_services.busy());
  changed(frame_views);
  UpdateTitle();
  return previous;
}

void CMainFrame::RefreshActiveView() {
  m_views.refresh_active();
  changed(frame_views);
}

void CMainFrame::UpdateTitle() {
  const std::optional<std::string> title = m_views.title();
  if (!title) return;
  m_state.title = *title;
  changed(frame_title);
}

void CMainFrame::OnClose() {
  if (m_services.busy()) {
    m_boxes.box(message_kind::error, "", translate_str("Machine is busy."));
    return;
  }
  if (m_boxes.ask_yes_no("", translate_str("Really quit?"))) close_confirmed();
}

void CMainFrame::close_confirmed() {
  if (!exists()) return;
  m_services.close();
  OnDestroy();
}

void CMainFrame::OnDestroy() {
  if (!exists()) return;
  for (const std::size_t bridge_of : {2, 0, 1, 3}) m_bridges[bridge_of].disconnect();
  m_windows.set_modal_observer(nullptr);
  m_windows.set_delivery_guard(nullptr);
  m_windows.destroy(m_window);
  m_renderer.window_destroyed(m_window);
}
