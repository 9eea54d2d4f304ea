// A first job as the README shows it, on every model the program is started as: a fresh data
// directory, the simulated machine as scripts/run starts it (its peers, the positions it comes
// taught with), and the README's steps over the API: connect the machine, fill the job, start the
// run, wait for its release, read the end and the counts. With the pin check on and its gate never
// taught, the start is refused before anything moves. The API binds the fixed port, so this suite
// runs alone.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "program_machine.h"

#include "base/json_utils.h"
#include "base/model.h"
#include "simulated_machine.h"
#include "sqlite_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class first_job_test : public temp_env_test {
protected:
  void boot(const program_machine_setup& setup) {
    enter_directory(root / "started_in");
    machine.emplace(root, setup, [this](const std::string& name, const char* value) { set_env(name, value); });
    machine->start();
  }

  void TearDown() override {
    machine.reset();
    temp_env_test::TearDown();
  }

  // The README's job: connected, filled, started and released once it has ended; the machine's
  // status after it.
  Json::Value run_the_readme_job() {
    EXPECT_EQ(machine->action("machine_connect")["ack"], Json::Value(0));
    EXPECT_EQ(machine->action("job_fill_info", {{"js", R"({"name":"E2E","qty":8,"info":{}})"}})["ack"], Json::Value(0));
    EXPECT_EQ(machine->other("/automatic/machine/start"), R"({"ack":true})");
    EXPECT_EQ(machine->other("/automatic/machine/release"), R"({"ack":true})");
    return machine->query("machine_status")["payload"];
  }

  // A row of the model's settings file, read as an outside tool reads it.
  std::string settings_row(const std::string& model, const std::string& key) const {
    const std::string file = "settings" + model_short_keys().at(model_key_ids().at(model)) + ".db";
    return sqlite_scalar(machine->work_dir() / file, "SELECT value FROM settings WHERE name = '" + key + "';");
  }

  std::optional<program_machine> machine;
};

class first_job_on_every_model : public first_job_test, public ::testing::WithParamInterface<std::string> {};

TEST_P(first_job_on_every_model, ends_job_done_with_its_eight_parts_counted) {
  boot({.model = GetParam(), .config = {{"logger_severity", "0"}}});
  const Json::Value status = run_the_readme_job();
  EXPECT_EQ(status["last_error"]["last_error"]["info"].asString(), "Job done.") << json_to_string(status);
  const Json::Value job = string_to_json(machine->other("/job/conf"));
  EXPECT_EQ(job["pass"].asInt(), 8) << json_to_string(job);
  EXPECT_EQ(job["fail"].asInt(), 0) << json_to_string(job);
  // The gate came taught, for every label, under the key the README names.
  EXPECT_EQ(settings_row(GetParam(), "Gateguard_checkpoint.ord&*"), "300 400 0");
}

INSTANTIATE_TEST_SUITE_P(models, first_job_on_every_model, ::testing::ValuesIn(simulated_models()),
                         [](const auto& info) { return info.param; });

// Under a hard descriptor limit of 1024, connections that hold their request heads open take only
// what the limit leaves to the API, beyond it they wait in the backlog: the rest of the program
// keeps the descriptors a run needs (its databases, the log, the peers' clients), and the job ends
// as it does without them.
TEST_F(first_job_test, connections_holding_their_heads_leave_a_run_the_descriptors_it_needs) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  own.rlim_cur = own.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_cur < 1200) GTEST_SKIP() << "the test's own 1,100 connections need a hard limit of 1,200 descriptors";
  boot({.config = {{"logger_severity", "0"}}, .limits = descriptor_limits{1024, 1024}});
  std::vector<std::unique_ptr<http_connection_client>> holders;
  for (int i = 0; i < 1100; ++i) {
    holders.push_back(std::make_unique<http_connection_client>(am_default_port));
    holders.back()->send("GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  const Json::Value status = run_the_readme_job();
  EXPECT_EQ(status["last_error"]["last_error"]["info"].asString(), "Job done.") << json_to_string(status);
  const Json::Value job = string_to_json(machine->other("/job/conf"));
  EXPECT_EQ(job["pass"].asInt(), 8) << json_to_string(job);
  const std::string log = machine->log();
  EXPECT_NE(log.find("connections open, all that the descriptor limit leaves to the API"), std::string::npos);
  EXPECT_EQ(log.find("Too many open files"), std::string::npos);
  EXPECT_EQ(log.find("Couldn't connect to server"), std::string::npos);
}

TEST_F(first_job_test, a_start_with_the_gate_untaught_is_refused_before_anything_moves) {
  boot({.config = {{"logger_severity", "0"}}, .taught = false});
  const Json::Value status = run_the_readme_job();
  const Json::Value& last = status["last_error"];
  EXPECT_EQ(last["code_s"].asString(), "GENERIC") << json_to_string(last);
  EXPECT_EQ(last["last_error"]["info"].asString(),
            "I don't think the pin-check gate Gateguard_checkpoint (0.000 0.000 0.000) is properly positioned.");
  EXPECT_EQ(machine->book("SELECT count(*) FROM session9;"), "0");
  EXPECT_EQ(machine->book("SELECT count(*) FROM parcel;"), "0");
  EXPECT_EQ(machine->book("SELECT pass + fail FROM job9 WHERE name = 'E2E';"), "0");
  EXPECT_EQ(machine->log().find("BRAVE++"), std::string::npos);
}

}  // namespace
