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

// Journal rows written into the open settings file behind the store, as a long run of sets would
// have left them, in one INSERT from a recursive count: the SQL expressions give each row its name,
// value and time, with i counting the rows from 1. The store measures its journal when the file is
// opened, so a test opens it again before it sets anything.
struct journal_fill {
  long long rows;
  std::string name;
  std::string value;
  std::string ts;
};
void fill_settings_journal(const journal_fill& fill);
// Rows that may all be pruned, of 64 keys, two days old, just past the journal's bound.
journal_fill journal_just_past_its_bound();

// "<code> <info>" of a botex raised by the call, or "accepted".
std::string refusal_of(const std::function<void()>& call);
// The what() text of a standard exception raised by the call, or "accepted".
std::string standard_error_of(const std::function<void()>& call);
