// The run-control routes of the "other" family over HTTP and WebSocket on the simulated machine:
// start, stop, cleanup, reset and release of the automatic run, what each answers, what the run
// then leaves in sessions8.db and on the broadcast, and the release that answers once the job has
// ended while the server serves on.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "sim_machine.h"
#include "sqlite_file.h"

#include "base/json_utils.h"
#include "base/paths.h"
#include "base/signals.h"
#include "base/sqlite_utils.h"
#include "machine/zu_registry.h"
#include "motion/zu_motion.h"
#include "records/job.h"
#include "records/project.h"
#include "run/bnw.h"
#include "store/db_s.h"

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* started = R"({"ack":true})";
constexpr const char* refused = R"({"ack":false})";

class run_routes_test : public sim_machine_test {
protected:
  sim_machine& start_machine() {
    sim_machine_setup setup;
    setup.serve_api = true;
    sim_machine& sim = boot(setup);
    set_machine_safe(true);
    EXPECT_TRUE(bnw::bnw_reset());
    return sim;
  }

  static void make_records() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Json::Value record;
    record["name"] = name;
    record["info"] = Json::objectValue;
    record["qty"] = 10;
    job_new(record);
    project_new(record);
  }

  std::string get(const std::string& path) const {
    const http_answer answer = http_exchange(machine->api_port(), http_get_request("/api/v3/json/other" + path));
    EXPECT_NE(answer.status_line.find(" 200 "), std::string::npos) << path << ": " << answer.raw;
    return answer.body;
  }

  static std::string stored(const std::string& sql) { return sqlite_scalar(path_work() / "sessions8.db", sql); }

  // The next broadcast that has an "action", or nothing within the bound.
  static std::optional<Json::Value> next_broadcast(ws_client& listener, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      const auto message = listener.receive(left);
      if (!message) return std::nullopt;
      const Json::Value value = string_to_json(message->text);
      if (value.isObject() && value.isMember("action")) return value;
    }
  }

  // Its "action".
  static std::optional<std::string> next_action(ws_client& listener, std::chrono::milliseconds bound) {
    const std::optional<Json::Value> broadcast = next_broadcast(listener, bound);
    if (!broadcast) return std::nullopt;
    return (*broadcast)["action"].asString();
  }
};

// A client that waits for the run's end learns of a start refused before the run began, and why,
// as the exception journal keeps it; no session is made and no "brave_start" goes out.
TEST_F(run_routes_test, a_start_refused_before_its_run_began_is_started_and_broadcasts_its_stop_with_the_refusal) {
  sim_machine& sim = start_machine();
  const struct {
    const char* name;
    std::function<void()> prepare;
    const char* code;
    const char* info;  // none: the database's own text
  } refusals[] = {
      {"no job", [] {}, "1", "No job."},
      {"no project",
       [] {
         Json::Value job;
         job["name"] = "alone";
         job["info"] = Json::objectValue;
         job["qty"] = 1;
         job_new(job);
       },
       "1", "No project."},
      {"no session",
       [] {
         make_records();
         sqlite_exec(db_s_handle(), "CREATE TRIGGER refuse BEFORE INSERT ON session9 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
       },
       "2", nullptr},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    refusal.prepare();
    ws_client listener(sim.api_port());
    EXPECT_EQ(get("/automatic/machine/start"), started);
    const std::optional<Json::Value> stop = next_broadcast(listener, std::chrono::seconds(20));
    ASSERT_TRUE(stop);
    EXPECT_EQ(get("/automatic/machine/release"), started);
    const sqlite_rows journal =
        sqlite_query(path_work() / "sessions8.db", "SELECT code, info FROM exception ORDER BY rowid DESC LIMIT 1;");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0][0], refusal.code);
    if (refusal.info) {
      EXPECT_EQ(string_to_json(journal[0][1])["info"].asString(), refusal.info);
    }
    Json::Value expected;
    expected["action"] = "brave_stop";
    expected["code"] = std::stoi(journal[0][0]);
    expected["error"] = string_to_json(journal[0][1]);
    EXPECT_EQ(*stop, expected) << json_to_string(*stop);
    EXPECT_EQ(stored("SELECT count(*) FROM session9;"), "0");
    EXPECT_EQ(next_action(listener, std::chrono::milliseconds(300)), std::nullopt);
  }
  EXPECT_EQ(sim.log_count("\"info\" : \"No job.\""), 1u);
}

// A hook armed before "brave_start" that fails with a standard exception instead of the program's
// own: the client still learns that the run is over, and why, as a generic end.
TEST_F(run_routes_test, a_hook_that_throws_a_standard_exception_before_brave_start_still_broadcasts_the_stop) {
  sim_machine& sim = start_machine();
  make_records();
  const boost::signals2::scoped_connection failing(
      sig_brave_start.connect([] { throw std::runtime_error("the hook failed."); }));
  ws_client listener(sim.api_port());
  EXPECT_EQ(get("/automatic/machine/start"), started);
  const std::optional<Json::Value> stop = next_broadcast(listener, std::chrono::seconds(20));
  ASSERT_TRUE(stop);
  EXPECT_EQ(get("/automatic/machine/release"), started);
  EXPECT_EQ(json_to_string(*stop), R"({"action":"brave_stop","code":1,"error":{"info":"the hook failed."}})");
  EXPECT_EQ(stored("SELECT count(*) FROM session9;"), "0");
  EXPECT_EQ(next_action(listener, std::chrono::milliseconds(300)), std::nullopt);
}

