// A machine test environment: the temporary home of temp_env_test with model tx50a selected, its
// paths set up, the settings store emptied and both databases open; for the suites of the machine
// object model.
#pragma once

#include "base/botex.h"
#include "machine/backend.h"
#include "settings_fixture.h"

#include <functional>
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

// "<code> <info>" of the botex that the call raises, or "accepted".
inline std::string raised_by(const std::function<void()>& call) {
  try {
    call();
  } catch (const botex& e) {
    return std::to_string(botex_code(e)) + " " + botex_info_of(e)["info"].asString();
  }
  return "accepted";
}

// The entries of a journal of simulated card calls that begin with the text, in their order.
inline std::vector<std::string> calls_starting(const std::vector<std::string>& calls, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& call : calls)
    if (call.rfind(text, 0) == 0) found.push_back(call);
  return found;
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
