// The automatic run in the whole program, started over its API with the simulated peers on
// loopback: a close while it runs stops it as a user's stop does, and what a run wrote stays in
// sessions8.db whatever ends the program afterwards. The API binds the fixed port, so this suite
// runs alone.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "device_server.h"
#include "pin_check_station.h"
#include "sqlite_file.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <fstream>
#include <string>

namespace fs = boost::filesystem;

namespace {

class program_automatic_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    set_env("am_enable", "true");
    set_env("logger_severity", "0");
    set_env("pgng_uri", device_server.uri().c_str());
    set_env("gateguard_uri", station.uri().c_str());
    // The start-up script of the directory the program starts in makes the run's job and project.
    enter_directory(root / "started_in");
    std::ofstream script(root / "started_in" / "machine50a_init.lua");
    script << "job_new(json_value('{\"name\": \"J\", \"info\": {}, \"qty\": 10}'))\n"
           << "project_new(json_value('{\"name\": \"P\", \"info\": {}, \"qty\": 10}'))\n";
  }

  static std::string get(const std::string& path) {
    return http_exchange(am_default_port, http_get_request("/api/v3/json/other" + path)).body;
  }

  std::string stored(const std::string& sql) const {
    return sqlite_scalar(programdata / "progent-tx50a" / "sessions8.db", sql);
  }

  std::string log_text() const {
    std::string log;
    const fs::path logs = tmpdir / "progent-tx50a" / "logs";
    if (fs::is_directory(logs))
      for (const auto& entry : fs::directory_iterator(logs)) log += read_file(entry.path());
    return log;
  }

  device_server_run device_server{"S4"};
  pin_check_station_run station;
};

TEST_F(program_automatic_test, a_close_during_a_run_stops_it_as_a_user_stop_and_the_program_halts) {
  program_child program(root / "bin", "tx50a");
  ASSERT_TRUE(program.wait_for_output(program_ready_text, 120)) << program.output().out << program.output().err;
  ASSERT_EQ(get("/automatic/machine/start"), R"({"ack":true})");
  program.send_signal(SIGTERM);
  const process_result result = program.wait(120);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Machine halted."), std::string::npos);
  EXPECT_NE(log_text().find("\"info\" : \"User requested a stop\""), std::string::npos);
  EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), "1");
  EXPECT_EQ(stored("SELECT count(*) FROM session9 WHERE stop_at IS NOT NULL AND stop_at <> '';"), "1");
  EXPECT_EQ(stored("SELECT group_concat(event) FROM event WHERE \"from\" = 'brave';"), "session_start,session_stop");
}

TEST_F(program_automatic_test, the_travel_of_a_run_is_in_the_file_when_the_program_is_killed_after_it) {
  program_child program(root / "bin", "tx50a");
  ASSERT_TRUE(program.wait_for_output(program_ready_text, 120)) << program.output().out << program.output().err;
  // The head away from the zero position, to which the run's end takes the camera.
  const http_answer moved =
      http_exchange(am_default_port, http_post_form("/api/v3/json/action/head_xyto", {{"x", "100"}, {"y", "80"}}));
  ASSERT_NE(moved.status_line.find(" 200 "), std::string::npos) << moved.raw;
  ASSERT_EQ(get("/automatic/machine/cleanup"), R"({"ack":true})");
  ASSERT_EQ(get("/automatic/machine/release"), R"({"ack":true})");
  program.send_signal(SIGKILL);
  program.wait(60);
  const std::string travel = stored("SELECT value FROM running WHERE name = 'mileage_xy';");
  ASSERT_FALSE(travel.empty());
  EXPECT_GT(std::stod(travel), 0.0);
  EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), "2");
}

}  // namespace
