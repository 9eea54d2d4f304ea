#include "simulated_machine.h"

#include "base/ios.h"
#include "base/model.h"
#include "base/paths.h"
#include "options/labeled_keys.h"
#include "store/settings.h"
#include "store/settings_db.h"

namespace {

bool m_layout(const std::string& layout) { return !layout.empty() && layout[0] == 'M'; }

bool m_sites(socket_layout_group_t group) {
  return group == socket_layout_group_t::sites_ab_m || group == socket_layout_group_t::sites_abc_m;
}

std::string key_for_all_labels(const std::string& node) { return labeled_key(join_with_dot({node, "ord"}), "*"); }

}  // namespace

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
  paths_setup();
  // The store's writer drains on the I/O service.
  const bool io_service_ran = io_service_threads() > 0;
  if (!io_service_ran) io_service_start();
  db_settings_init();
  // The store's caches live as long as the process: a file opened before this one must not be read.
  settings_forget([](const std::string&) { return true; });
  work();
  db_settings_close();
  if (!io_service_ran) {
    io_service_stop();
    io_service_thread_join();
  }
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
