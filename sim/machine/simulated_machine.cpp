#include "simulated_machine.h"

#include "base/botex.h"
#include "base/ios.h"
#include "base/model.h"
#include "base/paths.h"
#include "options/labeled_keys.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <iostream>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view cpk_suffix = "_cpk";

bool m_layout(const std::string& layout) { return !layout.empty() && layout[0] == 'M'; }

bool m_sites(socket_layout_group_t group) {
  return group == socket_layout_group_t::sites_ab_m || group == socket_layout_group_t::sites_abc_m;
}

// Runs the I/O service while it lives, unless it ran already.
class io_service_run {
public:
  io_service_run() : m_started(io_service_threads() == 0) {
    if (m_started) io_service_start();
  }
  ~io_service_run() {
    if (!m_started) return;
    io_service_stop();
    io_service_thread_join();
  }
  io_service_run(const io_service_run&) = delete;
  io_service_run& operator=(const io_service_run&) = delete;

private:
  bool m_started;
};

// The settings file open while it lives; a file that does not open is std::runtime_error naming it.
class settings_file_open {
public:
  explicit settings_file_open(const boost::filesystem::path& file) {
    try {
      db_settings_init();
    } catch (...) {
      throw std::runtime_error("the settings file " + file.string() +
                               " cannot be opened: " + current_failure_text().value_or("unknown failure"));
    }
  }
  ~settings_file_open() { db_settings_close(); }
  settings_file_open(const settings_file_open&) = delete;
  settings_file_open& operator=(const settings_file_open&) = delete;
};

std::string key_for_all_labels(const std::string& node) { return labeled_key(join_with_dot({node, "ord"}), "*"); }

}  // namespace

std::vector<std::string> simulated_models() {
  std::vector<std::string> keys;
  for (const auto& [key, id] : model_key_ids())
    if (!key.ends_with(cpk_suffix)) keys.push_back(key);
  return keys;
}

bool simulated_model_offered(const std::string& key) { return model_key_ids().count(key) > 0; }

std::string simulated_model_refusal(const std::string& key) {
  std::string offered;
  for (const std::string& model : simulated_models()) offered += (offered.empty() ? "" : ", ") + model;
  return "no model " + key + " here; the models offered: " + offered + " (each also with the suffix " +
         std::string(cpk_suffix) + ")";
}

const char* simulated_model_argument(const char* tool, int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << tool << " <model key, such as tx50a>\n";
    return nullptr;
  }
  if (!simulated_model_offered(argv[1])) {
    std::cerr << tool << ": " << simulated_model_refusal(argv[1]) << "\n";
    return nullptr;
  }
  return argv[1];
}

const std::vector<simulated_key>& simulated_hardware() {
  static const std::vector<simulated_key> keys = {
      {"comizoa_mounted", "fake"},
      {"camera_carried_mounted", "fake"},
      {"camera_fixed_mounted", "fake"},
  };
  return keys;
}

const std::vector<simulated_key>& simulated_air_sensors() {
  static const std::vector<simulated_key> keys = {
      {"fake_nozzle_issucked_max", "-1"},
      {"fake_nozzle_isnotsucked_max", "-1"},
  };
  return keys;
}

std::vector<simulated_key> simulated_environment() {
  std::vector<simulated_key> keys = simulated_hardware();
  keys.insert(keys.end(), simulated_air_sensors().begin(), simulated_air_sensors().end());
  keys.emplace_back("gateguard_used", "true");
  return keys;
}

std::string simulated_site_layout(const std::string& model) {
  const model_facts& facts = model_facts_of(model_key_ids().at(model));
  const bool m = m_sites(facts.socket_layout_group);
  if (m_layout(facts.io_model) == m) return facts.io_model;
  return m ? "M8" : "S4";
}

const std::vector<taught_position>& simulated_taught_positions() {
  // Beyond every model's sites, trays, feeders and nozzle marks (whose default cells end at y 300),
  // and within the travel limits (physical_limit "1000 1000 50") for every nozzle over it.
  static const std::vector<taught_position> positions = {{"Gateguard_checkpoint", "300 400 0"}};
  return positions;
}

void with_settings_of(const std::string& model, const std::function<void()>& work) {
  machine_set_executable("/opt/zubal/bin/" + model);
  machine_code_init();
  try {
    paths_setup();
  } catch (const std::exception& e) {
    // The text names no directory.
    throw std::runtime_error("the work and temporary directories below " + machine_data_folder().string() + " and " +
                             system_temp_folder().string() + " cannot be made: " + e.what());
  }
  // The store's writer drains on the I/O service, which is left as it was found, failure or not.
  const io_service_run io_service;
  const settings_file_open file(path_work() / db_settings_file_name());
  // The store's caches live as long as the process: a file opened before this one must not be read.
  settings_forget([](const std::string&) { return true; });
  work();
}

std::vector<taught_position> teach_untaught_positions() {
  std::vector<taught_position> taught;
  for (const taught_position& position : simulated_taught_positions()) {
    const std::string key = key_for_all_labels(position.node);
    if (settings_has(key)) continue;
    settings_set_string(key, position.position);
    taught.push_back(position);
  }
  return taught;
}
