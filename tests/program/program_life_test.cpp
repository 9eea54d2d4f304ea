// The real program as a child process: start, machine initialisation, close by signal, halt, and
// the start-up failures, each in a temporary home, work directory and TMPDIR.
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "log_capture.h"
#include "sqlite_faults.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Runs the built program as a child process and judges it from outside, by its exit status, its
// captured output, its log files and the databases it leaves behind. A test first sets variables
// or plants files, since the child takes both in as it starts, and only then runs it. A start that
// should succeed needs a signal to end, so it goes through start_and_close or a program_child; a
// start that should fail goes through run_program and ends by itself. Order in the log is checked
// by searching for each record from the place where the one before it was found.
class program_life_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    // This has to precede the start of a child, because a process receives its environment when it
    // is created.
    set_env("logger_severity", "0");
  }

  fs::path bin() const { return root / "bin"; }
  fs::path work() const { return programdata / "progent-tx50a"; }
  fs::path output() const { return tmpdir / "progent-tx50a"; }

  process_result start_and_close(int signal = SIGTERM) { return run_program_and_close(bin(), "tx50a", signal); }

  // Joins the contents of all files in the log directory, or returns an empty text while there is
  // no such directory. The iterator promises no order among files, so a check of the order of
  // records only means something for records that share one file.
  std::string log_text() const {
    std::string text;
    if (!fs::exists(output() / "logs")) return text;
    for (const auto& entry : fs::directory_iterator(output() / "logs")) text += read_file(entry.path());
    return text;
  }

  // Returns the first column of each row as text, so a query that needs more columns has to join
  // them in SQL. The file is opened read-only, so a missing database is not created by the check:
  // it yields an empty list, which differs from what the tests expect.
  static std::vector<std::string> column_texts(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> texts;
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      // The statement lives in this inner block so that it is gone before the close below; SQLite
      // refuses to close a connection that still has an unfinalized statement.
      sqlite_statement select(db, sql);
      while (select.step()) texts.push_back(select.column_text(0));
    }
    // This runs after a failed open too, because SQLite usually hands out a handle even then and
    // it must be released. Closing a null handle does nothing.
    sqlite3_close(db);
    return texts;
  }

  // A copy as an earlier run of the program left it: the running values' table as it makes it, so
  // that the stop can store them there.
  static void make_valid_session_copy(const fs::path& file) {
    // The ASSERT_ macros leave through a plain return, which is why this helper returns void. A
    // failure here is recorded and ends the helper, not the test that called it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    // The row 'from.copy' is a marker: a test that finds it later knows that the database came
    // from this copy and was not made anew.
    ASSERT_TRUE(sqlite_exec(db, "CREATE TABLE running (name TEXT UNIQUE, value TEXT, "
                                "ts DATETIME DEFAULT (datetime('now'))); "
                                "INSERT INTO running (name, value) VALUES ('from.copy', 'yes');"));
    sqlite3_close(db);
  }
};

