// The run-control tests' machine: machine_env_test (tx50a, its settings and session databases)
// with the configuration loaded, the simulated motion card bound, the tower light in the registry,
// no current job, project or session, no reject codes, and the log captured at trace level. At the
// end the last job is joined, the tower light let go and the card released and put back as at the
// start of the process, the registry emptied and the run lists built again from it.
//
// A job body of a test ends by itself: its waits are bounded (wait_until).
#pragma once

#include "base/botex.h"
#include "log_capture.h"
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "motion/zu_alarm.h"
#include "options/options.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/bnw.h"
#include "store/config.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class run_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    set_env("comizoa_mounted", "fake");
    conf_init();
    comizoa_init();
    log.emplace();
    zu_alarm_set(std::make_shared<CBotAlarm>());
    bnw::bnw_semaphore = bnw::BNW_RUN;
    // The current records and the reject codes live as long as the process.
    job_reset();
    project_reset();
    session_reset();
    bnw::codes_close();
  }

  void TearDown() override {
    bnw::bnw_release();
    zu_registry_update([](zu_registry_t& entries) { entries = zu_registry_t{}; });
    bnw::bnw_setup();
    zu_alarm_set(nullptr);
    log.reset();
    comizoa_sim::control().reset();
    comizoa_uninit();
    machine_env_test::TearDown();
  }

  // Polls every millisecond, at most `limit`; whether the condition came to hold.
  static bool wait_until(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return condition();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Red, yellow, green and buzz as the card's outputs hold them.
  static std::vector<std::int32_t> lamps() {
    std::vector<std::int32_t> states;
    for (const long channel : {conf_alarm_red_o(), conf_alarm_yellow_o(), conf_alarm_green_o(), conf_alarm_buzz_o()}) {
      cmm_long state = -1;
      api_comizoa._cmmDoGetOne(channel, &state);
      states.push_back(state);
    }
    return states;
  }

  static void set_option(const char* name, const std::string& text) { option_set_text(*option_find(name), text); }

  static long long exception_rows() { return std::stoll(rows("SELECT count(*) FROM exception;").at(0)); }

  std::optional<log_capture> log;
};