TEST_F(run_routes_test, while_a_job_runs_start_cleanup_and_reset_are_refused_and_stop_says_it_ran) {
  start_machine();
  EXPECT_EQ(get("/automatic/machine/stop"), "false");
  EXPECT_EQ(get("/automatic/machine/reset"), started);
  {
    const held_job busy;
    bnw::bnw_semaphore = bnw::BNW_STOP;
    EXPECT_EQ(get("/automatic/machine/start"), refused);
    EXPECT_EQ(get("/automatic/machine/cleanup"), refused);
    EXPECT_EQ(get("/automatic/machine/reset"), refused);
    EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_STOP);
    EXPECT_EQ(get("/automatic/machine/stop"), "true");
    EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_PAUSE);
  }
}

TEST_F(run_routes_test, a_cleanup_broadcasts_its_start_after_the_session_row_and_its_stop_at_the_end) {
  sim_machine& sim = start_machine();
  make_records();
  ws_client listener(sim.api_port());
  EXPECT_EQ(get("/automatic/machine/cleanup"), started);
  EXPECT_EQ(next_action(listener, std::chrono::seconds(20)), "brave_start");
  EXPECT_EQ(stored("SELECT count(*) FROM session9;"), "1");
  EXPECT_EQ(next_action(listener, std::chrono::seconds(20)), "brave_stop");
  EXPECT_EQ(get("/automatic/machine/release"), started);
  EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), "2");
  EXPECT_EQ(stored("SELECT group_concat(event) FROM event WHERE type = 'session' AND \"from\" = 'brave';"),
            "session_start,session_stop");
  EXPECT_GE(sim.log_count("User requested a cleanup, and no ic inside devices."), 1u);
}

TEST_F(run_routes_test, a_release_answers_once_the_run_has_ended_while_other_requests_are_served) {
  sim_machine& sim = start_machine();
  make_records();
  EXPECT_EQ(get("/automatic/machine/start"), started);
  http_connection_client waiting(sim.api_port());
  waiting.send(http_get_request("/api/v3/json/other/automatic/machine/release"));
  // The run goes on until it is asked to stop: no answer yet, and the server answers others.
  EXPECT_THROW(waiting.receive(std::chrono::milliseconds(500)), std::runtime_error);
  EXPECT_EQ(get("/automatic/machine/start"), refused);
  EXPECT_EQ(get("/automatic/machine/stop"), "true");
  const http_answer released = waiting.receive(std::chrono::seconds(20));
  EXPECT_EQ(released.body, started);
  EXPECT_FALSE(zubal_busy_p());
  EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), "1");
  // The connection serves its next request.
  waiting.send(http_get_request("/api/v3/json/other/automatic/machine/stop"));
  EXPECT_EQ(waiting.receive().body, "false");
}

TEST_F(run_routes_test, a_release_whose_client_has_gone_is_dropped_and_the_server_serves_on) {
  sim_machine& sim = start_machine();
  make_records();
  EXPECT_EQ(get("/automatic/machine/start"), started);
  {
    http_connection_client leaving(sim.api_port());
    leaving.send(http_get_request("/api/v3/json/other/automatic/machine/release"));
    EXPECT_THROW(leaving.receive(std::chrono::milliseconds(300)), std::runtime_error);
  }
  // Two more wait meanwhile; both are answered.
  http_connection_client first(sim.api_port());
  http_connection_client second(sim.api_port());
  first.send(http_get_request("/api/v3/json/other/automatic/machine/release"));
  second.send(http_get_request("/api/v3/json/other/automatic/machine/release"));
  EXPECT_EQ(get("/automatic/machine/stop"), "true");
  EXPECT_EQ(first.receive(std::chrono::seconds(20)).body, started);
  EXPECT_EQ(second.receive(std::chrono::seconds(20)).body, started);
  EXPECT_EQ(get("/automatic/machine/release"), started);
  EXPECT_EQ(sim.log_count("left without answer"), 0u);
}

TEST_F(run_routes_test, the_route_list_names_the_five_run_routes_for_get) {
  start_machine();
  const Json::Value routes = string_to_json(get("/list/all/apis"));
  std::vector<std::string> run_routes;
  for (const auto& route : routes) {
    const std::string url = route["url"].asString();
    if (url.rfind("/api/v3/json/other/automatic/machine/", 0) == 0 && route["method"] == "GET")
      run_routes.push_back(url.substr(url.rfind('/') + 1));
  }
  EXPECT_EQ(run_routes, (std::vector<std::string>{"cleanup", "release", "reset", "start", "stop"}));
}

}  // namespace
