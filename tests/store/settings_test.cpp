/*
 * Checks the settings store from both ends: through its get and set calls, and by reading the
 * SQLite file behind it with plain queries. A set changes the cached value at once and is queued
 * for a writer, which puts the value into the settings table and one row into the history table,
 * the journal. A get can therefore be checked straight after a set, while a look into the file
 * comes after settings_db_flush or after closing the store, or has to poll. The rows of typed_sets
 * feed both the single-threaded and the eight-thread test of mixed value types.
 */
#include "base/botex.h"
#include "base/sqlite_utils.h"
#include "log_capture.h"
#include "settings_fixture.h"
#include "sqlite_file.h"
#include "store/config.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <tuple>

namespace {

class settings_test : public settings_file_test {
protected:
  void SetUp() override {
    settings_file_test::SetUp();
    open_settings();
    // The caches live as long as the process; a rollback of nothing empties them for this test.
    settings_rollback(0);
  }

  // Flushes first, so the row read is the one left by the last queued set, and later queries in
  // the same test see those sets too. The key goes into the SQL text unescaped, so a test key must
  // not contain a single quote.
  std::string row_of(const std::string& key) {
    settings_db_flush();
    return sqlite_scalar(settings_file(), "SELECT value FROM settings WHERE name = '" + key + "';");
  }
  long long history_of(const std::string& key) { return rows_in("history", "name = '" + key + "'"); }
  long long rows_of(const std::string& key) { return rows_in("settings", "name = '" + key + "'"); }
};

TEST_F(settings_test, a_get_of_an_absent_key_caches_its_default_and_writes_nothing) {
  EXPECT_EQ(settings_get_int64("absent", 5), 5);
  // The first get put 5 into the cache, so the default 9 given here is ignored.
  EXPECT_EQ(settings_get_int64("absent", 9), 5);
  EXPECT_EQ(settings_get_string("absent text", "first"), "first");
  EXPECT_EQ(settings_get_string("absent text", "second"), "first");
  EXPECT_EQ(rows_of("absent") + rows_of("absent text"), 0);
  // A cached default does not count as a held value, although the gets above return it.
  EXPECT_FALSE(settings_has("absent"));
}

TEST_F(settings_test, only_a_changing_set_writes_a_row_and_a_journal_row) {
  // Caches the default 5, which the next set is compared with: setting 5 is no change and leaves
  // no row, setting 6 is one and leaves a row in each table.
  settings_get_int64("count", 5);
  settings_set_int64("count", 5);
  EXPECT_EQ(rows_of("count"), 0);
  settings_set_int64("count", 6);
  EXPECT_EQ(row_of("count"), "6");
  EXPECT_EQ(history_of("count"), 1);

  // The count is taken before the set and compared afterwards, so the test does not depend on how
  // many journal rows the key starts with.
  const long long ref_journal = history_of("Ref.ord");
  settings_set_string("Ref.ord", "525 233 0");  // the value its default row holds
  EXPECT_EQ(history_of("Ref.ord"), ref_journal);

  // Minus zero is stored as the text 0.0, the same as zero, so the second set finds its value
  // already there and adds nothing to the journal.
  settings_set_double("zero", 0.0);
  settings_set_double("zero", -0.0);
  EXPECT_EQ(history_of("zero"), 1);
}

// Sets of one key that pile up in the queue may not be merged in the journal: 2000 sets leave 2000
// history rows but a single settings row.
TEST_F(settings_test, n_sets_give_n_journal_rows_in_order_and_the_last_value_wins) {
  const int n = 2000;
  for (int i = 1; i <= n; ++i) settings_set_int64("taught", i);
  // This call must stay ahead of the journal query, because its flush is what brings the queued
  // sets into the file.
  EXPECT_EQ(row_of("taught"), std::to_string(n));
  EXPECT_EQ(rows_of("taught"), 1);
  EXPECT_EQ(history_of("taught"), n);
  // Ordering by rowid gives the order of insertion, which has to be the order of the set calls.
  const auto journal = sqlite_query(settings_file(), "SELECT value FROM history WHERE name = 'taught' ORDER BY rowid;");
  ASSERT_EQ(journal.size(), static_cast<std::size_t>(n));
  // The values start at 1 and the rows at 0, so journal[0] holds 1 and journal[1999] holds 2000.
  for (int i = 0; i < n; ++i) ASSERT_EQ(journal[i][0], std::to_string(i + 1));
}

// No flush is called here, since the point is that the writer works without being asked.
TEST_F(settings_test, a_set_reaches_the_file_on_its_own) {
  settings_set_string("alone", "written");
  std::string value;
  // Polls with a pause of 1 ms, at most 10000 times, so a stalled writer fails the test after some
  // ten seconds or more instead of hanging it. The loop ends as soon as the value appears.
  for (int attempt = 0; attempt < 10000 && value != "written"; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    value = sqlite_scalar(settings_file(), "SELECT value FROM settings WHERE name = 'alone';");
  }
  EXPECT_EQ(value, "written");
}

// Each thread sets a key of its own, so the order within a key is that thread's order and the last
// value is known to be 500. Together the threads leave 8 * 500 = 4000 journal rows.
TEST_F(settings_test, sets_from_many_threads_all_reach_the_file) {
  constexpr int threads = 8;
  constexpr int sets = 500;
  std::vector<std::thread> setters;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value, because the loop goes on changing t while the thread
    // runs.
    setters.emplace_back([t] {
      for (int i = 1; i <= sets; ++i) settings_set_int64(fmt::format("thread.{}", t), i);
    });
  }
  for (auto& setter : setters) setter.join();
  EXPECT_EQ(rows_in("history", "name LIKE 'thread.%'"), threads * sets);
  for (int t = 0; t < threads; ++t) EXPECT_EQ(row_of(fmt::format("thread.{}", t)), std::to_string(sets));
}

