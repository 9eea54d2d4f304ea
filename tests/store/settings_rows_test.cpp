// How the drains store their rows, on a real settings file: many rows to a statement, with the key
// texts kept bound from one statement to the next. What they store is compared with what one
// single-row statement of each value type per row stores in a file of the same schema beside it; a
// row refused half-way through a drain leaves nothing of the drain in the file, and the drain is
// tried again until it is stored; and with the journal at its bound, every key's current row is its
// newest journal row after every drain.
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "settings_fixture.h"
#include "sqlite_faults.h"
#include "sqlite_file.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

using namespace std::chrono_literals;

// The values a set of each type may meet: numbers at the edges of their text forms, texts that look
// like numbers, an empty text and a text longer than a page of the file.
const std::vector<settings_value> integer_values = {
    std::int64_t{0},  std::int64_t{7}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
    std::int64_t{120}, std::numeric_limits<std::int64_t>::max(), std::int64_t{1234567890123}};
const std::vector<settings_value> real_values = {0.5, 1.0 / 3, -2.5e-8, 1e15, 1e16, 1e300, 123456789.125, -0.0, 2.0};
const std::vector<settings_value> text_values = {std::string(),     std::string("text"),   std::string(" 12 "),
                                                 std::string("12"), std::string("0x1F"),   std::string("Zürich"),
                                                 std::string("1e5"), std::string(5000, 'p')};

// Key k holds one type: the key "" and every third key after it text, the others integers and
// reals. "rows.1" and "rows.10" are prefixes of other keys.
std::string key_of(int k) { return k == 0 ? std::string() : fmt::format("rows.{}", k); }

const std::vector<settings_value>& values_of_key(int k) {
  switch (k % 3) {
    case 0: return text_values;
    case 1: return integer_values;
    default: return real_values;
  }
}

// Cached before the sets of a drain, so that they need no read of the file while the writer is
// held: a value none of the sets gives.
void cache_unset(int k) {
  const std::string key = key_of(k);
  if (k % 3 == 0) settings_get_string(key, "unset");
  else if (k % 3 == 1) settings_get_int64(key, -77);
  else settings_get_double(key, -77.25);
}

void set_in_store(const std::string& key, const settings_value& value) {
  if (const auto* real = std::get_if<double>(&value)) settings_set_double(key, *real);
  else if (const auto* integer = std::get_if<std::int64_t>(&value)) settings_set_int64(key, *integer);
  else settings_set_string(key, std::get<std::string>(value));
}

// A file of the settings file's schema in which every set is stored by the two single-row
// statements of its type, one row a statement, each value bound as its own type.
class single_row_file {
public:
  single_row_file(const fs::path& file, const fs::path& schema_of) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &m_db), SQLITE_OK);
    for (const auto& table : sqlite_query(schema_of, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name "
                                                     "IN ('settings', 'history');"))
      EXPECT_TRUE(sqlite_exec(m_db, table[0]));
  }
  ~single_row_file() { sqlite3_close(m_db); }
  single_row_file(const single_row_file&) = delete;
  single_row_file& operator=(const single_row_file&) = delete;

  void store(const std::string& key, const settings_value& value) {
    for (const char* sql : {"INSERT OR REPLACE INTO settings (name, value) VALUES (?, ?);",
                            "INSERT INTO history (name, value, ts) VALUES (?, ?, datetime('now'));"}) {
      sqlite_statement statement(m_db, sql);
      statement.bind(1, key);
      std::visit([&](const auto& held) { statement.bind(2, held); }, value);
      statement.step();
      statement.finish();
    }
  }
  sqlite3* db() const { return m_db; }

private:
  sqlite3* m_db = nullptr;
};

// The rows of the keys the tests set, as both files hold them.
const char* const current_rows_sql =
    "SELECT name, value, typeof(value), typeof(ts), length(ts) FROM settings WHERE name = '' OR name LIKE "
    "'rows.%' ORDER BY name;";
const char* const journal_rows_sql =
    "SELECT name, value, typeof(value), typeof(ts), length(ts) FROM history WHERE name = '' OR name LIKE "
    "'rows.%' ORDER BY rowid;";

class settings_rows_test : public settings_file_test {
protected:
  void SetUp() override {
    settings_file_test::SetUp();
    open_settings();
    settings_rollback(0);
  }

  // Sets made in turn while the writer is held, so that one drain stores them all: the n-th of them
  // sets key keys[n], to the next value of its key's type after the one it took last. A set of the
  // value its key holds changes nothing, in the store as in the reference. Returns the sets that
  // changed a value.
  std::vector<std::pair<std::string, settings_value>> set_keys(const std::vector<int>& keys) {
    for (const int k : keys)
      if (!m_next_value.contains(k)) cache_unset(k);
    std::vector<std::pair<std::string, settings_value>> changing;
    const settings_db_exclusive held;
    for (const int k : keys) {
      const auto& values = values_of_key(k);
      const settings_value& value = values[m_next_value[k]++ % values.size()];
      set_in_store(key_of(k), value);
      const auto last = m_last_value.find(k);
      if (last != m_last_value.end() && last->second == value) continue;
      m_last_value[k] = value;
      changing.emplace_back(key_of(k), value);
    }
    return changing;
  }

private:
  std::map<int, std::size_t> m_next_value;
  std::map<int, settings_value> m_last_value;
};

// Key k of set i of a drain, for drains whose keys meet the keys bound by the drain before them in
// some places of a statement and not in others.
struct drain_case {
  const char* name;
  int sets;
  int (*key)(int i);
};

