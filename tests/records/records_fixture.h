// The records' tests: the machine environment (settings file and sessions8.db in a temporary work
// directory) with the configuration loaded and no current job, project or session.
#pragma once

#include "base/json_utils.h"
#include "machine_env.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "store/config.h"

#include <initializer_list>
#include <string>
#include <utility>

class records_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    conf_init();
    // The current records live as long as the process, which may run several tests.
    job_reset();
    project_reset();
    session_reset();
  }

  // Sets configuration keys through the environment and loads the configuration again.
  void configure(std::initializer_list<std::pair<const char*, const char*>> keys) {
    for (const auto& [key, value] : keys) set_env(key, value);
    conf_init();
  }

  static Json::Value json(const std::string& text) { return string_to_json(text); }
  static long long count_rows(const std::string& table, const std::string& where = "1") {
    return std::stoll(rows("SELECT count(*) FROM " + table + " WHERE " + where + ";").at(0));
  }
};
