#include "sim_machine.h"

#include "app/boot.h"
#include "app/boot_ui.h"
#include "app/wiring.h"
#include "base/ios.h"
#include "base/model.h"
#include "base/paths.h"
#include "log_capture.h"
#include "machine/zu_registry.h"
#include "net/am.h"
#include "options/options.h"
#include "run/bnw.h"
#include "simulated_machine.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <mutex>
#include <stdexcept>

namespace {

// The options are stored before the machine initialisation opens the settings for itself, so the
// machine is built from them as from options stored at an earlier run.
void store_options(const std::vector<std::pair<std::string, std::string>>& options) {
  db_settings_init();
  // The settings caches live as long as the process: a test before this one must not be read.
  settings_forget([](const std::string&) { return true; });
  for (const auto& [name, text] : options) {
    const option_descriptor* option = option_find(name);
    if (!option) throw std::invalid_argument("no option " + name);
    option_set_text(*option, text);
  }
  db_settings_close();
}

void take_out_media() {
  zu_registry_update([](zu_registry_t& entries) {
    entries.zu_tray = nullptr;
    entries.zu_ancillary_tray = nullptr;
    entries.zu_trashtrays.clear();
    entries.zu_reelin1 = nullptr;
    entries.zu_reelin2 = nullptr;
    entries.zu_reelout = nullptr;
    entries.zu_tubein = nullptr;
    entries.zu_tubeout = nullptr;
  });
}

}  // namespace

sim_machine::sim_machine(const sim_machine_setup& setup, const env_setter& set_env) : m_setup(setup) {
  try {
    boot(set_env);
  } catch (...) {
    stop();
    throw;
  }
}

sim_machine::~sim_machine() { stop(); }

void sim_machine::boot(const env_setter& set_env) {
  machine_set_executable("/opt/zubal/bin/" + m_setup.model);
  machine_code_init();
  // The sites keep the layout of the option machine_io_model while the machine is not connected.
  m_peers = std::make_unique<simulated_peers>(m_setup.model, machine_facts().io_model);
  // The simulated machine without its pin check, which the tests of the cycle switch on themselves.
  std::vector<std::pair<std::string, std::string>> defaults = {{"am_enable", "false"}, {"logger_severity", "0"}};
  defaults.insert(defaults.end(), simulated_hardware().begin(), simulated_hardware().end());
  defaults.insert(defaults.end(), simulated_air_sensors().begin(), simulated_air_sensors().end());
  for (const auto& [key, value] : defaults) set_env(key, value.c_str());
  for (const auto& [key, value] : m_peers->environment()) set_env(key, value.c_str());
  for (const auto& [key, value] : m_setup.config) set_env(key, value.c_str());
  wire_layers();
  m_io_service_was_running = io_service_threads() > 0;
  vardex_boot();
  std::vector<std::pair<std::string, std::string>> options = {{"machine_io", m_setup.flow}};
  options.insert(options.end(), m_setup.options.begin(), m_setup.options.end());
  store_options(options);
  zubal_init();
  if (!m_setup.media) take_out_media();
  if (m_setup.home) zubal_probe_home();
  if (m_setup.serve_api) serve_api();
}

void sim_machine::serve_api() {
  // Broadcasts are dropped while no server serves, so the contacts stay connected for the rest of
  // the test program: connected again, they would be broadcast twice.
  static std::once_flag contacts;
  std::call_once(contacts, am_register_signals);
  if (m_setup.pages) link_embedded_pages(path_system());
  m_api = std::make_unique<api_server_run>();
}

std::uint16_t sim_machine::api_port() const {
  if (!m_api) throw std::logic_error("the simulated machine serves no API: set serve_api");
  return m_api->port;
}

void sim_machine::stop() noexcept {
  m_api.reset();
  for (const std::string& failure : run_ordered_stop()) ADD_FAILURE() << "stopping the simulated machine: " << failure;
  // The halt stopped the I/O service; one the test program ran before the boot (for its settings
  // writer and timers) runs again for the tests after this one.
  if (m_io_service_was_running) io_service_start();
  // What outlives the machine in the registry until the next build: not into the next test.
  zu_fixer_set(nullptr);
  zu_gateguard_set(nullptr);
  comizoa_sim::control().reset();
}

held_job::held_job(const std::string& name) {
  if (!bnw::bnw_start(
          [this] {
            m_running.count_down();
            m_release.wait();
          },
          name))
    throw std::runtime_error("no job started: the machine is busy");
  m_running.wait();
}

held_job::~held_job() {
  m_release.count_down();
  bnw::bnw_release();
}

std::string machine_log() { return read_directory(path_output() / "logs"); }

std::string sim_machine::log() const { return machine_log(); }

std::size_t sim_machine::log_count(const std::string& text) const { return occurrences(log(), text); }

void sim_machine_test::TearDown() {
  machine.reset();
  temp_env_test::TearDown();
}

sim_machine& sim_machine_test::boot(const sim_machine_setup& setup) {
  machine.reset();
  machine.emplace(setup, [this](const std::string& name, const char* value) { set_env(name, value); });
  return *machine;
}
