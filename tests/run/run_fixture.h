// The run-control tests' machine: the media tests' machine (media_fixture.h: tx50a with its settings
// and session databases, the configuration loaded, the simulated motion card bound, parcel ids
// ready, the log captured at trace level) with the tower light in the registry, no current job,
// project or session and no reject codes. At the end the last job is joined, the registry emptied
// and the run lists built again from it.
//
// A job body of a test ends by itself: its waits are bounded (eventually, test_env.h).
#pragma once

#include "base/botex.h"
#include "machine/zu_registry.h"
#include "media_fixture.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "motion/zu_alarm.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/bnw.h"
#include "store/config.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class run_test : public media_test {
protected:
  void SetUp() override {
    media_test::SetUp();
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
    media_test::TearDown();
  }

  // The lamp keys, with a buzzer that sounds for an hour: with the default of 0 s its off timer may
  // run before the test reads the outputs.
  void configure_lamps(const std::string& keys) {
    write_configuration(keys + "alarm_length_no: 3600\n");
    conf_load();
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

  static long long exception_rows() { return std::stoll(rows("SELECT count(*) FROM exception;").at(0)); }
};
