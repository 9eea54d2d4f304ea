#include "store/running.h"

#include "base/debug.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "store/db_s.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <ctime>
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

// The text each row holds as this process last committed it, by name: a step's write leaves out a
// value set again to the text its row already holds. A row is unknown while a write of it is under
// way, so that a write rolled back leaves it to the next; all become unknown once the session
// database has been opened again, as that may be another file. Entries stay once made, and the
// cache entries of a name (one per type at most) point to its one text: the books write the same
// few names after every part, and a name is not hashed again for them.
struct committed_text {
  std::string text;
  bool known = false;
  // The last row of a write that stores this name, told within that write only.
  std::size_t last_row = 0;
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
  for (auto& [name, committed] : g_committed.texts) committed.known = false;
  g_committed.opening = opening;
}

committed_text& committed_of(const std::string& name) {
  const std::lock_guard lock(g_committed.mutex);
  return g_committed.texts.try_emplace(name).first->second;
}

}  // namespace

// A cached value with its name (the key of its node, which never moves) and the number of its last
// change the table may not hold yet (0 when it holds it).
template <typename T>
struct running_entry {
  T value{};
  const std::string* name = nullptr;
  committed_text* committed = nullptr;
  std::uint64_t change = 0;
};

namespace {

template <typename T>
struct running_cache {
  std::mutex mutex;
  // Hashed: the machine's objects read their state through it, hundreds of keys for one run report.
  std::unordered_map<std::string, running_entry<T>> values;
  // The entries the table may not hold as they are cached (set, or cached as a default), each once:
  // those whose change is not 0.
  std::vector<running_entry<T>*> changed;
  std::uint64_t changes = 0;
};

running_cache<std::int64_t> g_int64s;
running_cache<double> g_doubles;
running_cache<std::string> g_strings;

running_cache<std::int64_t>& cache_of(std::int64_t*) { return g_int64s; }
running_cache<double>& cache_of(double*) { return g_doubles; }
running_cache<std::string>& cache_of(std::string*) { return g_strings; }

template <typename T>
running_cache<T>& cache_of() {
  return cache_of(static_cast<T*>(nullptr));
}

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
void note_change(running_cache<T>& cache, running_entry<T>& entry) {
  if (entry.change == 0) cache.changed.push_back(&entry);
  entry.change = ++cache.changes;
}

// The entry of the key, made with a default value when the cache has none; the caller holds the
// cache's mutex.
template <typename T>
running_entry<T>& entry_named(running_cache<T>& cache, const std::string& key) {
  auto [found, made] = cache.values.try_emplace(key);
  if (made) {
    found->second.name = &found->first;
    found->second.committed = &committed_of(key);
  }
  return found->second;
}

// The cached entry, else one of the stored value, else one of the default noted as a change; the
// caller holds the cache's mutex.
template <typename T>
running_entry<T>& entry_read(running_cache<T>& cache, const std::string& key, const T& value_default) {
  if (const auto found = cache.values.find(key); found != cache.values.end()) return found->second;
  sqlite_statement select(db_s_handle(), "SELECT value FROM running WHERE name = ?;");
  select.bind(1, key);
  const bool stored = select.step();
  T value = stored ? read_value(select, static_cast<T*>(nullptr)) : value_default;
  select.finish();
  running_entry<T>& entry = entry_named(cache, key);
  entry.value = std::move(value);
  if (!stored) note_change(cache, entry);
  return entry;
}

template <typename T>
T running_get(const std::string& key, const T& value_default) {
  running_cache<T>& cache = cache_of<T>();
  std::lock_guard lock(cache.mutex);
  return entry_read(cache, key, value_default).value;
}

template <typename T>
void running_set(const std::string& key, const T& value) {
  running_cache<T>& cache = cache_of<T>();
  std::lock_guard lock(cache.mutex);
  running_entry<T>& entry = entry_named(cache, key);
  entry.value = value;
  note_change(cache, entry);
}

// A row of a write: its name and committed text are those of its cache entry.
struct running_row {
  const std::string* name;
  std::string value;
  committed_text* committed;
};

bool by_name(const running_row& left, const running_row& right) { return *left.name < *right.name; }

// Drops the rows that would store nothing new (the last row of a name decides what its row ends
// holding, so an earlier one is dropped, and so is a last one whose text the row holds already),
// then marks the rows left unknown until their write commits.
void leave_out_committed(std::vector<running_row>& rows, bool leave_out) {
  const std::lock_guard lock(g_committed.mutex);
  forget_other_file();
  if (leave_out) {
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].committed->last_row = i;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const committed_text& committed = *rows[i].committed;
      if (committed.last_row != i || (committed.known && committed.text == rows[i].value)) continue;
      if (kept != i) rows[kept] = std::move(rows[i]);
      ++kept;
    }
    rows.resize(kept);
  }
  for (const running_row& row : rows) row.committed->known = false;
}

