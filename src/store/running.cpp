#include "store/running.h"

#include "base/debug.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "store/db_s.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

template <typename T>
struct running_cache {
  std::mutex mutex;
  // Hashed: the machine's objects read their state through it, hundreds of keys for one run report.
  std::unordered_map<std::string, T> values;
  // The entries the table may not hold as they are cached (set, or cached as a default), each
  // with the number of its last change: a write forgets only a change it wrote.
  std::map<std::string, std::uint64_t> changed;
  std::uint64_t changes = 0;
};

running_cache<std::int64_t> g_int64s;
running_cache<double> g_doubles;
running_cache<std::string> g_strings;

// How a value is read from its column and written as text, per type.
std::int64_t read_value(const sqlite_statement& row, std::int64_t*) { return row.column_int64(0); }
std::string read_value(const sqlite_statement& row, std::string*) { return row.column_text(0); }
// Stored doubles are texts of 17 significant digits; read them exactly and in the classic form,
// whatever SQLite's own conversion would round. Text without a leading number reads as 0.
double read_value(const sqlite_statement& row, double*) {
  const std::string text = row.column_text(0);
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r')) ++begin;
  double value = 0;
  if (std::from_chars(begin, end, value).ec != std::errc()) return 0;
  return value;
}

std::string value_text(std::int64_t value) { return std::to_string(value); }
// printf's "%.17g", without the formatting library's parsing of a format at every value.
std::string value_text(double value) {
  constexpr int digits = 17;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
  return std::string(text, end);
}
std::string value_text(const std::string& value) { return value; }

// The caller holds the cache's mutex.
template <typename T>
void note_change(running_cache<T>& cache, const std::string& key) {
  cache.changed[key] = ++cache.changes;
}

template <typename T>
T running_get(running_cache<T>& cache, const std::string& key, const T& value_default) {
  std::lock_guard lock(cache.mutex);
  if (const auto found = cache.values.find(key); found != cache.values.end()) return found->second;
  sqlite_statement select(db_s_handle(), "SELECT value FROM running WHERE name = ?;");
  select.bind(1, key);
  const bool stored = select.step();
  T value = stored ? read_value(select, static_cast<T*>(nullptr)) : value_default;
  select.finish();
  if (!stored) note_change(cache, key);
  return cache.values.emplace(key, std::move(value)).first->second;
}

template <typename T>
void running_set(running_cache<T>& cache, const std::string& key, const T& value) {
  std::lock_guard lock(cache.mutex);
  cache.values[key] = value;
  note_change(cache, key);
}

using running_row = std::pair<std::string, std::string>;

// The text each row holds as this process last committed it, by name: a step's write leaves out a
// value set again to the text its row already holds. A row is unknown while a write of it is under
// way, so that a write rolled back leaves it to the next; all are forgotten once the session
// database has been opened again, as that may be another file. Entries stay once made: the books
// write the same few names after every part.
struct committed_text {
  std::string text;
  bool known = false;
};

struct committed_rows {
  std::mutex mutex;
  std::uint64_t opening = 0;
  std::unordered_map<std::string, committed_text> texts;
};

committed_rows g_committed;

// The caller holds g_committed.mutex.
void forget_other_file() {
  const std::uint64_t opening = db_s_openings();
  if (g_committed.opening == opening) return;
  g_committed.texts.clear();
  g_committed.opening = opening;
}

// Drops the rows that would store nothing new: the last row of a name decides what its row ends
// holding, so an earlier one is dropped, and so is a last one whose text the row holds already.
void leave_out_committed(std::vector<running_row>& rows) {
  // Each row's name and place, by name and then place: the last of a run of one name is its last row.
  thread_local std::vector<std::pair<std::string_view, std::size_t>> order;
  order.clear();
  for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(rows[i].first, i);
  std::sort(order.begin(), order.end());
  std::vector<bool> dropped(rows.size());
  {
    const std::lock_guard lock(g_committed.mutex);
    forget_other_file();
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::size_t row = order[i].second;
      if (i + 1 < order.size() && order[i + 1].first == order[i].first) {
        dropped[row] = true;
      } else if (const auto found = g_committed.texts.find(rows[row].first); found != g_committed.texts.end()) {
        dropped[row] = found->second.known && found->second.text == rows[row].second;
      }
    }
  }
  order.clear();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!dropped[i]) {
      if (kept != i) rows[kept] = std::move(rows[i]);
      ++kept;
    }
  rows.resize(kept);
}

void forget_committed(const std::vector<running_row>& rows) {
  const std::lock_guard lock(g_committed.mutex);
  forget_other_file();
  for (const auto& [name, value] : rows)
    if (const auto found = g_committed.texts.find(name); found != g_committed.texts.end()) found->second.known = false;
}

// In row order, so that of two rows of one name the later, which the table keeps, is remembered.
void note_committed(const std::vector<running_row>& rows) {
  const std::lock_guard lock(g_committed.mutex);
  forget_other_file();
  for (const auto& [name, value] : rows) {
    committed_text& committed = g_committed.texts.try_emplace(name).first->second;
    committed.text = value;
    committed.known = true;
  }
}

// The changes one write takes along, per cache: key and change number.
using written_changes = std::vector<std::pair<std::string, std::uint64_t>>;