TEST_F(settings_test, values_are_stored_as_text_and_read_by_the_type_asked_for) {
  settings_set_double("half", 0.5);
  settings_set_int64("big", std::numeric_limits<std::int64_t>::min());
  settings_db_flush();
  EXPECT_EQ(settings_get_string("half", "none"), "0.5");
  EXPECT_EQ(settings_get_string("big", "none"), "-9223372036854775808");
  // A number is read from the start of the text: the row holds 525 233 0, and the double is 525.
  EXPECT_EQ(settings_get_double("Ref.ord", 1), 525);
  EXPECT_EQ(settings_get_int64("TapeIn1_Cell1.ord&*", 1), 184);

  settings_set_string("word", "not a number");
  settings_db_flush();
  // A stored text without a leading number reads as 0, not as the default passed in. The default
  // is for keys that have no value.
  EXPECT_EQ(settings_get_double("word", 1.5), 0);
  EXPECT_EQ(settings_get_int64("word", 3), 0);
}

// More keys than one statement of a drain's journal rows takes, so that both ways of writing them
// store the integers.
TEST_F(settings_test, integers_are_stored_as_their_decimal_text_in_the_row_and_the_journal) {
  const std::int64_t values[] = {0, 7, -1, 120, 1234567890123, std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  constexpr int keys = 40;
  // The seven values are dealt out in turn: key 7 gets values[0] again, and the last key, 39, gets
  // values[4], since 39 % 7 is 4.
  for (int k = 0; k < keys; ++k) settings_set_int64(fmt::format("integer.{}", k), values[k % std::size(values)]);
  // Stops the test here if a set was lost, as the comparisons below would then fail for a
  // misleading reason.
  ASSERT_EQ(settings_db_flush().unwritten, 0u);
  for (int k = 0; k < keys; ++k) {
    const std::string key = fmt::format("integer.{}", k);
    SCOPED_TRACE(key);
    // One row of two columns. The typeof column tells the text 7 from the integer 7, which the
    // value column alone would not, and the single row also shows that each key was journaled
    // once.
    const sqlite_rows expected{{std::to_string(values[k % std::size(values)]), "text"}};
    EXPECT_EQ(sqlite_query(settings_file(), "SELECT value, typeof(value) FROM settings WHERE name = '" + key + "';"),
              expected);
    EXPECT_EQ(sqlite_query(settings_file(), "SELECT value, typeof(value) FROM history WHERE name = '" + key + "';"),
              expected);
  }
}

// A key as each type reads it: its text, its integer, its double.
using typed_reads = std::tuple<std::string, std::int64_t, double>;

typed_reads reads_of(const std::string& key) {
  // The braces evaluate the gets from left to right. For a key without a value the text get would
  // come first and cache none, a text that no row of typed_sets stores, so a lost value shows up
  // as a mismatch.
  return {settings_get_string(key, "none"), settings_get_int64(key, -1), settings_get_double(key, -1)};
}

// A set through one of the three setters, and what every type reads afterwards: the text the file
// stores and the numbers SQLite finds in it.
struct typed_set {
  const char* name;
  std::function<void(const std::string& key)> set;
  typed_reads reads;
};

// The lowest integer is a power of two with a minus sign, so its conversion to double in the table
// below is exact.
constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();

const typed_set typed_sets[] = {
    {"a text with a number first", [](const std::string& key) { settings_set_string(key, "12.5 mm"); },
     {"12.5 mm", 12, 12.5}},
    {"a text without a number", [](const std::string& key) { settings_set_string(key, "not a number"); },
     {"not a number", 0, 0}},
    {"the text of the decimal seven", [](const std::string& key) { settings_set_string(key, "7.0"); }, {"7.0", 7, 7}},
    {"a text of three numbers", [](const std::string& key) { settings_set_string(key, "0.500 1.000 0.250"); },
     {"0.500 1.000 0.250", 0, 0.5}},
    {"the integer seven", [](const std::string& key) { settings_set_int64(key, 7); }, {"7", 7, 7}},
    {"the lowest integer", [](const std::string& key) { settings_set_int64(key, lowest); },
     {"-9223372036854775808", lowest, static_cast<double>(lowest)}},
    {"the decimal seven", [](const std::string& key) { settings_set_double(key, 7.0); }, {"7.0", 7, 7}},
    {"a decimal", [](const std::string& key) { settings_set_double(key, 2.75); }, {"2.75", 2, 2.75}},
    {"a decimal written with an exponent", [](const std::string& key) { settings_set_double(key, 1e20); },
     {"1.0e+20", 1, 1e20}},
    {"minus zero", [](const std::string& key) { settings_set_double(key, -0.0); }, {"0.0", 0, 0}},
};

// Every pair of sets, the second under another type or the same: each get reads the value set last,
// at once, and what the file gives back when the key is read from it again.
TEST_F(settings_test, every_type_reads_the_value_set_last_whatever_type_set_it) {
  // Keys are collected in loop order, second index fastest, and the check after the flush relies
  // on that order to find the row that set each key last.
  std::vector<std::string> keys;
  for (std::size_t first = 0; first < std::size(typed_sets); ++first) {
    for (std::size_t second = 0; second < std::size(typed_sets); ++second) {
      SCOPED_TRACE(fmt::format("{}, then {}", typed_sets[first].name, typed_sets[second].name));
      // The reference points into the vector and holds until the next emplace_back, which may move
      // the strings. It is not used beyond this pass of the loop.
      const std::string& key = keys.emplace_back(fmt::format("views.{}.{}", first, second));
      typed_sets[first].set(key);
      // Read without a flush, so this result comes from the cache and not from the file.
      EXPECT_EQ(reads_of(key), typed_sets[first].reads);
      EXPECT_TRUE(settings_has(key));
      typed_sets[second].set(key);
      EXPECT_EQ(reads_of(key), typed_sets[second].reads);
      EXPECT_TRUE(settings_has(key));
    }
  }
  ASSERT_EQ(settings_db_flush().unwritten, 0u);
  // Drops the cached entries, so the gets below have to read the file. The flush before it makes
  // sure that the last sets are there to be read.
  settings_forget([](const std::string& key) { return key.starts_with("views."); });
  for (std::size_t n = 0; n < keys.size(); ++n) {
    // With ten rows in the table, key 37 was set by row 3 and then by row 7, and 37 % 10 gives the
    // 7.
    const typed_set& last = typed_sets[n % std::size(typed_sets)];
    EXPECT_EQ(row_of(keys[n]), std::get<std::string>(last.reads)) << keys[n];
    EXPECT_EQ(reads_of(keys[n]), last.reads) << keys[n];
  }
}

TEST_F(settings_test, eight_threads_setting_under_every_type_each_read_what_they_set_last) {
  constexpr int threads = 8;
  constexpr int rounds = 30;
  // Sized before the threads start, so the strings stay where they are. Each thread appends to its
  // own one, which needs no lock, and the main thread looks at them after the joins.
  std::vector<std::string> misreads(threads);
  std::vector<std::thread> setters;
  for (int t = 0; t < threads; ++t) {
    setters.emplace_back([t, &misreads] {
      const std::string key = fmt::format("views.thread.{}", t);
      for (int round = 0; round < rounds; ++round) {
        // Threads start at different rows and move on by one each round, so different types are
        // set at the same time. Thread 3 in round 9 uses row (3 + 9) % 10 = 2, and 30 rounds go
        // through the ten rows three times.
        const typed_set& set = typed_sets[(t + round) % std::size(typed_sets)];
        set.set(key);
        if (reads_of(key) != set.reads || !settings_has(key)) misreads[t] += fmt::format("{} ({}); ", set.name, round);
      }
    });
  }
  for (auto& setter : setters) setter.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(misreads[t], "") << "thread " << t;
}

// The default one get cached is the key's value for every type, but the key holds no value: no
// row is written for it, not even by a set of the same value. A set of another type that reads as
// the same number is a change when it is stored as another text.
TEST_F(settings_test, a_default_cached_by_one_type_is_read_by_every_type_and_is_no_stored_value) {
  EXPECT_EQ(settings_get_int64("defaulted", 5), 5);
  EXPECT_EQ(reads_of("defaulted"), typed_reads("5", 5, 5));
  settings_set_int64("defaulted", 5);
  EXPECT_FALSE(settings_has("defaulted"));
  EXPECT_EQ(rows_of("defaulted"), 0);
  // The cached text is 5 and the new one is 5.0, so this set is stored although both read as the
  // number 5.
  settings_set_double("defaulted", 5.0);
  EXPECT_TRUE(settings_has("defaulted"));
  EXPECT_EQ(reads_of("defaulted"), typed_reads("5.0", 5, 5));
  EXPECT_EQ(row_of("defaulted"), "5.0");
}

// Each key gets its own value back, so neither the cache nor the table may fold case.
TEST_F(settings_test, keys_that_differ_in_case_are_two_keys) {
  settings_set_string("Key", "upper");
  settings_set_string("key", "lower");
  EXPECT_EQ(row_of("Key"), "upper");
  EXPECT_EQ(row_of("key"), "lower");
}

TEST_F(settings_test, a_nan_is_refused_and_changes_nothing) {
  settings_set_double("length", 1.0);
  try {
    settings_set_double("length", std::nan(""));
    // FAIL returns from the test and throws no botex, so the handler below does not take a missing
    // refusal for the expected one.
    FAIL() << "NaN accepted";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_GENERIC);
  }
  // The refusal has to come before the cache or the queue is touched: the old value is still read,
  // and the journal has just the row of the first set.
  EXPECT_EQ(settings_get_double("length", 0), 1.0);
  EXPECT_EQ(history_of("length"), 1);
}

