#include "store/settings.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/sqlite_utils.h"
#include "store/config.h"
#include "store/settings_db.h"

#include <boost/regex.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Whether a text key's gets and sets are logged, as the log filter decided it in one of its
// generations (0: not decided yet).
struct log_verdict {
  std::uint32_t generation = 0;
  bool logs = false;
};

// One setting, as the file holds it or will once its queued write is in: its text, and the text
// read as an integer and as a double. A key comes in under one type (the type of its last set, of
// the get that cached a default, or text for a row read); the views of the other types are worked
// out from it when first asked for, by SQLite's conversions, so that every type reads what a get of
// the stored row reads. A set of another type drops them.
enum class setting_origin : std::uint8_t { real, integer, text };

struct setting_entry {
  std::optional<double> real;
  std::optional<std::int64_t> integer;
  std::optional<std::string> text;
  setting_origin origin = setting_origin::text;
  // False for a default cached by a get: settings_has counts only rows and sets.
  bool held = true;
  log_verdict verdict;
};

template <class T>
constexpr setting_origin origin_of() {
  if constexpr (std::is_same_v<T, double>) return setting_origin::real;
  else if constexpr (std::is_same_v<T, std::int64_t>) return setting_origin::integer;
  else return setting_origin::text;
}

template <class T>
std::optional<T>& view_of(setting_entry& entry) {
  if constexpr (std::is_same_v<T, double>) return entry.real;
  else if constexpr (std::is_same_v<T, std::int64_t>) return entry.integer;
  else return entry.text;
}

template <class T>
setting_entry entry_holding(const T& value, bool held) {
  setting_entry entry;
  view_of<T>(entry) = value;
  entry.origin = origin_of<T>();
  entry.held = held;
  return entry;
}

// Hashed: the machine's objects look their keys up on every read of their state, hundreds of
// times for one run report. One cache for every type, so that no type keeps a value another has
// replaced.
struct settings_cache {
  std::mutex mutex;
  std::unordered_map<std::string, setting_entry> entries;
};

settings_cache cache;

// Starts above 0 so that a keeper's empty stamp never matches it.
std::atomic<std::uint64_t> settings_change_count{1};
thread_local std::uint64_t gets_logged_here = 0;

// Called after the change, under the cache's mutex: a reader that read the count before the change
// sees another count afterwards.
void count_change() { settings_change_count.fetch_add(1); }

template <class T>
T column_value(const sqlite_statement& statement) {
  if constexpr (std::is_same_v<T, double>) return statement.column_double(0);
  else if constexpr (std::is_same_v<T, std::int64_t>) return statement.column_int64(0);
  else return statement.column_text(0);  // a NULL value reads as the empty text
}

// SQLite's own conversions between numbers and texts, those of the file: a number stored in a
// column of text affinity becomes its text (the double 1e20 "1.0e+20"), a text read through a
// number accessor becomes that number (0 for a text that does not begin with one). On a connection
// of its own without tables, opened at the first conversion, so that a cached value converts also
// while the file is closed. Used under the cache's mutex.
class sqlite_conversions {
public:
  ~sqlite_conversions() {
    m_echo.reset();
    sqlite3_close(m_db);
  }

  template <class To, class From>
  To convert(const From& value) {
    sqlite_statement& echo = statement();
    echo.reset();
    echo.bind(1, value);
    echo.step();
    return column_value<To>(echo);
  }

private:
  sqlite_statement& statement() {
    if (m_echo) return *m_echo;
    if (!m_db && sqlite3_open(":memory:", &m_db) != SQLITE_OK) {
      const Json::Value info = sqlite_error_info(m_db);
      sqlite3_close(std::exchange(m_db, nullptr));
      BOT_THROW(BE_SQLITE, info);
    }
    return m_echo.emplace(m_db, "SELECT ?1;");
  }

  sqlite3* m_db = nullptr;
  std::optional<sqlite_statement> m_echo;
};

sqlite_conversions conversions;

// The setting read as T: the value it came in with, or worked out from its text once and kept. The
// caller holds the cache's mutex.
template <class T>
const T& value_of(setting_entry& entry) {
  auto& view = view_of<T>(entry);
  if (view) return *view;
  if constexpr (std::is_same_v<T, std::string>)
    view = entry.origin == setting_origin::integer ? conversions.convert<std::string>(*entry.integer)
                                                   : conversions.convert<std::string>(*entry.real);
  else
    view = conversions.convert<T>(value_of<std::string>(entry));
  return *view;
}

// One row read on the caller's thread: its text, and for a number get the number SQLite reads in it.
template <class T>
std::optional<setting_entry> settings_read(const std::string& key) {
  settings_db_lease lease;
  sqlite_statement select(lease.get(), "SELECT value FROM settings WHERE name = ?;");
  select.bind(1, key);
  std::optional<setting_entry> entry;
  if (select.step()) {
    entry.emplace(entry_holding(column_value<std::string>(select), true));
    if constexpr (!std::is_same_v<T, std::string>) view_of<T>(*entry) = column_value<T>(select);
  }
  select.finish();
  return entry;
}

