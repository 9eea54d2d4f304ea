// A machine test environment: the temporary home of temp_env_test with model tx50a selected, its
// paths set up and the session database open; for the suites of the machine object model.
#pragma once

#include "debug.h"
#include "test_env.h"

#include <string>
#include <vector>

class machine_env_test : public temp_env_test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Runs SQL on the session database and fails the test when it fails.
  static void exec(const std::string& sql);
  // The column texts of every row of a query, columns joined by "|", NULL shown as "<null>".
  static std::vector<std::string> rows(const std::string& sql);
};

// The information text of the botex that the call throws, or "" when it throws none.
template <typename F>
std::string botex_text_of(F&& call) {
  try {
    call();
  } catch (const botex& e) {
    return botex_info_of(e)["info"].asString();
  }
  return "";
}