// Which of the two keys hold the value before one set of both, and whether both are cached then
// (else their rows are read from the file, as a first use of the keys reads them).
struct both_keys_case {
  const char* name;
  bool first_holds;
  bool second_holds;
  bool cached;
};

TEST_F(settings_test, a_set_of_two_keys_writes_what_a_set_of_each_in_turn_writes) {
  const both_keys_case cases[] = {
      {"neither holds the value, both cached", false, false, true},
      {"neither holds the value, neither cached", false, false, false},
      {"the first holds it, both cached", true, false, true},
      {"the first holds it in the file only", true, false, false},
      {"the second holds it, both cached", false, true, true},
      {"the second holds it in the file only", false, true, false},
      {"both hold it, both cached", true, true, true},
      {"both hold it in the file only", true, true, false},
  };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.name);
    const std::string first = fmt::format("both.{}.first", n), second = fmt::format("both.{}.second", n);
    // The names expected in the journal, oldest first: those written by the preparation, then
    // those the set of both still has to write. When just the second key holds the value, that is
    // second, then first.
    std::vector<std::string> journal;
    for (const auto& [key, holds] : {std::pair{first, c.first_holds}, std::pair{second, c.second_holds}}) {
      if (!holds) continue;
      settings_set_int64(key, 5);
      journal.push_back(key);
    }
    ASSERT_EQ(settings_db_flush().unwritten, 0u);
    if (c.cached) {
      // A key that does not hold the value gets 0 cached here, which differs from 5, so the set
      // below is still a change for it. A key that holds 5 keeps it.
      settings_get_int64(first, 0);
      settings_get_int64(second, 0);
    } else {
      settings_forget([&](const std::string& key) { return key == first || key == second; });
    }
    // Taken after the preparation, so that a difference at the end can come from the set of both
    // keys alone.
    const std::uint64_t changes = settings_changes();

    // Passes copies of the names, as first and second are needed again for the checks below.
    settings_set_int64(std::string(first), std::string(second), 5);
    // A key that already holds 5 must add no second journal row, so it is expected again in
    // neither of these lines.
    if (!c.first_holds) journal.push_back(first);
    if (!c.second_holds) journal.push_back(second);
    std::vector<std::string> stored;
    settings_db_flush();
    for (const auto& row : sqlite_query(settings_file(), "SELECT name FROM history WHERE name IN ('" + first + "', '" +
                                                             second + "') ORDER BY rowid;"))
      stored.push_back(row[0]);
    EXPECT_EQ(stored, journal);
    EXPECT_EQ(row_of(first), "5");
    EXPECT_EQ(row_of(second), "5");
    EXPECT_EQ(settings_get_int64(first, 0), 5);
    EXPECT_EQ(settings_get_int64(second, 0), 5);
    // The counter moves when at least one of the two keys changed and stands still when both
    // already held the value.
    EXPECT_EQ(settings_changes() != changes, !(c.first_holds && c.second_holds));
  }
}