using cache_place = decltype(settings_cache::entries)::iterator;

// The key's cache entry, read from its row when not cached yet; end() when the key is unknown. The
// caller holds the cache's mutex.
template <class T>
cache_place settings_lookup(const std::string& key) {
  auto entry = cache.entries.find(key);
  if (entry != cache.entries.end()) return entry;
  auto read = settings_read<T>(key);
  return read ? cache.entries.emplace(key, std::move(*read)).first : entry;
}

// The configuration never changes after the start, so the expression is compiled once; it is
// compiled again only if the text differs (as before the configuration is loaded), which starts a
// new generation of verdicts. Called under the cache's mutex, which guards it.
class key_log_filter {
public:
  // The verdict is kept in the key's entry until the expression changes: matching costs more than
  // the read.
  bool matches(const std::string& key, log_verdict& verdict) {
    if (m_generation == 0 || conf_loads() != m_loads) look_at_the_configuration();
    if (verdict.generation != m_generation)
      verdict = {m_generation, m_expression && boost::regex_match(key, *m_expression)};
    return verdict.logs;
  }

private:
  // The text changes only with a load of the configuration: between loads, a get or a set of text
  // does not copy it to find it unchanged.
  void look_at_the_configuration() {
    m_loads = conf_loads();
    const std::string pattern = conf_log_options_with();
    if (m_generation == 0 || pattern != m_pattern) compile(pattern);
  }

  void compile(const std::string& pattern) {
    m_pattern = pattern;
    ++m_generation;
    try {
      m_expression.emplace(pattern, boost::regex::perl);
    } catch (const boost::regex_error& e) {
      m_expression.reset();
      BOT_LOG(error) << "log_options_with \"" << pattern << "\" is no regular expression (" << e.what()
                     << "); settings reads and writes are not logged";
    }
  }

  std::string m_pattern;
  std::uint64_t m_loads = 0;  // of the configuration when its text was last looked at
  std::uint32_t m_generation = 0;
  std::optional<boost::regex> m_expression;
};

key_log_filter settings_log_filter;

template <class T>
T settings_get(const std::string& key, const T& default_value) {
  std::lock_guard lock(cache.mutex);
  auto entry = cache.entries.find(key);
  if (entry == cache.entries.end()) {
    auto read = settings_read<T>(key);
    entry = cache.entries.emplace(key, read ? std::move(*read) : entry_holding(default_value, false)).first;
  }
  const T& value = value_of<T>(entry->second);
  if constexpr (std::is_same_v<T, std::string>) {
    if (settings_log_filter.matches(key, entry->second.verdict)) {
      ++gets_logged_here;
      BOT_LOG(debug) << fmt::format("_DB_READ_({}) => {}", key, value);
    }
  }
  return value;
}

// Whether the setting holds the value already: equal under the value's type (-0.0 is 0.0), and
// under every other type too, so the text it is stored as must be the one held. The caller holds
// the cache's mutex.
template <class T>
bool holds_already(setting_entry& entry, const T& value) {
  if (value_of<T>(entry) != value) return false;
  if constexpr (!std::is_same_v<T, std::string>) {
    if (entry.origin != origin_of<T>()) {
      if (conversions.convert<std::string>(value) != value_of<std::string>(entry)) return false;
      entry.origin = origin_of<T>();  // the views of the text are those of the value
    }
  }
  return true;
}

// The setting takes the value; the views of the other types go with the value they were made of.
template <class T>
void hold(setting_entry& entry, const T& value) {
  view_of<T>(entry) = value;
  if constexpr (!std::is_same_v<T, double>) entry.real.reset();
  if constexpr (!std::is_same_v<T, std::int64_t>) entry.integer.reset();
  if constexpr (!std::is_same_v<T, std::string>) entry.text.reset();
  entry.origin = origin_of<T>();
  entry.held = true;
}

// The cache's part of a set, given the key's entry (end() when not cached): true when the value
// changes, so that its write is due. A text set is logged before anything is read, whatever the
// value it meets. The caller holds the cache's mutex.
template <class T>
bool settings_change(const std::string& key, const T& value, cache_place entry) {
  log_verdict verdict;
  if constexpr (std::is_same_v<T, std::string>) {
    if (settings_log_filter.matches(key, entry != cache.entries.end() ? entry->second.verdict : verdict))
      BOT_LOG(debug) << fmt::format("_DB_WRITE_({}) <= {}", key, value);
  }
  if (entry == cache.entries.end()) {
    entry = settings_lookup<T>(key);
    if (entry == cache.entries.end()) {
      entry = cache.entries.emplace(key, entry_holding(value, true)).first;
      entry->second.verdict = verdict;
      return true;
    }
    entry->second.verdict = verdict;
  }
  if (holds_already(entry->second, value)) return false;
  hold(entry->second, value);
  return true;
}

