// The PLC link of the model as the whole program starts and stops it, with the simulated PLC at the
// far end of a pseudo-terminal pair.
#include "base/sqlite_utils.h"
#include "plc_sim.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Starts the whole program against a simulated PLC on a pseudo-terminal and checks the life of the
// link: opened at the start, closed at the stop, refused when the port is missing, and lost while
// running. The port's path is known only once a simulator exists, so a test creates the simulator
// first, passes the path on through the environment and then starts the child. The results are
// read from the exit status, the error output, the model's own log directory and the saved
// database.
class program_plc_test : public temp_env_test {
protected:
  fs::path bin() const { return root / "bin"; }

  // Expects the full directory name, such as "progent-tx30", and not the bare model name. Without
  // a log directory the result is empty, so it can be polled before the first record is written.
  std::string log_of(const std::string& model) const {
    std::string all;
    const fs::path logs = tmpdir / model / "logs";
    if (fs::is_directory(logs))
      for (const auto& entry : fs::directory_iterator(logs)) all += read_file(entry.path());
    return all;
  }
};

}  // namespace

TEST_F(program_plc_test, the_bootstrap_opens_the_plc_of_the_model_and_the_shutdown_closes_it) {
  // The two models speak different protocols to the PLC and log different texts for opening and
  // closing it, so each case carries its own.
  const struct {
    const char* name;
    plc_simulator::protocol protocol;
    const char* opened;
    const char* closed;
  } cases[] = {
      {"tx30", plc_simulator::protocol::one_byte, "Creating fp0r", "Destroying fp0r"},
      {"tx50a", plc_simulator::protocol::mewtocol, "start fp0r plc!", "end fp0r plc!"},
  };
  set_env("logger_severity", "0");
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // A new simulator for each turn, declared before the run so that the far end stays open until
    // the child has ended. Its path may change from turn to turn, hence the port is set again
    // inside the loop.
    plc_simulator plc(each.protocol);
    set_env("fp0r_mounted", "real");
    set_env("fp0r_port", plc.slave_path().c_str());
    const process_result run = run_program_and_close(bin(), each.name);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string log = log_of(std::string("progent-") + each.name);
    EXPECT_NE(log.find("open: " + plc.slave_path() + "@9600"), std::string::npos);
    EXPECT_NE(log.find(each.opened), std::string::npos);
    EXPECT_NE(log.find(each.closed), std::string::npos);
    EXPECT_EQ(run.err.find("fp0r"), std::string::npos) << run.err;
  }
}

TEST_F(program_plc_test, a_tx30_whose_plc_port_does_not_open_does_not_start) {
  set_env("fp0r_mounted", "real");
  // Nothing creates this path inside the test's own temporary directory, so opening the port is
  // bound to fail.
  const std::string port = (root / "no-such-tty").string();
  set_env("fp0r_port", port.c_str());
  const process_result run = run_program(bin(), "tx30");
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.err.find("Failed to open PLC/fp0r at port: " + port), std::string::npos) << run.err;
}

// The PLC gone while the program runs (its simulator ended, a cable pulled): one warning, and the
// close still runs every step of the stop, with the travel and the running values saved and the
// databases closed.
TEST_F(program_plc_test, a_tx30_whose_plc_went_away_warns_once_and_stops_in_order) {
  set_env("logger_severity", "0");
  // Declared before the child, and so destroyed after it: the link ends where the test hangs up
  // and not through the order of cleanup.
  plc_simulator plc(plc_simulator::protocol::one_byte);
  set_env("fp0r_mounted", "real");
  set_env("fp0r_port", plc.slave_path().c_str());
  program_child program(bin(), "tx30");
  // Hanging up before the program is ready would test a failing start instead of a link lost in
  // operation.
  ASSERT_TRUE(program.wait_for_output(program_ready_text)) << program.output().err;
  plc.hang_up();
  const std::string lost = "PLC link lost at port: " + plc.slave_path();
  // The loss has to be in the log before the signal is sent; otherwise the shutdown itself might
  // be the first to notice it.
  ASSERT_TRUE(eventually([&] { return log_of("progent-tx30").find(lost) != std::string::npos; }));
  program.send_signal(SIGTERM);
  const process_result result = program.wait(60);

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Machine halted.\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
  const std::string log = log_of("progent-tx30");
  std::size_t at = 0;
  for (const char* record : {"Entered into:vardex_shutdown", "Entered into:fp0r_destroy_for_tx30", "stop fp0r",
                             "is released", "Destroying fp0r", "releasing vision proc queue",
                             "running persistance used: ", "Exited from:vardex_shutdown", "~curl_global_cleanup", "Exited from:zubal_uninit"}) {
    const std::size_t found = log.find(record, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record;
    at = found;
  }
  const std::size_t failed = log.find(" failed: ");
  // On a failure this shows up to 400 characters from the start of the line concerned: with a line
  // break at 99 the excerpt begins at 100. If no line break precedes it, npos plus one wraps to 0
  // and the excerpt begins with the log.
  EXPECT_EQ(failed, std::string::npos) << log.substr(log.rfind('\n', failed) + 1, 400);
  std::size_t warnings = 0;
  // Each search starts one character past the previous match, so every occurrence is counted once
  // and the loop ends at npos.
  for (std::size_t found = log.find(lost); found != std::string::npos; found = log.find(lost, found + 1)) ++warnings;
  EXPECT_EQ(warnings, 1u);

  const fs::path work = programdata / "progent-tx30";
  // SQLite removes the write-ahead file when the last connection closes cleanly, so a file left
  // here would mean a database was not closed.
  EXPECT_FALSE(fs::exists(work / "sessions8.db-wal"));
  sqlite3* db = nullptr;
  std::vector<std::string> travel;
  if (sqlite3_open_v2((work / "sessions8.db").string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite_statement select(db, "SELECT name FROM running WHERE name LIKE 'mileage_%' ORDER BY name;");
    while (select.step()) travel.push_back(select.column_text(0));
  }
  sqlite3_close(db);
  EXPECT_EQ(travel, (std::vector<std::string>{"mileage_x", "mileage_xy", "mileage_y", "mileage_z"}));
}