// Each value type, and a key given twice, which its second set finds holding the value.
TEST_F(settings_test, a_set_of_two_keys_stores_every_value_type_and_refuses_a_nan_for_both) {
  settings_set_double(std::string("both.real"), std::string("both.real&L1"), 2.5);
  settings_set_string(std::string("both.text"), std::string("both.text&L1"), "five");
  settings_set_int64(std::string("both.twice"), std::string("both.twice"), 7);
  EXPECT_EQ(row_of("both.real"), "2.5");
  EXPECT_EQ(row_of("both.real&L1"), "2.5");
  EXPECT_EQ(row_of("both.text"), "five");
  EXPECT_EQ(row_of("both.text&L1"), "five");
  EXPECT_EQ(row_of("both.twice"), "7");
  EXPECT_EQ(history_of("both.twice"), 1);

  // Compares just the first character of the refusal with the error code, which works because the
  // code is a single digit.
  EXPECT_EQ(refusal_of([] { settings_set_double(std::string("both.real"), std::string("both.real&L1"), std::nan("")); })
                .substr(0, 1),
            std::to_string(BE_GENERIC));
  EXPECT_EQ(settings_get_double("both.real", 0), 2.5);
  EXPECT_EQ(settings_get_double("both.real&L1", 0), 2.5);
  // Two rows, one for each key from the set of 2.5. The NaN is refused before the first key is
  // written, so no half of the pair goes through.
  EXPECT_EQ(history_of("both.real") + history_of("both.real&L1"), 2);
}

