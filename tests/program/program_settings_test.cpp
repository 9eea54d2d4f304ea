// The whole program as a child process and what its settings file keeps: a value set over the API
// while another connection holds the settings file's write lock is answered as a failure, cannot
// reach the file, and makes the stop fail with a text that says so; the other databases still
// close. The same for the running values when the session database is locked at the stop. A value
// acknowledged by any door of the API is found again after a kill right after the answer, and a
// kill -9 in the middle of a load of changing sets loses none that was acknowledged before it.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "settings_fixture.h"
#include "sqlite_faults.h"
#include "store/settings_db.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class program_settings_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    set_env("logger_severity", "0");
    set_env("am_enable", "true");
  }

  fs::path bin() const { return root / "bin"; }
  fs::path work() const { return programdata / "progent-tx50a"; }

  // The answer to one request on a connection of its own, waiting longer than a plain exchange: a
  // set's answer waits for the file, which may wait for a lock.
  static http_answer answer_to(const std::string& request) {
    http_connection_client connection(8081);
    connection.send(request);
    return connection.receive(std::chrono::seconds(30));
  }

  // Sets from four connections until the program is killed, then checks what reached the file.
  void set_until_killed() {
    using clock = std::chrono::steady_clock;
    constexpr int first_value = 1000;
    constexpr int most_sets = 200000;
    const std::vector<std::string> options{"reelout_timing_high", "reelout_timing_wait", "reelout_timing_timeout",
                                           "vision_scenario_ng_corner_et"};
    program_child program(bin(), "tx50a");
    ASSERT_TRUE(program.wait_for_output(program_ready_text)) << program.output().err;

    struct acknowledged {
      int value;
      clock::time_point at;
    };
    std::vector<std::vector<acknowledged>> acknowledgements(options.size());
    std::atomic<bool> killed{false};
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < options.size(); ++i) {
      clients.emplace_back([&, i] {
        http_connection_client connection(8081);
        for (int value = first_value; value < first_value + most_sets && !killed; ++value) {
          connection.send(http_post_form("/api/v3/json/option/" + options[i], {{"value", std::to_string(value)}}));
          const http_answer answer = connection.receive(std::chrono::seconds(2));
          if (answer.body != R"({"ack":true})") return;
          acknowledgements[i].push_back({value, clock::now()});
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    program.send_signal(SIGKILL);
    const clock::time_point killed_at = clock::now();
    killed = true;
    for (auto& client : clients) client.join();
    EXPECT_EQ(program.wait(30).status, 128 + SIGKILL);

    const fs::path file = work() / "settings50a.db";
    for (std::size_t i = 0; i < options.size(); ++i) {
      SCOPED_TRACE(options[i]);
      std::vector<std::string> acknowledged_before;
      for (const auto& [value, at] : acknowledgements[i])
        if (at < killed_at) acknowledged_before.push_back(std::to_string(value));
      ASSERT_FALSE(acknowledged_before.empty()) << "no set was acknowledged";
      const sqlite_rows journal =
          sqlite_query(file, "SELECT value FROM history WHERE name = '" + options[i] +
                                 "' AND CAST(value AS INTEGER) >= " + std::to_string(first_value) + " ORDER BY rowid;");
      ASSERT_GE(journal.size(), acknowledged_before.size());
      for (std::size_t n = 0; n < acknowledged_before.size(); ++n)
        ASSERT_EQ(journal[n], std::vector<std::string>{acknowledged_before[n]}) << "set " << n;
      EXPECT_EQ(sqlite_query(file, "SELECT value FROM settings WHERE name = '" + options[i] + "';"),
                sqlite_rows{journal.back()});
    }
    const std::string journal_text =
        sqlite_scalar(file, "SELECT sum(length(name) + length(value) + length(ts)) FROM history;");
    EXPECT_LE(std::stoull(journal_text), settings_history_limit + settings_history_margin);
  }
};

TEST_F(program_settings_test, settings_that_cannot_be_stored_fail_the_stop) {
  program_child program(bin(), "tx50a");
  ASSERT_TRUE(program.wait_for_output(program_ready_text)) << program.output().err;

  write_lock_holder lock(work() / "settings50a.db");
  ASSERT_TRUE(lock.holds());
  const http_answer set = answer_to(http_post_form("/api/v3/json/option/machine_buzz", {{"value", "2"}}));
  EXPECT_EQ(set.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(set.body, R"({"code":2,"error":{"info":"database is locked [5]/[5]"}})");
  EXPECT_EQ(answer_to(http_get_request("/api/v3/json/option/machine_buzz")).body, R"({"value":"2"})");
  program.send_signal(SIGTERM);
  const process_result result = program.wait(120);
  const sqlite_rows stored_meanwhile = lock.query("SELECT count(*) FROM history WHERE name = 'machine_buzz';");
  lock.release();

  EXPECT_EQ(result.status, 255) << result.err;
  EXPECT_EQ(result.out.find("Machine halted."), std::string::npos) << result.out;
  const std::string text = "The settings file " + (work() / "settings50a.db").string() + " could not be written (";
  EXPECT_NE(result.err.find("Bot Exception: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("): 1 changed settings are not stored."), std::string::npos) << result.err;
  EXPECT_EQ(stored_meanwhile, sqlite_rows{{"0"}});
  // Closed databases leave no write-ahead log behind.
  EXPECT_TRUE(fs::exists(work() / "sessions8.db"));
  EXPECT_FALSE(fs::exists(work() / "sessions8.db-wal"));
  EXPECT_EQ(sqlite_scalar(work() / "settings50a.db", "PRAGMA integrity_check;"), "ok");
}

// An early step of the stop that fails keeps none of the later ones from running.
TEST_F(program_settings_test, running_values_that_cannot_be_stored_fail_the_stop_after_every_step) {
  set_env("am_enable", "false");
  program_child program(bin(), "tx50a");
  ASSERT_TRUE(program.wait_for_output(program_ready_text)) << program.output().err;
  write_lock_holder lock(work() / "sessions8.db");
  ASSERT_TRUE(lock.holds());
  program.send_signal(SIGTERM);
  const process_result result = program.wait(120);
  lock.release();

  EXPECT_EQ(result.status, 255) << result.err;
  EXPECT_EQ(result.out.find("Machine halted."), std::string::npos) << result.out;
  EXPECT_EQ(result.err.rfind("Bot Exception: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("database is locked"), std::string::npos) << result.err;
  std::string log;
  for (const auto& entry : fs::directory_iterator(tmpdir / "progent-tx50a" / "logs"))
    log += read_file(entry.path());
  std::size_t at = 0;
  for (const char* record : {"running_persist failed: ", "Exited from:vardex_shutdown", "~curl_global_cleanup",
                             "Exited from:zubal_uninit"}) {
    const std::size_t found = log.find(record, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record;
    at = found;
  }
  // Closed databases leave no write-ahead log behind (before anything here opens them again).
  EXPECT_FALSE(fs::exists(work() / "settings50a.db-wal"));
  EXPECT_FALSE(fs::exists(work() / "cv8.db-wal"));
  EXPECT_EQ(sqlite_scalar(work() / "settings50a.db", "PRAGMA integrity_check;"), "ok");
}

// Each door of the API that sets an option, and the program killed the moment its answer has come:
// the value is in the file, and the program started again answers it.
TEST_F(program_settings_test, a_value_acknowledged_by_any_door_is_kept_across_a_kill_right_after_the_answer) {
  struct door {
    const char* name;
    std::string request;
  };
  const auto json_setting = [](const std::string& path, int value) {
    return http_post_request("/api/v3/json/other" + path, "application/json",
                             R"({"io_tray_cols":")" + std::to_string(value) + R"("})");
  };
  const door doors[] = {
      {"the option's route", http_post_form("/api/v3/json/option/io_tray_cols", {{"value", "31"}})},
      {"/options_s", json_setting("/options_s", 32)},
      {"/options", json_setting("/options", 33)},
  };
  const std::string read = http_get_request("/api/v3/json/option/io_tray_cols");
  auto program = std::make_unique<program_child>(bin(), "tx50a");
  ASSERT_TRUE(program->wait_for_output(program_ready_text)) << program->output().err;
  EXPECT_EQ(answer_to(read).body, R"({"value":"10"})");
  int value = 30;
  for (const auto& d : doors) {
    SCOPED_TRACE(d.name);
    const std::string set = std::to_string(++value);
    const http_answer answer = answer_to(d.request);
    program->send_signal(SIGKILL);
    EXPECT_EQ(program->wait(30).status, 128 + SIGKILL);
    EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK") << answer.body;
    EXPECT_EQ(sqlite_scalar(work() / "settings50a.db",
                            "SELECT group_concat(DISTINCT value) FROM settings WHERE name GLOB 'io_tray_cols&*';"),
              set);

    program = std::make_unique<program_child>(bin(), "tx50a");
    ASSERT_TRUE(program->wait_for_output(program_ready_text)) << program->output().err;
    EXPECT_EQ(answer_to(read).body, R"({"value":")" + set + R"("})");
  }
  program->send_signal(SIGTERM);
  EXPECT_EQ(program->wait(120).status, 0) << program->output().err;
}

// Four connections, each setting its own option to ever new values as fast as the answers come,
// and the program killed in the middle: each value acknowledged before the kill is in the file's
// journal, in the order set, and each current row is the last of its journal. The same with a
// journal already at its bound, which the program prunes as the sets come; it stays near its
// bound.
TEST_F(program_settings_test, a_kill_loses_no_value_acknowledged_before_it) {
  struct journal_case {
    const char* journal;
    bool filled;
  };
  const journal_case cases[] = {{"an empty journal", false}, {"a journal at its bound", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journal);
    fs::remove_all(work());
    if (c.filled) {
      select_model("tx50a");
      db_settings_init();
      fill_settings_journal(journal_just_past_its_bound());
      db_settings_close();
    }
    set_until_killed();
    if (!c.filled) continue;
    EXPECT_LT(std::stoll(sqlite_scalar(work() / "settings50a.db",
                                       "SELECT count(*) FROM history WHERE name LIKE 'filler.%';")),
              journal_just_past_its_bound().rows)
        << "the journal was pruned during the sets";
  }
}

}  // namespace
