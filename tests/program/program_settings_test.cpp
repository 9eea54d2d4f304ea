// The whole program as a child process when its settings cannot be stored: a value set over the
// API while another connection holds the settings file's write lock is acknowledged, cannot reach
// the file, and makes the stop fail with a text that says so; the other databases still close. The
// same for the running values when the session database is locked at the stop.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "sqlite_faults.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <string>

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
};

TEST_F(program_settings_test, settings_that_cannot_be_stored_fail_the_stop) {
  program_child program(bin(), "tx50a");
  ASSERT_TRUE(program.wait_for_output(program_ready_text)) << program.output().err;

  write_lock_holder lock(work() / "settings50a.db");
  ASSERT_TRUE(lock.holds());
  const http_answer set = http_exchange(8081, http_post_form("/api/v3/json/option/machine_buzz", {{"value", "2"}}));
  EXPECT_EQ(set.body, R"({"ack":true})");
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

}  // namespace
