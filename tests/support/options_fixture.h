// The options' tests (tests/options/): a fresh settings file of model tx50 with empty caches, every
// sig_options_update recorded in `signals`, the rows by name, and the texts of refused calls.
#pragma once

#include "options/options.h"
#include "settings_fixture.h"

#include <json/value.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class options_test : public settings_file_test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The row of the name; std::logic_error when there is none.
  static const option_descriptor& row(const char* name);

  std::vector<std::vector<std::string>> signals;

private:
  boost::signals2::connection m_listening;
};

// refusal_of of a value an option refuses.
inline const std::string bad_arguments = "1 bad arguments.";
// A JSON array of the names.
Json::Value json_names(std::initializer_list<const char*> names);