TEST_F(settings_test, closing_waits_until_every_queued_set_is_in_the_file) {
  for (int i = 0; i < 3000; ++i) settings_set_string(fmt::format("queued.{}", i), "x");
  // Takes the place of a flush: closing has to drain the queue itself, and the counts below are
  // read straight from the file.
  db_settings_close();
  EXPECT_EQ(sqlite_scalar(settings_file(), "SELECT count(*) FROM settings WHERE name LIKE 'queued.%';"), "3000");
  EXPECT_EQ(sqlite_scalar(settings_file(), "SELECT count(*) FROM history WHERE name LIKE 'queued.%';"), "3000");
}

TEST_F(settings_test, a_failing_write_is_logged_and_the_store_goes_on) {
  log_capture log;
  // Puts the key into the cache while the store is open. Without this the set after the closing
  // would have to read the file and would fail in the caller, not in the writer.
  settings_get_int64("late", 0);
  db_settings_close();
  settings_set_int64("late", 1);  // cached already: no read, the write fails in the writer
  settings_db_flush();
  EXPECT_NE(log.text().find("queued writes did not reach the file"), std::string::npos);
  // The cache keeps the value that failed to reach the file, so readers go on seeing the last set.
  EXPECT_EQ(settings_get_int64("late", 0), 1);
  // This key is not cached, so the get needs the closed file and throws instead of quietly
  // returning its default.
  EXPECT_THROW(settings_get_int64("never read", 0), botex);
  db_settings_init();
  // Differs from the cached 1, so it counts as a change and is queued again after the reopening.
  settings_set_int64("late", 2);
  EXPECT_EQ(row_of("late"), "2");
}

