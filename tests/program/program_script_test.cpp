// The program's start-up script: "machine<short key>_init.lua" of the directory the program is
// started in, run at the end of the machine initialisation, and stopped by the program's close.
#include "test_env.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>

#include <csignal>

namespace fs = boost::filesystem;

using ::testing::HasSubstr;

namespace {

// Plants a Lua script in the directory the child is started in and follows what it does to the
// start: it runs and the program becomes ready, it fails and the start ends, or a signal arrives
// while it is still running. The child inherits the current directory, so SetUp enters a directory
// of its own before any script is written. Tests that run the program repeatedly delete the logs
// before each run, so that their searches see that run alone.
class program_script_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    set_env("logger_severity", "0");
    enter_directory(root / "started_in");
  }

  fs::path bin() const { return root / "bin"; }

  std::string log_text() const {
    const fs::path logs = tmpdir / "progent-tx50a" / "logs";
    std::string text;
    if (!fs::exists(logs)) return text;
    for (const auto& entry : fs::directory_iterator(logs)) text += read_file(entry.path());
    return text;
  }
};

TEST_F(program_script_test, the_start_up_script_of_the_current_directory_runs_when_it_exists) {
  // The turn with the script comes first, so the second turn has to remove the file that the first
  // one left.
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "with the script" : "without the script");
    if (present) fs::ofstream("machine50a_init.lua") << "logi('start-up script ' .. JSON.encode({ran = true}))\n";
    else fs::remove("machine50a_init.lua");
    fs::remove_all(tmpdir / "progent-tx50a" / "logs");
    const process_result result = run_program_and_close(bin(), "tx50a", SIGTERM);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string log = log_text();
    // Comparing the result of the search with the flag covers both turns: the record must be there
    // with the script and must not be there without it.
    EXPECT_EQ(log.find("Loading machine50a_init.lua\n") != std::string::npos, present);
    EXPECT_EQ(log.find("start-up script {\"ran\":true}") != std::string::npos, present);
    if (!present) {
      // The shorter text also rules out that a script under some other name was loaded instead.
      EXPECT_EQ(log.find("Loading "), std::string::npos);
    }
  }
}

TEST_F(program_script_test, a_lua_error_in_the_start_up_script_ends_the_start) {
  fs::ofstream("machine50a_init.lua") << "logi('before')\nerror('the script refuses')\n";
  const process_result result = run_program(bin(), "tx50a");
  EXPECT_EQ(result.status, 255);
  EXPECT_THAT(result.err, HasSubstr("lua: error: machine50a_init.lua:2: the script refuses"));
  EXPECT_EQ(result.out.find(program_ready_text), std::string::npos);
  EXPECT_EQ(log_text().find("Entered into:vardex_ready"), std::string::npos);
}

// A close during the start-up script stops it wherever it is and the program halts in order,
// never saying that it is ready.
TEST_F(program_script_test, a_close_stops_the_start_up_script_and_the_program_halts_in_order) {
  // The cases catch the script at different points. The first loop calls nothing, so the stop has
  // to break into running Lua code; the second spends its time in repeated short sleeps. The third
  // is in one very long sleep that returns on the close, and as nothing follows it the script ends
  // by itself without the stop message.
  const struct {
    const char* body;
    int signal;
    bool stopped;  // whether the script ends by the stop or by itself once its sleep returns
  } cases[] = {
      {"while true do end", SIGTERM, true},
      {"while true do sleep(100) end", SIGINT, true},
      {"sleep(1e9)", SIGTERM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fs::remove_all(tmpdir / "progent-tx50a" / "logs");
    // The print comes before the body and tells the test that the script has begun; the endless
    // bodies would never reach a print placed after them.
    fs::ofstream("machine50a_init.lua") << "print('the script runs') " << c.body << "\n";
    program_child program(bin(), "tx50a");
    // The signal must not be sent earlier, or the close could arrive before the script runs and a
    // different path would be tested.
    ASSERT_TRUE(program.wait_for_output("the script runs")) << program.output().err;
    program.send_signal(c.signal);
    const process_result result = program.wait(60);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Machine halted.\n"));
    EXPECT_EQ(result.out.find(program_ready_text), std::string::npos) << result.out;
    const std::string log = log_text();
    EXPECT_EQ(log.find("The start-up script stopped for the close: lua: error: stopped") != std::string::npos,
              c.stopped);
    std::size_t at = 0;
    // The signal is logged first, then the initialisation is left in the normal way, and only then
    // does the stop begin. The close therefore goes through the usual shutdown and does not cut
    // the process short.
    for (const char* record : {"Loading machine50a_init.lua\n", "close requested by signal",
                               "The machine is not made ready: the program closes.", "Exited from:zubal_init",
                               "Entered into:zubal_uninit", "releasing vision proc queue", "Exited from:vardex_shutdown",
                               "~curl_global_cleanup", "Exited from:zubal_uninit"}) {
      const std::size_t found = log.find(record, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record;
      at = found;
    }
    EXPECT_EQ(log.find("Entered into:vardex_ready"), std::string::npos);
    // Homing moves the machine, so a start that is already closing must not reach it.
    EXPECT_EQ(log.find("Entered into:zubal_probe_home"), std::string::npos);
    EXPECT_FALSE(fs::exists(programdata / "progent-tx50a" / "sessions8.db-wal"));
  }
}

}  // namespace
