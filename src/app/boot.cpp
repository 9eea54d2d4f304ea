#include "app/boot.h"

#include "app/zup.h"
#include "avatar/zu_avatar.h"
#include "base/botex.h"
#include "base/build_info.h"
#include "base/debug.h"
#include "base/ios.h"
#include "base/json_utils.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/utils.h"
#include "lua/scriptify.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "motion/mileage.h"
#include "motion/zu_alarm.h"
#include "motion/zu_motion.h"
#include "net/am.h"
#include "net/lighthouse.h"
#include "options/marker.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/bnw.h"
#include "run/bnw_timer.h"
#include "script/lua_bindings.h"
#include "sites/fp0r.h"
#include "sites/idevice.h"
#include "store/botex_log.h"
#include "store/config.h"
#include "store/db_s.h"
#include "store/identity.h"
#include "store/running.h"
#include "store/settings_db.h"
#include "vision/camera_hv1351.h"
#include "vision/camera_mercurius.h"
#include "vision/db_cv.h"
#include "vision/visiton_t.h"
#include "vision/zu_vp.h"

#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>
#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <exception>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

void log_banner() {
  BOT_LOG(debug) << "KORVANE ELECTRONICS\n"
                 << "Model: " << machine_model() << "\n"
                 << "Built date: " << build_date() << "\n"
                 << "Built time: " << build_time() << "\n"
                 << "Built revision: " << build_revision() << "\n"
                 << "Built git revision: " << build_git_revision() << "\n";
}

void log_paths() {
  BOT_LOG(debug) << "paths setup: \n"
                 << "path_work:" << path_work().string() << "\n"
                 << "path_lib:" << path_lib().string() << "\n"
                 << "path_temp:" << path_temp().string() << "\n"
                 << "path_output:" << path_output().string() << "\n"
                 << "path_bin:" << path_bin().string() << "\n"
                 << "path_system:" << path_system().string() << "\n"
                 << "path_inst:" << path_system().string() << "\n";
}

void log_axis_limits() {
  const char* const rule = "---------------------------------------------\n";
  YAML::Emitter axis_limits;
  axis_limits << conf_emit_axis_limits();
  BOT_LOG(debug) << rule << "Please append the following lines to yaml file keeping format intact.\n"
                 << axis_limits.c_str() << "\n"
                 << rule;
}

// The API server, the discovery responder, the run timer and the I/O threads, each harmless when
// not started. The timer goes first: it must not outlive the service it waits on.
void stop_services() {
  am_stop_http_server();
  lighthouse_stop();
  bnw_timer_release();
  io_service_stop();
  io_service_thread_join();
}

void start_api() {
  BOT_LOG(trace) << "AM is being started.";
  am_start_http_server();
  BOT_LOG(trace) << "AM is started.";
  am_register_signals();
  BOT_LOG(trace) << "AM APIs are registered.";
  lighthouse_start();
  BOT_LOG(trace) << "AM Lighthouse is started.";
}

// Creates, configures and opens the aggregate; the first failing operation ends it with its text.
void open_avatar() {
  using operation = int (CZuAvatar::*)();
  struct step {
    const char* record;
    operation call;
    const char* failure;
  };
  const step steps[] = {
      {"Calling Create()", &CZuAvatar::Create, "Failed to Create machine instance."},
      {"Calling Conf_Load()", &CZuAvatar::Conf_Load, "Failed to load machine configuration."},
      {"Calling Open()", &CZuAvatar::Open, "Failed to call Avatar::Open()."},
  };
  for (const auto& s : steps) {
    BOT_LOG(debug) << s.record;
    const std::shared_ptr<CZuAvatar> avatar = zu_avatar();
    if (!avatar || ((*avatar).*s.call)() != 0) BOT_THROW(BE_GENERIC, translate_str(s.failure));
  }
}

