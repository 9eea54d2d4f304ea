// Test fixtures shared by the suites: a temporary home, work folder and TMPDIR for each test, and
// a way to run the real program as a child process.
#pragma once

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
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

  boost::filesystem::path root;
  boost::filesystem::path home;
  boost::filesystem::path programdata;
  boost::filesystem::path tmpdir;

private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

struct process_result {
  int status = -1;  // the exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs the program under the given name (a link to txany made in a temporary bin directory) with
// the arguments, in the current environment; waits at most timeout_seconds.
process_result run_program(const boost::filesystem::path& bin_dir, const std::string& name,
                           const std::vector<std::string>& arguments = {}, int timeout_seconds = 60);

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