// In row order, so that of two rows of one name the later, which the table keeps, is remembered.
void note_committed(const std::vector<running_row>& rows) {
  const std::lock_guard lock(g_committed.mutex);
  forget_other_file();
  for (const running_row& row : rows) {
    row.committed->text = row.value;
    row.committed->known = true;
  }
}

// The changes one write takes along, per cache: entry and change number.
template <typename T>
using written_changes = std::vector<std::pair<running_entry<T>*, std::uint64_t>>;

template <typename T>
written_changes<T> append_rows(running_cache<T>& cache, std::vector<running_row>& rows, bool changed_only) {
  std::lock_guard lock(cache.mutex);
  written_changes<T> written;
  written.reserve(cache.changed.size());
  for (running_entry<T>* entry : cache.changed) written.emplace_back(entry, entry->change);
  // In key order, as the whole write has them.
  const auto first = static_cast<std::ptrdiff_t>(rows.size());
  if (changed_only) {
    for (const auto& [entry, change] : written) rows.push_back({entry->name, value_text(entry->value), entry->committed});
  } else {
    for (const auto& [name, entry] : cache.values) rows.push_back({&name, value_text(entry.value), entry.committed});
  }
  std::sort(rows.begin() + first, rows.end(), by_name);
  return written;
}

template <typename T>
void forget_written(running_cache<T>& cache, const written_changes<T>& written) {
  std::lock_guard lock(cache.mutex);
  for (const auto& [entry, change] : written)
    if (entry->change == change) entry->change = 0;
  std::erase_if(cache.changed, [](const running_entry<T>* entry) { return entry->change == 0; });
}

// A whole row is replaced: the stored row is deleted and appended anew, so its table page, the page
// it moves to and its name's index entry are all written again; updated in place, only its own page
// is. The table's names, values and times end the same either way.
//
// The statement of that many rows, its text made once per thread, count and form: the books write a
// few rows after every part, mostly the same number. The write time is the first parameter, bound
// once for all rows; each row's name and value follow.
const std::string& insert_sql(std::size_t count, row_write form) {
  thread_local std::map<std::pair<std::size_t, row_write>, std::string> texts;
  auto [text, made] = texts.try_emplace({count, form});
  if (made) {
    std::string& sql = text->second;
    sql = form == row_write::whole ? "INSERT OR REPLACE INTO running (name, value, ts) VALUES "
                                     : "INSERT INTO running (name, value, ts) VALUES ";
    for (std::size_t i = 0; i < count; ++i)
      sql += fmt::format("{}(?{}, ?{}, ?1)", i == 0 ? "" : ", ", 2 * i + 2, 2 * i + 3);
    sql += form == row_write::whole ? ";" : " ON CONFLICT (name) DO UPDATE SET value = excluded.value, ts = excluded.ts;";
  }
  return text->second;
}

// Name and value; the write time is shared.
constexpr int k_row_parameters = 2;

