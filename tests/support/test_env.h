// Test fixtures shared by the suites: a temporary home, work folder and TMPDIR for each test, and
// a way to run the real program as a child process.
#pragma once

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Points ZUBAL_HOME_PATH, PROGRAMDATA and TMPDIR at fresh directories below one temporary root,
// removed again at the end of the test. Environment variables the test sets through set_env are
// restored too.
class temp_env_test : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Sets (or with a null value unsets) a variable for the rest of the test.
  void set_env(const std::string& name, const char* value);
  // Sets each of the variables, such as the simulated machine's (simulated_machine.h).
  void set_envs(const std::vector<std::pair<std::string, std::string>>& variables);
  // Selects the model as a program started under that name (such as "tx50a") would, and sets up
  // its directories below the temporary root.
  void select_model(const std::string& executable = "tx50a");
  // Writes the text as the selected model's configuration file, its folder made as needed.
  void write_configuration(const std::string& text);
  // Makes the directory (below the root) the process's current directory for the rest of the test.
  void enter_directory(const boost::filesystem::path& directory);

  boost::filesystem::path root;
  boost::filesystem::path home;
  boost::filesystem::path programdata;
  boost::filesystem::path tmpdir;

private:
  std::map<std::string, std::optional<std::string>> m_saved;
  std::optional<boost::filesystem::path> m_saved_cwd;
};

struct process_result {
  int status = -1;  // the exit status, or 128 + signal
  std::string out;
  std::string err;
};

// The build whose program and scripts/run the whole-program tests run: this one's, or the build that
// ZUBAL_PROGRAM_BUILD names (CI runs them on the optimised build too, which is what users run).
boost::filesystem::path program_build_dir();
// Whether the program under test is this build's own: the test vendor libraries (card, cameras) are
// built with this build's sanitizers and load only into its program.
bool program_is_this_builds();
// For a test of the program on the test vendor libraries.
#define SKIP_UNLESS_THE_PROGRAM_IS_THIS_BUILDS()                                            \
  if (!program_is_this_builds())                                                            \
  GTEST_SKIP() << "the test vendor libraries load only into the program of the build that made them"

// Runs the program under the given name (a link to txany made in a temporary bin directory) with
// the arguments, in the current environment; waits at most timeout_seconds.
process_result run_program(const boost::filesystem::path& bin_dir, const std::string& name,
                           const std::vector<std::string>& arguments = {}, int timeout_seconds = 60);

// The limits on open descriptors a child starts with.
struct descriptor_limits {
  unsigned long soft;
  unsigned long hard;
};

// The program running as a child process (started as run_program starts it), for tests that talk
// to it while it runs; with the descriptor limits when given, else those of the test. A child still
// running when the object goes is killed. Unless the test sets am_enable, the child runs without
// the API server, so that programs of parallel tests do not compete for its fixed port; unless it
// sets comizoa_mounted, on the simulated motion card, unless it sets camera_carried_mounted and
// camera_fixed_mounted, with synthetic cameras, and unless it sets fp0r_mounted, without a PLC.
// It has no windows (DISPLAY unset) unless given a display (such as an xvfb_display's), where it
// shows them.
class program_child {
public:
  program_child(const boost::filesystem::path& bin_dir, const std::string& name,
                const std::vector<std::string>& arguments = {},
                std::optional<descriptor_limits> limits = std::nullopt, const std::string& display = "");
  // Any other program (a simulator of a peer), by its path, in the current environment as it is.
  struct other_program {
    boost::filesystem::path path;
  };
  program_child(const other_program& program, const std::vector<std::string>& arguments);
  ~program_child();
  program_child(const program_child&) = delete;
  program_child& operator=(const program_child&) = delete;

  // Collects the output until stdout holds the text; false when the program closed its output or
  // the time ran out first.
  bool wait_for_output(const std::string& text, int timeout_seconds = 60);
  void send_signal(int signal);
  // Collects the output until the program ends, killing it after timeout_seconds; the status and
  // everything it wrote.
  process_result wait(int timeout_seconds = 60);
  // What it wrote so far.
  const process_result& output() const { return m_result; }
  // Its process id (-1 when it could not be started).
  int pid() const { return m_pid; }

private:
  // Forks and runs the program; `controller` gives the child the controller's test defaults, the
  // descriptor limits and the display.
  void spawn(const std::string& path, const std::vector<std::string>& arguments, bool controller,
             std::optional<descriptor_limits> limits, const std::string& display);
  // Reads what is there, waiting at most poll_ms; false once both outputs are closed.
  bool pump(int poll_ms);

  int m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  bool m_out_open = true;
  bool m_err_open = true;
  process_result m_result;
};

// What the program writes on stdout once the machine is initialised and it serves.
extern const char* const program_ready_text;

// Starts the program under the name, waits until it is ready, sends the signal (SIGTERM when 0: the
// close of the main window) and waits for its end; the output up to the end.
process_result run_program_and_close(const boost::filesystem::path& bin_dir, const std::string& name, int signal = 0);

// A temporary directory, removed when the object goes.
class temp_dir {
public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const boost::filesystem::path& path() const { return m_path; }

private:
  boost::filesystem::path m_path;
};

// Reads a whole file; empty when it does not exist.
std::string read_file(const boost::filesystem::path& file);
// Every file of the directory one after another, in the order of their names (a log's files);
// empty when there is no such directory.
std::string read_directory(const boost::filesystem::path& directory);

// Makes <home>/resources, the API server's document root, a link to the source's embedded pages.
void link_embedded_pages(const boost::filesystem::path& home);

// Polls every 10 ms until the condition holds, at most `limit`; whether it came to hold. For what
// another thread or process does in its own time; a condition that never comes fails the test
// instead of hanging it.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(15000));
