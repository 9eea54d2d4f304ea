// The rollback of recent settings on a real settings file whose journal rows are given their ages:
// each key gets back its newest value older than the cut, and every cache forgets the values it
// held, so that setting a rolled-back value again stores it. A flood of large writes keeps the
// journal within its bound without losing what a rollback of the operator's spans gives back, and a
// journal at its bound goes back to it after every drain, keeping every row that must stay.
#include "base/sqlite_utils.h"
#include "settings_fixture.h"
#include "sqlite_file.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t minutes(std::uint32_t n) { return n * 60; }

class settings_rollback_test : public settings_file_test {
protected:
  void SetUp() override {
    settings_file_test::SetUp();
    open_settings();
    opened = std::chrono::steady_clock::now();
    settings_rollback(0);
  }

  // The span of the setting session, which began when the file was opened.
  std::uint32_t session_seconds() const {
    return static_cast<std::uint32_t>(
        std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - opened).count() + 1);
  }

  // Gives the key's journal rows, in the order they were written, the ages in minutes (0: now); its
  // current row takes the age of the newest.
  void age_rows(const std::string& key, const std::vector<int>& ages) {
    ASSERT_EQ(settings_db_flush().unwritten, 0u);
    const auto rowids = sqlite_query(settings_file(), "SELECT rowid FROM history WHERE name = '" + key +
                                                          "' ORDER BY rowid;");
    ASSERT_EQ(rowids.size(), ages.size()) << key;
    for (std::size_t i = 0; i < ages.size(); ++i) {
      ASSERT_TRUE(sqlite_exec(settings_db(), fmt::format("UPDATE history SET ts = datetime('now', '-{} minutes') "
                                                         "WHERE rowid = {};",
                                                         ages[i], rowids[i][0])));
    }
    ASSERT_TRUE(sqlite_exec(settings_db(), fmt::format("UPDATE settings SET ts = datetime('now', '-{} minutes') "
                                                       "WHERE name = '{}';",
                                                       ages.back(), key)));
  }

  std::string value_in_file(const std::string& key) {
    settings_db_flush();
    return sqlite_scalar(settings_file(), "SELECT value FROM settings WHERE name = '" + key + "';");
  }
  std::string newest_journal_value(const std::string& key) {
    settings_db_flush();
    return sqlite_scalar(settings_file(),
                         "SELECT value FROM history WHERE name = '" + key + "' ORDER BY rowid DESC LIMIT 1;");
  }

  // The store measures its journal when it opens the file.
  void open_again() {
    db_settings_close();
    db_settings_init();
  }
  std::uint64_t journal_text() {
    settings_db_flush();
    return std::stoull(
        sqlite_scalar(settings_file(), "SELECT sum(length(name) + length(value) + length(ts)) FROM history;"));
  }
  // Drains of changing sets of the key, each flushed (its pruning step included) before the next.
  void set_in_drains(const std::string& key, int drains, int sets_per_drain,
                     const std::function<void(int drain)>& after_drain) {
    for (int drain = 0; drain < drains; ++drain) {
      for (int set = 0; set < sets_per_drain; ++set)
        settings_set_string(key, fmt::format("{:06}", drain * sets_per_drain + set));
      ASSERT_EQ(settings_db_flush().unwritten, 0u);
      after_drain(drain);
    }
  }

  std::chrono::steady_clock::time_point opened;
};

struct cut_case {
  std::uint32_t seconds;
  const char* value_after;  // "none": the key has no row left
};

