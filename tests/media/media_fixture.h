// The media tests' machine: machine_env_test (tx50a, its settings and session databases, empty
// settings caches), the configuration loaded with the test's environment overrides, the simulated
// motion card bound, parcel ids ready and the log captured at trace level. At the end the media in
// the registry are let go and the card is released and put back as at the start of the process.
// refusal_of (settings_fixture.h) and botex_text_of (machine_env.h) read what a call raises.
//
// The running store's caches outlive a test when the suite runs in one process, so every medium a
// test makes is reset first (media() does it).
#pragma once

#include "base/botex.h"
#include "log_capture.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "sqlite_file.h"
#include "store/config.h"
#include "store/settings_db.h"

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class media_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    set_env("comizoa_mounted", "fake");
    conf_init();
    comizoa_init();
    parcel_id_init();
    log.emplace();
  }

  void TearDown() override {
    zu_tray_set(nullptr);
    zu_ancillary_tray_set(nullptr);
    zu_tubein_set(nullptr);
    zu_tubeout_set(nullptr);
    log.reset();
    comizoa_sim::control().reset();
    comizoa_uninit();
    machine_env_test::TearDown();
  }

  // A configuration key through the environment, then the configuration loaded again. The
  // environment gives a text only up to its first blank.
  void configure(const std::string& key, const std::string& value) {
    set_env(key, value.c_str());
    conf_load();
  }
  // A configuration key of a text in the configuration file of the selected model (beside the
  // keys written so far), then the configuration loaded again.
  void configure_text(const std::string& key, const std::string& text) {
    m_file_keys[key] = text;
    YAML::Emitter yaml;
    yaml << YAML::BeginMap;
    for (const auto& [name, value] : m_file_keys)
      yaml << YAML::Key << name << YAML::Value << YAML::DoubleQuoted << value;
    yaml << YAML::EndMap;
    write_configuration(std::string(yaml.c_str()) + "\n");
    conf_load();
  }

  static void set_option(const char* name, const std::string& text) {
    const option_descriptor* row = option_find(name);
    if (!row) throw std::logic_error(std::string("no option ") + name);
    option_set_text(*row, text);
  }

  // A medium of the type made and reset, its configuration loaded.
  template <typename Medium>
  static std::shared_ptr<Medium> media(const std::string& name, const std::string& tag) {
    auto medium = std::make_shared<Medium>(name, tag);
    medium->conf_load();
    medium->Reset();
    return medium;
  }

  // What the settings file holds under the key, once the queued writes reached it.
  std::string stored(const std::string& key) {
    settings_db_flush();
    return sqlite_scalar(settings_file(), "SELECT value FROM settings WHERE name = '" + key + "';");
  }

  std::optional<log_capture> log;

private:
  std::map<std::string, std::string> m_file_keys;
};
