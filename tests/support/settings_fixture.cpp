/*
 * Gives tests a settings file of their own and helpers to fill it, count its rows and turn
 * exceptions into comparable text. Writes are queued and drained by the I/O service, which a
 * global environment runs around all tests; reading the file from outside therefore needs a flush
 * first.
 */
#include "settings_fixture.h"

#include "base/botex.h"
#include "base/ios.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "sqlite_file.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <fmt/format.h>

#include <stdexcept>

namespace {

// The settings writer drains on the shared I/O service: it runs for the whole test program.
class io_service_environment : public ::testing::Environment {
public:
  void SetUp() override { io_service_start(); }
  void TearDown() override {
    io_service_stop();
    io_service_thread_join();
  }
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it.
const auto* const io_service_for_settings = ::testing::AddGlobalTestEnvironment(new io_service_environment);

}  // namespace

void settings_file_test::SetUp() { temp_env_test::SetUp(); }

void settings_file_test::TearDown() {
  // Closed while the test's temporary environment still stands; the base class takes that down
  // next.
  db_settings_close();
  temp_env_test::TearDown();
}

void settings_file_test::open_settings(const std::string& executable) {
  select_model(executable);
  db_settings_init();
}

boost::filesystem::path settings_file_test::settings_file() const { return path_work() / db_settings_file_name(); }

long long settings_file_test::rows_in(const std::string& table, const std::string& where) {
  settings_db_flush();
  return std::stoll(sqlite_scalar(settings_file(), "SELECT count(*) FROM " + table + " WHERE " + where + ";"));
}

void fill_settings_journal(const journal_fill& fill) {
  // The count starts with a row of its own, so rows = 3 gives i = 1, 2, 3, but 0 still inserts one
  // row.
  const auto result = sqlite_exec(
      settings_db(), fmt::format("WITH RECURSIVE count(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM count WHERE i < {}) "
                                 "INSERT INTO history (name, value, ts) SELECT {}, {}, {} FROM count;",
                                 fill.rows, fill.name, fill.value, fill.ts));
  ASSERT_TRUE(result) << result.error;
}

journal_fill journal_just_past_its_bound() {
  // 9 bytes of name, 10 of value, 19 of time.
  constexpr long long row_bytes = 38;
  // The division rounds down, so one more row passes the bound: for a limit of 1000, 1000 / 38 =
  // 26 rows make 988 bytes and 27 make 1026.
  return {static_cast<long long>(settings_history_limit) / row_bytes + 1, "printf('filler.%02d', i % 64)",
          "printf('%010d', i)", "datetime('now', '-2 days')"};
}

// Only a botex becomes text; any other exception passes through to the test.
std::string refusal_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const botex& e) {
    return std::to_string(botex_code(e)) + " " + botex_info_of(e)["info"].asString();
  }
  return "accepted";
}

std::string standard_error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "accepted";
}