TEST_F(settings_test, the_dump_holds_every_cached_key_once) {
  settings_rollback(0);
  // With nothing cached the dump is a null value, not an empty object.
  EXPECT_TRUE(settings_to_json().isNull());
  settings_get_int64("seven", 7);
  settings_set_string("twice", "text");
  // The same key under another type replaces the text, so the dump has one entry for it, with the
  // type set last.
  settings_set_double("twice", 2.5);
  // The value is 1099511627779, which does not fit into 32 bits, so a narrowing on the way into
  // the dump would show.
  settings_set_int64("wide", (std::int64_t{1} << 40) + 3);
  const Json::Value dump = settings_to_json();
  EXPECT_EQ(dump["seven"].asInt64(), 7);
  EXPECT_TRUE(dump["twice"].isDouble());
  EXPECT_EQ(dump["twice"].asDouble(), 2.5);
  EXPECT_EQ(dump["wide"].asInt64(), (std::int64_t{1} << 40) + 3);
  // Counts seven, twice and wide. The first is just a cached default without a row, and it is
  // dumped all the same.
  EXPECT_EQ(dump.size(), 3u);
}

TEST_F(settings_test, the_rollback_throws_away_recent_changes) {
  settings_set_string("older", "ten minutes ago");
  settings_db_flush();
  // The flush above puts the rows in place to be backdated. Both tables get a time 600 seconds
  // back, well outside the 60 given to the rollback, so this value has to survive it.
  ASSERT_TRUE(sqlite_exec(settings_db(), "UPDATE history SET ts = datetime('now', '-600 seconds') WHERE name = 'older';"
                                         "UPDATE settings SET ts = datetime('now', '-600 seconds') WHERE name = 'older';"));
  settings_set_string("older", "changed now");
  settings_set_string("recent", "just now");
  settings_set_string("Nozzle1.ord", "1 1 1");

  settings_rollback(60);  // the three sets are still queued: the rollback must see them first
  EXPECT_EQ(settings_get_string("older", "none"), "ten minutes ago");
  EXPECT_EQ(settings_get_string("recent", "none"), "none");
  // The set is undone back to the value of the default row, while the key recent, which had no
  // earlier value, is gone altogether.
  EXPECT_EQ(settings_get_string("Nozzle1.ord", "none"), "568 239 0");
  EXPECT_EQ(rows_of("recent"), 0);
  EXPECT_EQ(history_of("recent"), 0);
}

