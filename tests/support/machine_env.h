// A machine test environment: the temporary home of temp_env_test with model tx50a selected, its
// paths set up, the settings store emptied and both databases open; for the suites of the machine
// object model.
#pragma once

#include "base/botex.h"
#include "machine/backend.h"
#include "settings_fixture.h"

#include <string>
#include <vector>

class machine_env_test : public settings_file_test {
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

// Every change record an object raises while the recorder lives.
template <typename SIG>
class signal_recorder {
public:
  explicit signal_recorder(CBackEnd<SIG>& source)
      : m_connection(source.sig.connect([this](sig_s<SIG> record) { records.push_back(std::move(record)); })) {}
  std::vector<int> codes() const {
    std::vector<int> result;
    for (const auto& record : records) result.push_back(record.code);
    return result;
  }
  std::vector<sig_s<SIG>> records;

private:
  boost::signals2::scoped_connection m_connection;
};