TEST_F(program_life_test, a_fresh_start_creates_its_files_and_sigterm_halts_it_in_order) {
  const process_result result = start_and_close(SIGTERM);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Machine halted.\n"), std::string::npos) << result.out;

  EXPECT_TRUE(fs::exists(work() / "machine50a.yaml"));
  EXPECT_TRUE(fs::exists(work() / "settings50a.db"));
  // Sorting by name makes the comparison independent of the order in which the tables were
  // created. The list is exact, so adding a table to the program means adding it here.
  const auto tables = column_texts(work() / "sessions8.db", "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;");
  EXPECT_EQ(tables, (std::vector<std::string>{"counter_daily", "counter_hourly", "counter_monthly", "counter_shiftly",
                                               "counter_weekly", "counter_yearly", "embed_marking_info",
                                               "embed_waiting_info", "event", "exception", "io", "job9", "parcel",
                                               "project9", "property", "running", "session9"}));
  // Name and type are joined because column_texts reads one column. The rows come in the order of
  // the table's columns, so this fixes their order as well as their types.
  EXPECT_EQ(column_texts(work() / "sessions8.db", "SELECT name || ' ' || type FROM pragma_table_info('event');"),
            (std::vector<std::string>{"event TEXT", "type TEXT", "when DATETIME", "from TEXT", "info TEXT",
                                      "environment TEXT", "ts DATETIME"}));

  // The boot, the initialisation and the stop leave their records in this order.
  const std::string log = log_text();
  // Each entry is a piece of text to be found, not a whole line, and other records may stand
  // between two entries. Only the relative order counts, so a step moved in the program's start or
  // stop has to be moved here too.
  const char* const records[] = {
      "KORVANE ELECTRONICS\nModel: progent-tx50a\n",
      "paths setup: \npath_work:",
      "Please append the following lines to yaml file keeping format intact.\n",
      "Entered into:zubal_init",
      "Entered into:vardex_bootstrap",
      "Entered into:comizoa_init",
      "Entered into:FakeLoad",
      "using session/sqlite db: ",
      "Entered into:BNW_EXCEPTION_LAST",
      "Entered into:motion_init",
      "setting up axis 0.",
      "setting up axis 7.",
      "_cmmAdvGetNumAvailAxes(0), _cmmAdvGetNumDefinedAxes(0).",
      "Exited from:motion_init",
      "Entered into:start_machine_safe_update",
      "Entered into:marker_init",
      "Entered into:vardex_init",
      "Calling Create()",
      "Calling Conf_Load()",
      "Calling Open()",
      "Entered into:vardex_ready",
      "Exited from:zubal_init",
      "Entered into:zubal_probe_home",
      "Entered into:zubal_uninit",
      "~bnw_release",
      "~vardex_uninit",
      "releasing avatar.",
      "ending avatar.",
      "destroying avatar.",
      "\nsite_status;\n\nsite_info;\n\nsite_run;\n\nsite_ready;\n\nsite_ready_to_run;\n",
      "~vardex_shutdown",
      "Entered into:vardex_shutdown",
      "releasing vision proc queue",
      "~curl_global_cleanup",
      "Exited from:zubal_uninit",
  };
  // The search for a record begins where the previous one was found: after a match at offset 120,
  // an occurrence of the next record at 90 does not count. The position is the start of the match,
  // not its end, so listing the same text twice in a row would not demand two occurrences.
  std::size_t at = 0;
  for (const char* record : records) {
    const std::size_t found = log.find(record, at);
    // An assertion that ends the test is needed here, because carrying npos on as the next
    // starting position would make the records after it look missing as well.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record;
    at = found;
  }
  EXPECT_EQ(log.find("~zubal_stop_addon"), std::string::npos);
}

TEST_F(program_life_test, sigint_closes_too_and_perform_csv_is_removed_at_the_start) {
  // An output stream does not create directories, so the program's output directory has to exist
  // before the file is planted.
  fs::create_directories(output());
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // written and closed before the child starts.
  std::ofstream(output().string() + "/perform.csv") << "a;b\n1;2\n";
  const process_result result = start_and_close(SIGINT);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Machine halted."), std::string::npos);
  EXPECT_FALSE(fs::exists(output() / "perform.csv"));
}