void release_procqueue() {
  BOT_LOG(debug) << "releasing vision proc queue";
  if (const std::shared_ptr<CProcQueue> queue = zu_procqueue()) {
    queue->stop();
    zu_procqueue_set(nullptr);
  }
}

void release_plc_link() {
  switch (machine_facts().plc_link) {
    case plc_link_t::tx30_serial: fp0r_destroy_for_tx30(); break;
    case plc_link_t::tx50_clamp_server: fp0r_stop_srv_for_tx50(); break;
    case plc_link_t::no_plc_link: break;
  }
}

void release_camera_library() {
  if (camera_on_back_end() && cam_dll_table.uninit) cam_dll_table.uninit();
}

void append_profile(std::string& report, const char* kind, const site_profile& profile) {
  report += fmt::format("\n{};\n", kind);
  for (const auto& [device, calls] : profile) {
    report += fmt::format("{}\n", device);
    for (const auto& call : calls)
      report += fmt::format("{}, {}, {} [{}, {}]\n", call.entry, call.start, call.end, call.start - call.entry,
                            call.end - call.start);
  }
}

}  // namespace

const cam_dll_table_t& cam_dll_table_for(int model_id) {
  return model_facts_of(model_id).camera_library == camera_library_t::hv1351 ? hv::dll_table() : mer::dll_table();
}

bool camera_on_back_end() { return conf_camera_carried_mounted() == "usb" || conf_camera_fixed_mounted() == "usb"; }

void bind_camera_library() {
  if (camera_on_back_end()) cam_dll_table = cam_dll_table_for(machine_code());
}

std::optional<std::string> startup_capture(const std::function<void()>& step) {
  try {
    step();
    return std::nullopt;
  } catch (const botex& e) {
    return "Bot Exception: " + botex_message(e);
  } catch (const std::exception& e) {
    return std::string("Std Exception: ") + e.what();
  } catch (...) {
    return std::string("Exception: Unknown");
  }
}

void vardex_boot() {
  report_uncaught_botex();
  paths_setup();
  log_init(path_output() / "logs");
  conf_init();
  log_set_severity(conf_logger_severity());
  log_banner();
  log_paths();
  BOT_LOG(debug) << json_to_styled_string(conf_to_json());
  log_axis_limits();
  locale_set_std_locale();
  locale_info();
  machine_start();
  io_service_start();
  try {
    if (conf_am_enable()) start_api();
    bind_camera_library();
  } catch (...) {
    // A failed start must not leave the server and I/O threads running into the program's exit.
    stop_services();
    throw;
  }
}

void vardex_halt() {
  stop_services();
  log_shutdown();
}

void vardex_bootstrap() {
  scope_tracer tracer("vardex_bootstrap");
  if (curl_global_init(CURL_GLOBAL_ALL) != 0) throw std::runtime_error("curl_global_init() failure.");
  fs::remove(path_output() / "perform.csv");
  comizoa_init();
  if (camera_on_back_end()) {
    if (!cam_dll_table.init) BOT_THROW(BE_GENERIC, "camera dll is not found.");
    cam_dll_table.init();
  }
  db_settings_init();
  zup_boot();
  db_s_init();
  // Before anything can make a part: ids continue after the stored ones.
  parcel_id_init();
  db_cv_init();
  lua_init();
  job_open();
  project_open();
  session_open();
  BNW_EXCEPTION_LAST();
  motion_init();
  start_machine_safe_update();
  auto_probe_init();
  mileage::mileage_init();
  if (camera_on_back_end()) cam_dll_table.probe_cameras();
  const auto queue = std::make_shared<CProcQueue>(1, 100);
  zu_procqueue_set(queue);
  queue->start_threads();
  switch (machine_facts().plc_link) {
    case plc_link_t::tx30_serial: fp0r_create_for_tx30(); break;
    case plc_link_t::tx50_clamp_server: fp0r_start_srv_for_tx50(); break;
    case plc_link_t::no_plc_link: break;
  }
  marker_load();
  marker_init();
}