template <typename T>
written_changes append_rows(running_cache<T>& cache, std::vector<running_row>& rows, bool changed_only) {
  std::lock_guard lock(cache.mutex);
  written_changes written(cache.changed.begin(), cache.changed.end());
  if (changed_only) {
    for (const auto& [key, change] : written) rows.emplace_back(key, value_text(cache.values.at(key)));
  } else {
    // In key order, as the changes are written.
    const auto first = static_cast<std::ptrdiff_t>(rows.size());
    for (const auto& [key, value] : cache.values) rows.emplace_back(key, value_text(value));
    std::sort(rows.begin() + first, rows.end());
  }
  return written;
}

template <typename T>
void forget_written(running_cache<T>& cache, const written_changes& written) {
  std::lock_guard lock(cache.mutex);
  for (const auto& [key, change] : written)
    if (const auto found = cache.changed.find(key); found != cache.changed.end() && found->second == change)
      cache.changed.erase(found);
}

// A whole row is replaced: the stored row is deleted and appended anew, so its table page, the page
// it moves to and its name's index entry are all written again; updated in place, only its own page
// is. The table's names, values and times end the same either way.
//
// The statement of that many rows, its text made once per thread, count and form: the books write a
// few rows after every part, mostly the same number.
const std::string& insert_sql(std::size_t count, row_write form) {
  thread_local std::map<std::pair<std::size_t, row_write>, std::string> texts;
  auto [text, made] = texts.try_emplace({count, form});
  if (made) {
    std::string& sql = text->second;
    sql = form == row_write::whole ? "INSERT OR REPLACE INTO running (name, value, ts) VALUES "
                                     : "INSERT INTO running (name, value, ts) VALUES ";
    for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "(?, ?, ?)" : ", (?, ?, ?)";
    sql += form == row_write::whole ? ";" : " ON CONFLICT (name) DO UPDATE SET value = excluded.value, ts = excluded.ts;";
  }
  return text->second;
}

// Name, value and write time.
constexpr int k_row_parameters = 3;

// The rows and the time outlive the statement, so their texts are bound without a copy. The time
// is the text datetime('now') gives, made once for all rows rather than by SQLite for each.
void write_rows(sqlite3* db, const std::vector<running_row>& rows, std::size_t first, std::size_t count,
                row_write form, const std::string& now) {
  sqlite_statement insert(db, insert_sql(count, form));
  // No lock of ours is held here: the binds and the step take the connection's own lock once.
  const sqlite_connection_hold hold(db);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& [name, value] = rows[first + i];
    const int position = static_cast<int>(k_row_parameters * i + 1);
    insert.bind_borrowed(position, name).bind_borrowed(position + 1, value).bind_borrowed(position + 2, now);
  }
  insert.step();
  insert.finish();
}

void persist_rows(bool changed_only, row_write form) {
  std::vector<running_row> rows;
  written_changes int64s = append_rows(g_int64s, rows, changed_only);
  written_changes doubles = append_rows(g_doubles, rows, changed_only);
  written_changes strings = append_rows(g_strings, rows, changed_only);
  if (rows.empty()) return;
  const auto start = std::chrono::system_clock::now();
  if (form == row_write::in_place) leave_out_committed(rows);
  forget_committed(rows);

  sqlite3* db = db_s_handle();
  // A statement holds as many rows as the connection's parameter limit allows, and several
  // statements go into one transaction so that the table gets all rows or none.
  const int parameter_limit = db ? sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1) : k_row_parameters;
  const std::size_t rows_per_statement = static_cast<std::size_t>(std::max(1, parameter_limit / k_row_parameters));
  std::optional<sqlite_transaction> transaction;
  if (rows.size() > rows_per_statement) transaction.emplace(db);
  const std::string now = utc_now_string();
  for (std::size_t first = 0; first < rows.size(); first += rows_per_statement)
    write_rows(db, rows, first, std::min(rows_per_statement, rows.size() - first), form, now);
  // The changes of the rows left out go too: the table holds them.
  sqlite_after_commit(db, [int64s = std::move(int64s), doubles = std::move(doubles), strings = std::move(strings),
                           rows = std::move(rows)] {
    forget_written(g_int64s, int64s);
    forget_written(g_doubles, doubles);
    forget_written(g_strings, strings);
    note_committed(rows);
  });
  if (transaction) transaction->commit();

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - start);
  BOT_LOG(debug) << "running persistance used: " << static_cast<double>(elapsed.count()) / 1000 << " seconds";
}

}  // namespace

std::int64_t running_get_int64(const std::string& key, const std::int64_t& value_default) {
  return running_get(g_int64s, key, value_default);
}
double running_get_double(const std::string& key, const double& value_default) {
  return running_get(g_doubles, key, value_default);
}
std::string running_get_string(const std::string& key, const std::string& value_default) {
  return running_get(g_strings, key, value_default);
}

void running_set_int64(const std::string& key, const std::int64_t& value) { running_set(g_int64s, key, value); }
void running_set_double(const std::string& key, const double& value) { running_set(g_doubles, key, value); }
void running_set_string(const std::string& key, const std::string& value) { running_set(g_strings, key, value); }

void running_persist() { persist_rows(false, row_write::whole); }

void running_persist_changed() { persist_rows(true, row_write::whole); }

void running_persist_changed_in_place() { persist_rows(true, row_write::in_place); }