// The text datetime('now') gives, made again only once the second has moved on: the books write
// after every hand-over, several times a second.
const std::string& now_text() {
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != second) {
    text = utc_time_string(static_cast<std::int64_t>(now));
    second = now;
  }
  return text;
}

// The rows and the time outlive the statement, so their texts are bound without a copy.
void write_rows(sqlite3* db, const std::vector<running_row>& rows, std::size_t first, std::size_t count,
                row_write form, const std::string& now) {
  sqlite_statement insert(db, insert_sql(count, form));
  // No lock of ours is held here: the binds and the step take the connection's own lock once.
  const sqlite_connection_hold hold(db);
  insert.bind_borrowed(1, now);
  for (std::size_t i = 0; i < count; ++i) {
    const running_row& row = rows[first + i];
    const int position = static_cast<int>(k_row_parameters * i + 2);
    insert.bind_borrowed(position, *row.name).bind_borrowed(position + 1, row.value);
  }
  insert.step();
  insert.finish();
}

void persist_rows(bool changed_only, row_write form) {
  std::vector<running_row> rows;
  written_changes<std::int64_t> int64s = append_rows(g_int64s, rows, changed_only);
  written_changes<double> doubles = append_rows(g_doubles, rows, changed_only);
  written_changes<std::string> strings = append_rows(g_strings, rows, changed_only);
  if (rows.empty()) return;
  const auto start = std::chrono::system_clock::now();
  leave_out_committed(rows, form == row_write::in_place);

  sqlite3* db = db_s_handle();
  // A statement holds as many rows as the connection's parameter limit allows, and several
  // statements go into one transaction so that the table gets all rows or none.
  const int parameter_limit = db ? sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1) : k_row_parameters + 1;
  const std::size_t rows_per_statement =
      static_cast<std::size_t>(std::max(1, (parameter_limit - 1) / k_row_parameters));
  std::optional<sqlite_transaction> transaction;
  if (rows.size() > rows_per_statement) transaction.emplace(db);
  const std::string& now = now_text();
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
  return running_get(key, value_default);
}
double running_get_double(const std::string& key, const double& value_default) { return running_get(key, value_default); }
std::string running_get_string(const std::string& key, const std::string& value_default) {
  return running_get(key, value_default);
}

void running_set_int64(const std::string& key, const std::int64_t& value) { running_set(key, value); }
void running_set_double(const std::string& key, const double& value) { running_set(key, value); }
void running_set_string(const std::string& key, const std::string& value) { running_set(key, value); }

namespace {

// The entry a kept key found, or the one find gives the first time; the caller holds the cache's
// mutex. A find that fails keeps nothing.
template <typename T, typename FIND>
running_entry<T>& kept_entry(std::atomic<running_entry<T>*>& kept, FIND&& find) {
  running_entry<T>* entry = kept.load(std::memory_order_acquire);
  if (!entry) {
    entry = &find();
    kept.store(entry, std::memory_order_release);
  }
  return *entry;
}

}  // namespace

template <typename T>
T running_key<T>::get(const T& value_default) const {
  running_cache<T>& cache = cache_of<T>();
  std::lock_guard lock(cache.mutex);
  return kept_entry(m_entry, [&]() -> running_entry<T>& { return entry_read(cache, m_key, value_default); }).value;
}

template <typename T>
void running_key<T>::set(const T& value) const {
  running_cache<T>& cache = cache_of<T>();
  std::lock_guard lock(cache.mutex);
  running_entry<T>& entry = kept_entry(m_entry, [&]() -> running_entry<T>& { return entry_named(cache, m_key); });
  entry.value = value;
  note_change(cache, entry);
}

template class running_key<std::int64_t>;
template class running_key<double>;
template class running_key<std::string>;

void running_persist() { persist_rows(false, row_write::whole); }

void running_persist_changed() { persist_rows(true, row_write::whole); }

void running_persist_changed_in_place() { persist_rows(true, row_write::in_place); }