void vardex_init() {
  scope_tracer tracer("vardex_init");
  BOT_LOG(debug) << "New Avatar";
  if (machine_facts().avatar_variant == avatar_variant_t::vardex) zu_avatar_set(std::make_shared<CZuAvatar_vardex>());
  else zu_avatar_set(std::make_shared<CZuAvatar>());
  open_avatar();
  BOT_LOG(debug) << "bnw_visiton_init";
  bnw_visiton_init();
  BOT_LOG(debug) << "bnw_visiton_reload";
  bnw_visiton_reload();
  BOT_LOG(debug) << "bnw::bnw_setup";
  bnw::bnw_setup();
  lua_register_api();
}

void vardex_ready() {
  scope_tracer tracer("vardex_ready");
  // The aggregate makes the tower light; without one there is no lamp to test.
  if (const std::shared_ptr<CBotAlarm> alarm = zu_alarm()) {
    alarm->Set(true, false, false, false);
    alarm->Set(false, true, false, false);
    alarm->Set(false, false, true, false);
    alarm->Set(false, false, false, true);
    alarm->Set(false, false, false, false);
    alarm->Set(false, true, false, false);
  }
  sig_job_changed.connect(notify_counters_changed);
  sig_project_changed.connect(notify_counters_changed);
  sig_session_changed.connect(notify_counters_changed);
}

void vardex_reload() {
  scope_tracer tracer("vardex_reload");
  // Refused while a job runs; no job starts until the machine is back.
  const zu_registry_reload reload;
  vardex_uninit();
  vardex_init();
  lua_set_machine_globals();
  bnw::alarm_status_ready();
}

void vardex_uninit() {
  scope_tracer tracer("vardex_uninit");
  visiton_clear();
  BOT_LOG(debug) << "releasing avatar.";
  if (const std::shared_ptr<CZuAvatar> avatar = zu_avatar()) {
    BOT_LOG(debug) << "ending avatar.";
    avatar->Uninitialize();
    BOT_LOG(debug) << "destroying avatar.";
    avatar->Destroy();
    zu_avatar_set(nullptr);
  }
  BOT_LOG(trace) << site_timing_report();
}

void vardex_shutdown() {
  scope_tracer tracer("vardex_shutdown");
  // Each step runs whatever an earlier one raised: a lost PLC or a database that cannot be written
  // must not leave the vision worker running into the program's exit, or the other files unsaved.
  ordered_steps steps;
  steps.run("marker_uninit", marker_uninit);
  steps.run("the PLC link", release_plc_link);
  steps.run("the vision proc queue", release_procqueue);
  steps.run("stop_machine_safe_update", stop_machine_safe_update);
  steps.run("motion_uninit", motion_uninit);
  steps.run("comizoa_uninit", comizoa_uninit);
  steps.run("lua_release", lua_release);
  steps.run("db_cv_close", db_cv_close);
  // The running values and the parts are otherwise written only at the end of a run: what changed
  // since (cursors, head travel, parts moved by hand) would be lost. The travel since the last job
  // run goes into the running values first. A close that came before the session database was
  // opened (a signal early in the start) has loaded nothing to write back.
  if (db_s_handle()) {
    steps.run("mileage_save", mileage::mileage_save);
    steps.run("running_persist", running_persist);
    steps.run("parcels_persist", parcels_persist);
  }
  steps.run("db_s_close", db_s_close);
  steps.run("db_settings_close", db_settings_close);
  steps.run("the camera library", release_camera_library);
  steps.finish();
}

std::string site_timing_report() {
  const site_profiles_t profiles = site_profiles();
  std::string report;
  append_profile(report, "site_status", profiles.site_status);
  append_profile(report, "site_info", profiles.site_info);
  append_profile(report, "site_run", profiles.site_run);
  append_profile(report, "site_ready", profiles.site_ready);
  append_profile(report, "site_ready_to_run", profiles.site_ready_to_run);
  return report;
}
