// The tape feeders' machine: model tx50a in the temporary home, its stores open (settings, session
// database, running store), the configuration loaded with the test's environment overrides, the
// simulated card bound and the log captured at trace level. Feeders are made as the aggregate
// makes them: held by a shared pointer, their cells loaded, counters reset.
//
// At the end the nozzles leave the registry and the card is put back as at the start.
#pragma once

#include "base/botex.h"
#include "log_capture.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "store/config.h"
#include "tape_step_server.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class tape_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    parcel_id_init();
    zio_set_job_name_source(nullptr);
  }

  void TearDown() override {
    zu_nozzles_set({});
    comizoa_sim::control().reset();
    comizoa_uninit();
    log.reset();
    machine_env_test::TearDown();
  }

  // The configuration with these keys overridden (comizoa_mounted "fake" unless given), the card
  // bound, the log started.
  void start(const std::map<std::string, std::string>& keys = {}) {
    set_env("comizoa_mounted", "fake");
    for (const auto& [key, value] : keys) set_env(key, value.c_str());
    conf_init();
    comizoa_init();
    log.emplace();
  }

  // Changes configuration keys of a started machine through the environment, which takes a text
  // up to its first blank.
  void reconfigure(const std::map<std::string, std::string>& keys) {
    for (const auto& [key, value] : keys) set_env(key, value.c_str());
    conf_load();
  }
  // Replaces the machine's configuration file by the text and loads it.
  static void reconfigure_file(const std::string& yaml) {
    std::ofstream(conf_file_path().string()) << yaml;
    conf_load();
  }

  template <typename Feeder>
  static std::shared_ptr<Feeder> make_feeder(const std::string& name, const std::string& tag) {
    auto feeder = std::make_shared<Feeder>(name, tag);
    feeder->conf_load();
    // The running store outlives a test when the suite runs in one process.
    feeder->Reset();
    return feeder;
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

  std::optional<log_capture> log;
};

// The machine of tape_test with the simulated step server running, both step-server URIs pointing
// at it.
class step_server_test : public tape_test {
protected:
  void SetUp() override {
    tape_test::SetUp();
    server.emplace();
    start({{"reelin_rs232_uri", server->base_url()}, {"reelout_rs232_uri", server->base_url()}});
  }
  void TearDown() override {
    server.reset();
    tape_test::TearDown();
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