TEST_F(settings_rows_test, drains_store_the_rows_and_types_that_single_row_statements_store) {
  const drain_case drains[] = {
      {"2 x 256 + 64 + 16 + 4 + 3 sets over 90 keys", 599, [](int i) { return i % 90; }},
      {"600 sets of two keys in turn", 600, [](int i) { return 40 + i % 2; }},
      {"300 sets over 23 keys in another order", 300, [](int i) { return (i * 7) % 23; }},
      {"257 sets over the 90 keys again", 257, [](int i) { return i % 90; }},
      {"one set", 1, [](int) { return 4; }},
      {"85 sets of three keys", 85, [](int i) { return 40 + i % 3; }},
  };
  single_row_file reference(path_work() / "single_rows.db", settings_file());
  for (const auto& drain : drains) {
    SCOPED_TRACE(drain.name);
    std::vector<int> keys;
    for (int i = 0; i < drain.sets; ++i) keys.push_back(drain.key(i));
    for (const auto& [key, value] : set_keys(keys)) reference.store(key, value);
    ASSERT_EQ(settings_db_flush().unwritten, 0u);

    EXPECT_EQ(sqlite_query(settings_file(), current_rows_sql), sqlite_query(reference.db(), current_rows_sql));
    EXPECT_EQ(sqlite_query(settings_file(), journal_rows_sql), sqlite_query(reference.db(), journal_rows_sql));
  }
}

TEST_F(settings_rows_test, a_drain_refused_half_way_stores_nothing_and_is_tried_again_until_it_is_stored) {
  settings_set_string("rows.before", "stored");
  ASSERT_EQ(settings_db_flush().unwritten, 0u);
  // A row of the second full statement of the drain is refused, after a whole statement of rows.
  ASSERT_TRUE(sqlite_exec(settings_db(), "CREATE TEMP TRIGGER refuse AFTER INSERT ON main.history WHEN NEW.value = "
                                         "'refused' BEGIN SELECT RAISE(ABORT, 'row refused'); END;"));
  constexpr int sets = 700;
  constexpr int refused_at = 400;
  for (int k = 0; k < 50; ++k) settings_get_string(fmt::format("rows.{}", k), "unset");
  std::vector<std::string> journal;
  {
    const settings_db_exclusive held;
    for (int i = 0; i < sets; ++i) {
      const std::string value = i == refused_at ? "refused" : fmt::format("{:04}", i);
      settings_set_string(fmt::format("rows.{}", i % 50), value);
      journal.push_back(value);
    }
  }
  const settings_db_drain refused = settings_db_flush();
  EXPECT_EQ(refused.unwritten, static_cast<std::size_t>(sets));
  EXPECT_NE(refused.failure.find("row refused"), std::string::npos) << refused.failure;
  EXPECT_EQ(rows_in("history", "name LIKE 'rows.%' AND name <> 'rows.before'"), 0);
  EXPECT_EQ(rows_in("settings", "name LIKE 'rows.%' AND name <> 'rows.before'"), 0);

  ASSERT_TRUE(sqlite_exec(settings_db(), "DROP TRIGGER refuse;"));
  // Nobody asks: the writer tries again on its own.
  EXPECT_TRUE(holds_within(
      [&] { return sqlite_scalar(settings_file(), "SELECT count(*) FROM history WHERE name LIKE 'rows.%';") ==
                   std::to_string(sets + 1); },
      10s));
  std::vector<std::string> stored;
  for (const auto& row : sqlite_query(settings_file(), "SELECT value FROM history WHERE name LIKE 'rows.%' AND name "
                                                       "<> 'rows.before' ORDER BY rowid;"))
    stored.push_back(row[0]);
  EXPECT_EQ(stored, journal);
  EXPECT_EQ(sqlite_scalar(settings_file(), "SELECT value FROM settings WHERE name = 'rows.0';"),
            fmt::format("{:04}", sets - 50));
}

// Rows that all stay, each the only row of its key, just below the bound: the drains take the
// journal past it, and the pruning passes those rows and prunes the drains' own.
TEST_F(settings_rows_test, with_the_journal_at_its_bound_each_current_row_is_its_newest_journal_row_after_every_drain) {
  fill_settings_journal({3700, "printf('kept.%04d', i)", "printf('%04500d', i)", "datetime('now', '-2 days')"});
  db_settings_close();
  db_settings_init();
  constexpr int drains = 16;
  constexpr int sets_per_drain = 600;
  std::size_t changing = 0;
  for (int drain = 0; drain < drains; ++drain) {
    std::vector<int> keys;
    for (int i = 0; i < sets_per_drain; ++i) keys.push_back(1 + (drain * 13 + i * (drain % 5 + 1)) % 40);
    changing += set_keys(keys).size();
    ASSERT_EQ(settings_db_flush().unwritten, 0u);

    std::map<std::string, std::string> newest_journal_row;
    for (const auto& row : sqlite_query(settings_file(), "SELECT name, value FROM history WHERE name LIKE 'rows.%' "
                                                         "ORDER BY rowid;"))
      newest_journal_row[row[0]] = row[1];
    std::map<std::string, std::string> current_row;
    for (const auto& row : sqlite_query(settings_file(), "SELECT name, value FROM settings WHERE name LIKE 'rows.%';"))
      current_row[row[0]] = row[1];
    EXPECT_EQ(current_row, newest_journal_row) << "after drain " << drain;
  }
  EXPECT_EQ(rows_in("history", "name LIKE 'kept.%'"), 3700);
  EXPECT_LT(rows_in("history", "name LIKE 'rows.%'"), static_cast<long long>(changing))
      << "the drains' own rows were pruned";
}

}  // namespace
