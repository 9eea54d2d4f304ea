// The program as a whole, run as a child process in a temporary home, work folder and TMPDIR.
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <csignal>

namespace fs = boost::filesystem;

namespace {

// Fixture for whole-program starts. Its helpers look at the two places a start writes to, the
// model's directory under programdata and its logs under tmpdir, so a test can check both what a
// start created and that a refused one created nothing.
class program_test : public temp_env_test {
protected:
  fs::path bin() const { return root / "bin"; }

  // The files of the log directory below the temporary folder.
  std::vector<fs::path> log_files(const std::string& model) const {
    std::vector<fs::path> files;
    const fs::path logs = tmpdir / model / "logs";
    // Without a log directory the list stays empty, so the caller's own assertion fails instead of
    // the iterator throwing.
    if (fs::is_directory(logs))
      for (const auto& entry : fs::directory_iterator(logs)) files.push_back(entry.path());
    return files;
  }

  // Names in the folder, the lock file aside.
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename() != "any.lock") names.push_back(entry.path().filename().string());
    return names;
  }
};

// One start and its expected outcome. The last field serves two tests: the model's directory name
// where the start succeeds, the whole of stderr where it is refused.
struct start_case {
  const char* name;
  const char* txany;  // null: TXANY unset
  const char* model;
};

TEST_F(program_test, the_start_name_selects_the_model_and_its_directories) {
  const start_case cases[] = {
      {"tx50a", nullptr, "progent-tx50a"},
      {"tx20", nullptr, "progent-tx20"},
      {"txany", nullptr, "progent-tx50a"},
      {"txany", "tx30", "progent-tx30"},
  };
  set_env("logger_severity", "1");  // the banner with the model is a debug record
  for (const auto& c : cases) {
    // Set anew for every row, so no row inherits the value of the one before: "txany" gives
    // progent-tx50a while TXANY is unset and progent-tx30 once it is "tx30".
    set_env("TXANY", c.txany);
    const process_result run = run_program_and_close(bin(), c.name);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_NE(run.out.find(std::string("Machine ") + c.model + " is ready"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_directory(programdata / c.model)) << c.name;
    const auto logs = log_files(c.model);
    // Stops the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(logs.empty()) << c.name;
    EXPECT_NE(read_file(logs.front()).find(std::string("Model: ") + c.model), std::string::npos);
  }
}

TEST_F(program_test, a_bad_name_is_refused_and_creates_nothing) {
  // An empty TXANY is not an unset one: it is taken as the key and refused as "bad key ;", with
  // nothing between "key" and the semicolon.
  const start_case cases[] = {
      {"TX50A", nullptr, "bad key TX50A;\n"},
      {"mytxany", nullptr, "bad key mytxany;\n"},
      {"tx10", nullptr, "bad key tx10;\n"},
      {"txany", "TX20", "bad key TX20;\n"},
      {"txany", "", "bad key ;\n"},
  };
  for (const auto& c : cases) {
    set_env("TXANY", c.txany);
    const process_result run = run_program(bin(), c.name);
    EXPECT_EQ(run.status, 255) << c.name;
    EXPECT_EQ(run.err, c.model) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
  }
  // Looked at once after all the rows, so a leftover of any refused start shows; entries() leaves
  // out any.lock, which may therefore exist.
  EXPECT_TRUE(entries(programdata).empty());
  EXPECT_TRUE(entries(tmpdir).empty());
}

TEST_F(program_test, the_windows_need_a_display_and_an_unknown_argument_is_refused) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--ui=wx"}, "The windows need a display: DISPLAY is not set or cannot be opened"},
      {{"--ui=gtk"}, "unknown argument --ui=gtk; the program takes --ui=wx or --ui=headless\n"},
  };
  for (const auto& c : cases) {
    const process_result run = run_program(bin(), "tx50a", c.arguments);
    EXPECT_EQ(run.status, 255) << c.error;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.error;
  }
  program_child headless(bin(), "tx50a", {"--ui=headless"});
  // The signal must wait for readiness: before the program has its handler, SIGTERM would end it
  // by default action and the status would not be 0.
  ASSERT_TRUE(headless.wait_for_output(program_ready_text)) << headless.output().err;
  headless.send_signal(SIGTERM);
  EXPECT_EQ(headless.wait().status, 0);
}

}  // namespace