// The write is queued only when the value changes, with the key moved into it when the caller gave
// it up. The caller holds the cache's mutex.
template <class T, class Key>
void settings_set_locked(Key&& key, const T& value) {
  if (!settings_change(key, value, cache.entries.find(key))) return;
  count_change();
  settings_db_write(std::forward<Key>(key), value);
}

template <class T, class Key>
void settings_set(Key&& key, const T& value) {
  std::lock_guard lock(cache.mutex);
  settings_set_locked(std::forward<Key>(key), value);
}

// Two sets of one value in turn. While both keys are cached nothing can fail between the two
// changes, and their writes are queued together; a key to be read first may fail its read, so then
// the first set is made whole before the second begins, as two calls would leave them.
template <class T>
void settings_set_both(std::string&& first_key, std::string&& second_key, const T& value) {
  std::lock_guard lock(cache.mutex);
  const auto first = cache.entries.find(first_key);
  const auto second = cache.entries.find(second_key);
  if (first == cache.entries.end() || second == cache.entries.end()) {
    settings_set_locked(std::move(first_key), value);
    settings_set_locked(std::move(second_key), value);
    return;
  }
  const bool first_changes = settings_change(first_key, value, first);
  const bool second_changes = settings_change(second_key, value, second);
  if (!first_changes && !second_changes) return;
  count_change();
  if (first_changes && second_changes) settings_db_write(std::move(first_key), std::move(second_key), value);
  else settings_db_write(first_changes ? std::move(first_key) : std::move(second_key), value);
}

// A key read or set as a double dumps as one, else one read or set as an integer, else its text.
Json::Value dumped(setting_entry& entry) {
  if (entry.real) return *entry.real;
  if (entry.integer) return Json::Int64(*entry.integer);
  return value_of<std::string>(entry);
}

void refuse_nan(const std::string& key, double value) {
  // SQLite would store a NaN as NULL, which the journal refuses, and the next start would read 0.
  if (std::isnan(value)) BOT_THROW(BE_GENERIC, fmt::format("settings: NaN is no value for {}", key));
}

}  // namespace

bool settings_has(const std::string& key) {
  std::lock_guard lock(cache.mutex);
  const auto entry = settings_lookup<std::string>(key);
  return entry != cache.entries.end() && entry->second.held;
}

double settings_get_double(const std::string& key, const double& default_value) {
  return settings_get(key, default_value);
}

std::int64_t settings_get_int64(const std::string& key, const std::int64_t& default_value) {
  return settings_get(key, default_value);
}

std::string settings_get_string(const std::string& key, const std::string& default_value) {
  return settings_get(key, default_value);
}

void settings_set_double(const std::string& key, const double& value) {
  refuse_nan(key, value);
  settings_set(key, value);
}

void settings_set_double(std::string&& key, const double& value) {
  refuse_nan(key, value);
  settings_set(std::move(key), value);
}

void settings_set_int64(const std::string& key, const std::int64_t& value) { settings_set(key, value); }

void settings_set_int64(std::string&& key, const std::int64_t& value) { settings_set(std::move(key), value); }

void settings_set_string(const std::string& key, const std::string& value) { settings_set(key, value); }

void settings_set_string(std::string&& key, const std::string& value) { settings_set(std::move(key), value); }

void settings_set_double(std::string&& first_key, std::string&& second_key, const double& value) {
  refuse_nan(first_key, value);
  settings_set_both(std::move(first_key), std::move(second_key), value);
}

void settings_set_int64(std::string&& first_key, std::string&& second_key, const std::int64_t& value) {
  settings_set_both(std::move(first_key), std::move(second_key), value);
}

void settings_set_string(std::string&& first_key, std::string&& second_key, const std::string& value) {
  settings_set_both(std::move(first_key), std::move(second_key), value);
}

std::uint64_t settings_changes() { return settings_change_count.load() + conf_loads(); }

std::uint64_t settings_gets_logged_here() { return gets_logged_here; }

Json::Value settings_to_json() {
  std::lock_guard lock(cache.mutex);
  Json::Value dump;
  for (auto& [key, entry] : cache.entries) dump[key] = dumped(entry);
  return dump;
}

void settings_forget(const std::function<bool(const std::string& key)>& picks) {
  // Sets queue their writes under the cache's mutex: with it held, the pending keys stay pending
  // until the entries are gone.
  std::lock_guard lock(cache.mutex);
  const auto pending = settings_db_pending_keys();
  std::erase_if(cache.entries, [&](const auto& entry) { return !pending.contains(entry.first) && picks(entry.first); });
  count_change();
}

void settings_rollback(std::uint32_t seconds) {
  std::lock_guard lock(cache.mutex);
  settings_db_exclusive sole_use;
  // Writes that would land after the rollback could bring back what it removes.
  if (const settings_db_drain& drain = sole_use.drain(); drain.unwritten > 0) {
    Json::Value info;
    info["info"] = drain.failure;
    BOT_THROW(BE_SQLITE, info);
  }
  cache.entries.clear();
  count_change();
  db_settings_rollback(seconds);
  db_settings_defaults();
}
