// The media tests' machine: machine_env_test (tx50a, its settings and session databases, empty
// settings caches), the configuration loaded with the test's environment overrides, the simulated
// motion card bound, parcel ids ready and the log captured at trace level. Media and feeders are
// made as the aggregate makes them: held by a shared pointer, their cells loaded, counters reset.
// At the end the media and nozzles in the registry are let go and the card is released and put
// back as at the start of the process. refusal_of (settings_fixture.h) and botex_text_of
// (machine_env.h) read what a call raises; real_card_test runs on the card library instead,
// step_server_test adds the simulated step server.
//
// The running store's caches outlive a test when the suite runs in one process, so every medium a
// test makes is reset first (media() does it).
#pragma once

#include "base/botex.h"
#include "bound_card.h"
#include "log_capture.h"
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "sqlite_file.h"
#include "store/config.h"
#include "store/settings_db.h"
#include "tape_step_server.h"

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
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
    zio_set_job_name_source(nullptr);
    log.emplace();
  }

  void TearDown() override {
    zu_nozzles_set({});
    zu_tray_set(nullptr);
    zu_ancillary_tray_set(nullptr);
    zu_tubein_set(nullptr);
    zu_tubeout_set(nullptr);
    log.reset();
    card.release();
    comizoa_sim::control().reset();
    comizoa_uninit();
    machine_env_test::TearDown();
  }

  // A configuration key through the environment, then the configuration loaded again. The
  // environment gives a text only up to its first blank.
  void configure(const std::string& key, const std::string& value) { configure({{key, value}}); }
  void configure(const std::map<std::string, std::string>& keys) {
    for (const auto& [key, value] : keys) set_env(key, value.c_str());
    conf_load();
  }
  // Replaces the machine's configuration file by the text and loads it.
  static void configure_file(const std::string& yaml) {
    std::ofstream(conf_file_path().string()) << yaml;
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

  static const comizoa_sim::controls& sim() { return comizoa_sim::control(); }

  static std::int32_t output(std::int32_t channel) {
    cmm_long state = -1;
    api_comizoa._cmmDoGetOne(channel, &state);
    return state;
  }

  // The card calls journalled since the last take that begin with the text.
  static std::vector<std::string> calls_since(const std::string& text) { return calls_starting(sim().take_calls(), text); }

  // A new part's id.
  static std::int64_t new_part() { return CParcel().id(); }

  // The card bound, the card library's in a real-card test (sim() is always this process's card).
  bound_card card;
  std::optional<log_capture> log;

private:
  std::map<std::string, std::string> m_file_keys;
};

// The machine of media_test on the card library "cmmsdk.dll" (comizoa_mounted "card"), which the
// test runs find through LD_LIBRARY_PATH: the waits that the simulated card skips are slept out.
class real_card_test : public media_test {
protected:
  void SetUp() override {
    media_test::SetUp();
    comizoa_uninit();
    configure("comizoa_mounted", "card");
    comizoa_init();
  }
};

// The machine of media_test with the simulated step server running, both step-server URIs pointing
// at it.
class step_server_test : public media_test {
protected:
  void SetUp() override {
    media_test::SetUp();
    server.emplace();
    configure({{"reelin_rs232_uri", server->base_url()}, {"reelout_rs232_uri", server->base_url()}});
  }
  void TearDown() override {
    server.reset();
    media_test::TearDown();
  }

  std::optional<tape_step_server_run> server;
};

// "ok <body>" for what the exchange answers, "<code> <info>" for the botex it raises.
inline std::string outcome_of(const std::function<std::string()>& exchange) {
  try {
    return "ok " + exchange();
  } catch (const botex& e) {
    return std::to_string(botex_code(e)) + " " + botex_info_of(e)["info"].asString();
  }
}