struct filter_case {
  const char* pattern;
  const char* key;
  bool logged;
};

// The expression has to match the whole key: Ref alone does not match Ref.ord, while Ref.* does.
// An empty expression logs nothing.
TEST_F(settings_test, text_keys_matching_log_options_with_are_logged) {
  // One key under changing expressions: each new expression decides again what the last one did.
  const filter_case cases[] = {
      {"Ref.*", "Ref.ord", true}, {"Ref", "Ref.ord", false}, {"", "Ref.ord", false}, {"R.f\\.ord", "Ref.ord", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    set_env("log_options_with", c.pattern);
    conf_init();
    // A new capture for each case keeps the lines of the previous expression out of the text
    // searched below.
    log_capture log;
    settings_get_string(c.key, "");
    // Sets the value the key already holds. No row is written for it, yet the call is logged when
    // the key matches.
    settings_set_string(c.key, "525 233 0");
    const std::string text = log.text();
    EXPECT_EQ(text.find(fmt::format("_DB_READ_({}) => 525 233 0", c.key)) != std::string::npos, c.logged);
    EXPECT_EQ(text.find(fmt::format("_DB_WRITE_({}) <= 525 233 0", c.key)) != std::string::npos, c.logged);
  }
}

// The set meets no cache entry: it is logged before the row is read, and the get after it too.
TEST_F(settings_test, a_text_set_of_a_key_never_read_is_logged) {
  set_env("log_options_with", "Ref.*");
  conf_init();
  log_capture log;
  settings_set_string("Ref.new", "1 2 3");
  EXPECT_EQ(settings_get_string("Ref.new", ""), "1 2 3");
  const std::string text = log.text();
  EXPECT_NE(text.find("_DB_WRITE_(Ref.new) <= 1 2 3"), std::string::npos) << text;
  EXPECT_NE(text.find("_DB_READ_(Ref.new) => 1 2 3"), std::string::npos) << text;
}

TEST_F(settings_test, an_invalid_log_options_with_is_reported_once_and_logs_nothing) {
  set_env("log_options_with", "(unclosed");
  conf_init();
  // Starts after conf_init, so the report found below was made when the expression was used and
  // not when the configuration was read.
  log_capture log;
  EXPECT_EQ(settings_get_string("Ref.ord", ""), "525 233 0");
  settings_set_string("Ref.ord", "1 2 3");
  EXPECT_EQ(settings_get_string("Ref.ord", ""), "1 2 3");
  const std::string text = log.text();
  const auto first = text.find("is no regular expression");
  ASSERT_NE(first, std::string::npos) << text;
  // Searches on from just behind the first hit: three calls use the broken expression, but one
  // report is allowed.
  EXPECT_EQ(text.find("is no regular expression", first + 1), std::string::npos);
  EXPECT_EQ(text.find("_DB_"), std::string::npos);
}

}  // namespace