TEST_F(settings_rollback_test, each_key_gets_back_its_newest_value_older_than_the_cut) {
  const cut_case cases[] = {
      {minutes(5), "ten minutes ago"},
      {minutes(15), "twenty minutes ago"},
      {minutes(25), "none"},
      {0, "now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const std::string key = fmt::format("cut.{}", c.seconds);
    settings_set_string(key, "twenty minutes ago");
    settings_set_string(key, "ten minutes ago");
    settings_set_string(key, "now");
    age_rows(key, {20, 10, 0});

    settings_rollback(c.seconds);
    EXPECT_EQ(settings_get_string(key, "none"), c.value_after);
    const std::string in_file = value_in_file(key);
    EXPECT_EQ(in_file.empty() ? "none" : in_file, c.value_after);
  }
}

// One value type: a set and the text form of the two values it is given.
struct typed_case {
  const char* type;
  std::function<void(const std::string& key, int value)> set;
  std::function<std::string(const std::string& key)> get;
};

TEST_F(settings_rollback_test, every_cache_forgets_so_that_setting_the_rolled_back_value_again_stores_it) {
  const typed_case cases[] = {
      {"text", [](const std::string& key, int value) { settings_set_string(key, std::to_string(value)); },
       [](const std::string& key) { return settings_get_string(key, "none"); }},
      {"int64", [](const std::string& key, int value) { settings_set_int64(key, value); },
       [](const std::string& key) { return std::to_string(settings_get_int64(key, -1)); }},
      {"double", [](const std::string& key, int value) { settings_set_double(key, value); },
       [](const std::string& key) { return fmt::format("{}", settings_get_double(key, -1.0)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string key = std::string("typed.") + c.type;
    c.set(key, 1);
    c.set(key, 2);
    age_rows(key, {10, 0});

    settings_rollback(minutes(5));
    EXPECT_EQ(c.get(key), "1");
    c.set(key, 2);
    EXPECT_EQ(c.get(key), "2");
    EXPECT_EQ(fmt::format("{}", std::stod(value_in_file(key))), "2");
    EXPECT_EQ(fmt::format("{}", std::stod(newest_journal_value(key))), "2");
  }
}

// 3,000 sets of 64 KiB, as many option POSTs of that size would make, on three keys whose older
// values were taught 60, 20 and 10 minutes ago, beside a key left alone for two days.
TEST_F(settings_rollback_test, a_flood_of_large_writes_stays_within_the_bound_and_every_span_still_rolls_back) {
  const std::vector<std::string> flooded = {"flood.a", "flood.b", "flood.c"};
  for (const auto& key : flooded) {
    settings_set_string(key, "an hour ago");
    settings_set_string(key, "twenty minutes ago");
    settings_set_string(key, "ten minutes ago");
    age_rows(key, {60, 20, 10});
  }
  settings_set_string("quiet", "two days ago");
  age_rows("quiet", {2 * 24 * 60});

  constexpr int writes = 3000;
  for (int i = 0; i < writes; ++i)
    settings_set_string(flooded[i % flooded.size()], fmt::format("{:05} ", i) + std::string(64 * 1024 - 6, 'v'));
  ASSERT_EQ(settings_db_flush().unwritten, 0u);

  EXPECT_LT(boost::filesystem::file_size(settings_file()), settings_history_limit + settings_history_limit / 2);
  const std::string journal_text =
      sqlite_scalar(settings_file(), "SELECT sum(length(name) + length(value) + length(ts)) FROM history;");
  EXPECT_LE(std::stoull(journal_text), settings_history_limit);
  EXPECT_EQ(newest_journal_value("quiet"), "two days ago");
  EXPECT_EQ(value_in_file("flood.c").substr(0, 6), fmt::format("{:05} ", writes - 1));
  EXPECT_EQ(rows_in("history", "name = 'flood.a' AND value = 'an hour ago'"), 0)
      << "no span gives it back, and it is the oldest";

  struct span_case {
    const char* span;
    std::uint32_t seconds;
    const char* value_after;
  };
  const span_case spans[] = {
      {"the setting session", session_seconds(), "ten minutes ago"},
      {"the last 5 minutes", 300, "ten minutes ago"},
      {"the last 30 minutes", 900, "twenty minutes ago"},
      {"all time", 86'400'000, "none"},
  };
  for (const auto& span : spans) {
    SCOPED_TRACE(span.span);
    settings_rollback(span.seconds);
    for (const auto& key : flooded) EXPECT_EQ(settings_get_string(key, "none"), span.value_after) << key;
  }
}

// A journal just past its bound, of rows that may all go, and drains of 100 sets: after each drain
// the journal is back within its bound and never far below it, the drains' rows are all there, and
// the rows that went are the oldest.
TEST_F(settings_rollback_test, a_journal_at_its_bound_is_back_within_it_after_every_drain_oldest_rows_first) {
  fill_settings_journal(journal_just_past_its_bound());
  open_again();
  const long long filled = rows_in("history", "name LIKE 'filler.%'");
  ASSERT_GT(journal_text(), settings_history_limit);

  constexpr int drains = 25;
  constexpr int sets_per_drain = 100;
  set_in_drains("busy", drains, sets_per_drain,
                [&](int drain) {
                  const std::uint64_t text = journal_text();
                  EXPECT_LE(text, settings_history_limit) << "after drain " << drain;
                  // A step takes the journal only a little below its bound: a quarter of the margin.
                  EXPECT_GT(text, settings_history_limit - settings_history_margin / 4) << "after drain " << drain;
                });

  EXPECT_EQ(rows_in("history", "name = 'busy'"), drains * sets_per_drain);
  const sqlite_rows left = sqlite_query(
      settings_file(), "SELECT count(*), max(rowid) - min(rowid) + 1 FROM history WHERE name LIKE 'filler.%';");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_LT(std::stoll(left[0][0]), filled);
  EXPECT_EQ(left[0][0], left[0][1]) << "the rows left are the newest, without a gap";
}

// A journal past its bound with rows that must all stay, each the only row of its key, between the
// two rows of a key set three and two days ago: the pruning passes the rows that stay, drops the
// older row of that key once it meets the newer one, and prunes the drains' rows instead.
TEST_F(settings_rollback_test, rows_that_must_stay_are_kept_however_far_their_next_row_lies) {
  constexpr long long kept = 17000;
  const std::string last = std::to_string(kept + 2);
  fill_settings_journal({kept + 2, "CASE WHEN i IN (1, " + last + ") THEN 'rare' ELSE 'kept.' || i END",
                         "CASE i WHEN 1 THEN 'three days ago' WHEN " + last +
                             " THEN 'two days ago' ELSE printf('%01000d', i) END",
                         "datetime('now', CASE i WHEN 1 THEN '-3 days' ELSE '-2 days' END)"});
  open_again();
  ASSERT_GT(journal_text(), settings_history_limit);

  constexpr int drains = 60;
  constexpr int sets_per_drain = 100;
  set_in_drains("busy", drains, sets_per_drain, [](int) {});

  EXPECT_EQ(rows_in("history", "name LIKE 'kept.%'"), kept);
  EXPECT_EQ(sqlite_query(settings_file(), "SELECT value FROM history WHERE name = 'rare';"),
            sqlite_rows{{"two days ago"}});
  EXPECT_LT(rows_in("history", "name = 'busy'"), drains * sets_per_drain);
  EXPECT_EQ(newest_journal_value("busy"), fmt::format("{:06}", drains * sets_per_drain - 1));
  EXPECT_EQ(value_in_file("busy"), fmt::format("{:06}", drains * sets_per_drain - 1));
}

}  // namespace
