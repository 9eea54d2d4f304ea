// A settings database in the test's temporary work directory: selects a model, sets up the paths
// and opens the file; closes it at the end of the test. Tests of components that keep their data in
// the settings store derive from it.
#pragma once

#include "test_env.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <string>

class settings_file_test : public temp_env_test {
protected:
  void SetUp() override;
  void TearDown() override;

  // select_model, then db_settings_init.
  void open_settings(const std::string& executable = "tx50a");
  // The live file of the selected model.
  boost::filesystem::path settings_file() const;
  // Waits for the queued writes, then counts the rows of a table in the file.
  long long rows_in(const std::string& table, const std::string& where = "1");
};

// "<code> <info>" of a botex raised by the call, or "accepted".
std::string refusal_of(const std::function<void()>& call);
// The what() text of a standard exception raised by the call, or "accepted".
std::string standard_error_of(const std::function<void()>& call);