TEST_F(program_life_test, a_damaged_session_database_is_restored_and_the_restart_is_good) {
  fs::create_directories(work());
  // An SQLite database begins with a fixed header text, so 2048 times 'z' is refused as not being
  // a database at all, unlike the damage inside an otherwise real file in the next test.
  std::ofstream(work().string() + "/sessions8.db") << std::string(2048, 'z');
  make_valid_session_copy(work() / "sessions8.db.0");

  // No signal is sent: the program has to end by itself after restoring the copy, and the work
  // only goes on with the second start below.
  const process_result failed = run_program(bin(), "tx50a");
  EXPECT_EQ(failed.status, 255);
  EXPECT_NE(failed.err.find("Bot exception caught"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("DB/Session is restored.\nPlease restart this application."), std::string::npos)
      << failed.err;
  EXPECT_EQ(failed.out.find("Machine halted."), std::string::npos);
  // The restore uses the copy up, so the same copy cannot be restored a second time.
  EXPECT_FALSE(fs::exists(work() / "sessions8.db.0"));

  const process_result restarted = start_and_close();
  EXPECT_EQ(restarted.status, 0) << restarted.err;
  // A freshly made database would lack this row, so finding it shows that the restart went on with
  // the restored data.
  EXPECT_EQ(column_texts(work() / "sessions8.db", "SELECT value FROM running WHERE name = 'from.copy';"),
            std::vector<std::string>{"yes"});
}

TEST_F(program_life_test, damaged_middle_pages_of_each_database_end_the_start_and_the_next_start_is_good) {
  // The databases to be damaged have to be real ones, so a complete run creates them first.
  const process_result first = start_and_close();
  ASSERT_EQ(first.status, 0) << first.err;
  // There is no copy to restore from here, so the message says that the default is used. The first
  // two files share one text, while cv8.db is reported as the CV database.
  const std::pair<const char*, const char*> databases[] = {
      {"settings50a.db", "DB/Session is Not restored. Using default.\nPlease restart this application."},
      {"sessions8.db", "DB/Session is Not restored. Using default.\nPlease restart this application."},
      {"cv8.db", "DB/CV is Not restored. Using default.\nPlease restart this application."},
  };
  for (const auto& [file, message] : databases) {
    // One file is damaged at a time, so the message and the backup can only be due to that file.
    // The other two are sound, either untouched or made good by an earlier turn.
    damage_middle_page(work() / file);
    const process_result failed = run_program(bin(), "tx50a");
    EXPECT_EQ(failed.status, 255) << file;
    EXPECT_NE(failed.err.find(message), std::string::npos) << file << ": " << failed.err;
    EXPECT_EQ(failed.out.find("is ready"), std::string::npos) << file;
    // The damaged file is kept under its own name in a directory named after the UTC date.
    EXPECT_TRUE(fs::exists(work() / "backups" / utc_date_string() / file)) << file;

    const process_result restarted = start_and_close();
    EXPECT_EQ(restarted.status, 0) << file << ": " << restarted.err;
    // SQLite answers this check with the single row "ok" for a sound database and with
    // descriptions of the problems otherwise. The file also has to be sound for the next turn,
    // which expects trouble from another one.
    EXPECT_EQ(column_texts(work() / file, "PRAGMA integrity_check;"), std::vector<std::string>{"ok"}) << file;
  }
}

TEST_F(program_life_test, perform_csv_that_cannot_be_removed_ends_the_initialisation) {
  // A directory stands where the file is expected, and the entry inside it matters: an empty
  // directory could be removed by an ordinary remove call, one with contents cannot.
  fs::create_directories(output() / "perform.csv" / "held");
  const process_result result = run_program(bin(), "tx50a");
  EXPECT_EQ(result.status, 255);
  EXPECT_NE(result.err.find("C++ Exception caught, line: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("perform.csv"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("is ready"), std::string::npos);
}

TEST_F(program_life_test, a_failed_boot_is_reported_on_stderr_with_status_255) {
  fs::create_directories(work());
  // The bracket is never closed, which makes the file a YAML syntax error and not merely a setting
  // with an odd value.
  std::ofstream(work().string() + "/machine50a.yaml") << "logger_severity: [1, 2\n";
  const process_result result = run_program(bin(), "tx50a");
  EXPECT_EQ(result.status, 255);
  // Searching backwards from position 0 can only match at the very beginning, so this requires the
  // error output to start with the text.
  EXPECT_EQ(result.err.rfind("Bot Exception: ", 0), 0u) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST_F(program_life_test, a_machine_with_the_card_needs_the_cards_library) {
  set_env("comizoa_mounted", "card");
  const process_result result = run_program(bin(), "tx50a");
  EXPECT_EQ(result.status, 255);
  // The expected text stops at the bracket, so the test does not depend on the error code that
  // follows.
  EXPECT_NE(result.err.find("CmmSDK.DLL is not found! code("), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("is ready"), std::string::npos);
}

TEST_F(program_life_test, a_machine_with_a_camera_on_usb_needs_the_camera_library_of_its_model) {
  set_env("camera_carried_mounted", "usb");
  const std::pair<const char*, const char*> models[] = {{"tx50a", "GxIAPI.DLL is not found! code("},
                                                        {"tx20", "HVDAILT.DLL is not found! code("}};
  // The same setting is used for both models, so the differing library names show that the model
  // decides which one is loaded.
  for (const auto& [model, text] : models) {
    const process_result result = run_program(bin(), model);
    EXPECT_EQ(result.status, 255) << model;
    EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("is ready"), std::string::npos) << model;
  }
}

TEST_F(program_life_test, the_machine_starts_and_stops_with_its_cameras_on_the_galaxy_library) {
  SKIP_UNLESS_THE_PROGRAM_IS_THIS_BUILDS();
  // The dynamic loader reads this variable when a process starts, so it takes effect in the child
  // and not in the running test.
  set_env("LD_LIBRARY_PATH", ZUBAL_TEST_CAMERA_LIBRARY_DIR);
  set_env("GXSIM_CAMERAS", "F1,C1");
  set_env("camera_carried_mounted", "usb");
  set_env("camera_fixed_mounted", "usb");
  // Only the carried camera is named by its serial number, and the log must then give F1 as the
  // fixed one. F1 comes first in the list above, so simply taking the first camera as the carried
  // one would fail the check.
  set_env("camera_carried_sn", "C1");
  const process_result result = start_and_close(SIGTERM);
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string log = log_text();
  std::size_t at = 0;
  for (const char* record : {"Entered into:mer::mer_init", "init mercurius.", "Entered into:mer::probe_cameras",
                             "found 2 usb30 cameras", "carried_camera_sn: C1", "fixed_camera_sn: F1",
                             "Entered into:vardex_shutdown", "Entered into:mer::mer_uninit"}) {
    const std::size_t found = log.find(record, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record;
    at = found;
  }
}

// Homing at start makes the machine safe, so the once-a-second re-check runs: its first tick is
// logged about a second after the homing, and every tenth after it.
TEST_F(program_life_test, the_simulated_machine_homes_at_start_and_its_recheck_runs_until_the_close) {
  // The child is held directly because the log has to be read while the program is still running,
  // before any signal is sent.
  program_child child(bin(), "tx50a");
  ASSERT_TRUE(child.wait_for_output(program_ready_text));
  // Rereads the log every 100 ms until the text appears, and gives up after 40 seconds. Each call
  // gets its own deadline: count 10 comes about ten seconds after count 0, which leaves roughly 30
  // seconds to spare on a slow machine.
  const auto logged = [&](const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (log_text().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  };
  EXPECT_TRUE(logged("machine_safe_update count: 0"));
  EXPECT_TRUE(logged("machine_safe_update count: 10"));
  child.send_signal(SIGTERM);
  const process_result result = child.wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Machine halted.\n"), std::string::npos) << result.out;
  // The log is read again after the child has ended, so that it includes the records of the
  // shutdown.
  const std::string log = log_text();
  std::size_t at = 0;
  for (const char* record : {"Entered into:zubal_probe_home", "Probing z", "Probing xy",
                             "axis counter after reset.", "Entered into:start_machine_safe_update",
                             "machine_safe_update count: 0", "Entered into:vardex_shutdown"}) {
    const std::size_t found = log.find(record, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record;
    at = found;
  }
  EXPECT_EQ(log.find("machine is not safe."), std::string::npos);
  EXPECT_EQ(occurrences(log, "Entered into:zubal_probe_home"), 1u) << "the start's one raise homes once";
  // The travel counters reach the running values that the shutdown persists.
  EXPECT_EQ(column_texts(work() / "sessions8.db",
                         "SELECT name FROM running WHERE name LIKE 'mileage_%' OR name LIKE 'times_%' ORDER BY name;"),
            (std::vector<std::string>{"mileage_x", "mileage_xy", "mileage_y", "mileage_z", "times_xy", "times_z"}));
}

TEST_F(program_life_test, the_machine_starts_and_stops_on_the_cards_library) {
  SKIP_UNLESS_THE_PROGRAM_IS_THIS_BUILDS();
  set_env("comizoa_mounted", "card");
  set_env("LD_LIBRARY_PATH", ZUBAL_TEST_CARD_LIBRARY_DIR);
  // The library's card starts with every input off: there is no door or air sensor to watch, and
  // the homing at start would refuse an open door.
  set_env("machine_door_ensure", "false");
  set_env("machine_air_ensure", "false");
  // Nor nozzle cylinders: the homing refuses nozzles that are not up, so theirs (tx50a's inputs
  // 12 to 15) report up.
  set_env("cmmsim_inputs_on", "12,13,14,15");
  const process_result result = start_and_close(SIGTERM);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Machine halted.\n"), std::string::npos) << result.out;
  const std::string log = log_text();
  std::size_t at = 0;
  for (const char* record : {"Entered into:RealLoad", "Entered into:motion_init", "Exited from:motion_init",
                             "Entered into:zubal_probe_home", "Probing xy", "Entered into:vardex_shutdown"}) {
    const std::size_t found = log.find(record, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record;
    at = found;
  }
  // The default start logs FakeLoad, as the first test expects, so its absence together with
  // RealLoad above shows that the library was used and not the simulation.
  EXPECT_EQ(log.find("Entered into:FakeLoad"), std::string::npos);
}

}  // namespace
