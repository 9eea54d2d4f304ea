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

namespace {

// Whether a text key's gets and sets are logged, as the log filter decided it in one of its
// generations (0: not decided yet).
struct log_verdict {
  std::uint32_t generation = 0;
  bool logs = false;
};

// Only text keys are logged, so only their entries keep a verdict.
struct no_verdict {};

template <class T>
struct cache_entry {
  T value;
  [[no_unique_address]] std::conditional_t<std::is_same_v<T, std::string>, log_verdict, no_verdict> verdict{};
};

// Hashed: the machine's objects look their keys up on every read of their state, hundreds of
// times for one run report.
template <class T>
struct settings_cache {
  std::mutex mutex;
  std::unordered_map<std::string, cache_entry<T>> entries;
};

// Starts above 0 so that a keeper's empty stamp never matches it.
std::atomic<std::uint64_t> settings_change_count{1};
thread_local std::uint64_t gets_logged_here = 0;

// Called after the change, under the mutex that guards it: a reader that read the count before
// the change sees another count afterwards.
void count_change() { settings_change_count.fetch_add(1); }

settings_cache<double> settings_cache_double;
settings_cache<std::int64_t> settings_cache_int64;
settings_cache<std::string> settings_cache_string;

template <class T>
settings_cache<T>& cache_of();
template <>
settings_cache<double>& cache_of<double>() { return settings_cache_double; }
template <>
settings_cache<std::int64_t>& cache_of<std::int64_t>() { return settings_cache_int64; }
template <>
settings_cache<std::string>& cache_of<std::string>() { return settings_cache_string; }

template <class T>
T column_value(const sqlite_statement& statement) {
  if constexpr (std::is_same_v<T, double>) return statement.column_double(0);
  else if constexpr (std::is_same_v<T, std::int64_t>) return statement.column_int64(0);
  else return statement.column_text(0);  // a NULL value reads as the empty text
}

// One row read on the caller's thread; SQLite converts the stored text to the type asked for.
template <class T>
std::optional<T> settings_read(const std::string& key) {
  settings_db_lease lease;
  sqlite_statement select(lease.get(), "SELECT value FROM settings WHERE name = ?;");
  select.bind(1, key);
  std::optional<T> value;
  if (select.step()) value = column_value<T>(select);
  select.finish();
  return value;
}

// The key's cache entry, read from its row when not cached yet; end() when the key is unknown. The
// caller holds the cache's mutex.
template <class T>
auto settings_lookup(settings_cache<T>& cache, const std::string& key) {
  auto entry = cache.entries.find(key);
  if (entry != cache.entries.end()) return entry;
  auto value = settings_read<T>(key);
  return value ? cache.entries.emplace(key, cache_entry<T>{std::move(*value)}).first : entry;
}

// The configuration never changes after the start, so the expression is compiled once; it is
// compiled again only if the text differs (as before the configuration is loaded), which starts a
// new generation of verdicts. Called under the text cache's mutex, which guards it.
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
  auto& cache = cache_of<T>();
  std::lock_guard lock(cache.mutex);
  auto entry = cache.entries.find(key);
  if (entry == cache.entries.end())
    entry = cache.entries.emplace(key, cache_entry<T>{settings_read<T>(key).value_or(default_value)}).first;
  if constexpr (std::is_same_v<T, std::string>) {
    if (settings_log_filter.matches(key, entry->second.verdict)) {
      ++gets_logged_here;
      BOT_LOG(debug) << fmt::format("_DB_READ_({}) => {}", key, entry->second.value);
    }
  }
  return entry->second.value;
}

// The cache's part of a set, given the key's entry (end() when not cached): true when the value
// changes, so that its write is due. A text set is logged before anything is read, whatever the
// value it meets. The caller holds the cache's mutex.
template <class T>
bool settings_change(settings_cache<T>& cache, const std::string& key, const T& value,
                     typename decltype(settings_cache<T>::entries)::iterator entry) {
  const bool cached = entry != cache.entries.end();
  cache_entry<T> fresh{};
  if constexpr (std::is_same_v<T, std::string>) {
    if (settings_log_filter.matches(key, cached ? entry->second.verdict : fresh.verdict))
      BOT_LOG(debug) << fmt::format("_DB_WRITE_({}) <= {}", key, value);
  }
  if (cached) {
    if (entry->second.value == value) return false;
    entry->second.value = value;
    return true;
  }
  auto stored = settings_read<T>(key);
  const bool unchanged = stored && *stored == value;
  fresh.value = unchanged ? std::move(*stored) : value;
  cache.entries.emplace(key, std::move(fresh));
  return !unchanged;
}

// The write is queued only when the value changes, with the key moved into it when the caller gave
// it up. The caller holds the cache's mutex.
template <class T, class Key>
void settings_set_locked(settings_cache<T>& cache, Key&& key, const T& value) {
  if (!settings_change(cache, key, value, cache.entries.find(key))) return;
  count_change();
  settings_db_write(std::forward<Key>(key), value);
}

template <class T, class Key>
void settings_set(Key&& key, const T& value) {
  auto& cache = cache_of<T>();
  std::lock_guard lock(cache.mutex);
  settings_set_locked(cache, std::forward<Key>(key), value);
}

// Two sets of one value in turn. While both keys are cached nothing can fail between the two
// changes, and their writes are queued together; a key to be read first may fail its read, so then
// the first set is made whole before the second begins, as two calls would leave them.
template <class T>
void settings_set_both(std::string&& first_key, std::string&& second_key, const T& value) {
  auto& cache = cache_of<T>();
  std::lock_guard lock(cache.mutex);
  const auto first = cache.entries.find(first_key);
  const auto second = cache.entries.find(second_key);
  if (first == cache.entries.end() || second == cache.entries.end()) {
    settings_set_locked(cache, std::move(first_key), value);
    settings_set_locked(cache, std::move(second_key), value);
    return;
  }
  const bool first_changes = settings_change(cache, first_key, value, first);
  const bool second_changes = settings_change(cache, second_key, value, second);
  if (!first_changes && !second_changes) return;
  count_change();
  if (first_changes && second_changes) settings_db_write(std::move(first_key), std::move(second_key), value);
  else settings_db_write(first_changes ? std::move(first_key) : std::move(second_key), value);
}

// The caller holds the cache's mutex.
template <class T>
void forget_in(settings_cache<T>& cache, const std::function<bool(const std::string&)>& picks,
               const std::unordered_set<std::string>& pending) {
  std::erase_if(cache.entries, [&](const auto& entry) { return !pending.contains(entry.first) && picks(entry.first); });
}

template <class T>
void dump_into(Json::Value& dump, settings_cache<T>& cache) {
  std::lock_guard lock(cache.mutex);
  for (const auto& [key, entry] : cache.entries) {
    if constexpr (std::is_same_v<T, std::int64_t>) dump[key] = Json::Int64(entry.value);
    else dump[key] = entry.value;
  }
}

void refuse_nan(const std::string& key, double value) {
  // SQLite would store a NaN as NULL, which the journal refuses, and the next start would read 0.
  if (std::isnan(value)) BOT_THROW(BE_GENERIC, fmt::format("settings: NaN is no value for {}", key));
}

}  // namespace

bool settings_has(const std::string& key) {
  std::lock_guard lock(settings_cache_string.mutex);
  return settings_lookup(settings_cache_string, key) != settings_cache_string.entries.end();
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
  Json::Value dump;
  dump_into(dump, settings_cache_string);
  dump_into(dump, settings_cache_int64);
  dump_into(dump, settings_cache_double);
  return dump;
}

void settings_forget(const std::function<bool(const std::string& key)>& picks) {
  // Sets queue their writes under their cache's mutex: with the three held, the pending keys stay
  // pending until the entries are gone.
  std::scoped_lock caches(settings_cache_string.mutex, settings_cache_int64.mutex, settings_cache_double.mutex);
  const auto pending = settings_db_pending_keys();
  forget_in(settings_cache_string, picks, pending);
  forget_in(settings_cache_int64, picks, pending);
  forget_in(settings_cache_double, picks, pending);
  count_change();
}

void settings_rollback(std::uint32_t seconds) {
  std::scoped_lock caches(settings_cache_string.mutex, settings_cache_int64.mutex, settings_cache_double.mutex);
  settings_db_exclusive sole_use;
  // Writes that would land after the rollback could bring back what it removes.
  if (const settings_db_drain& drain = sole_use.drain(); drain.unwritten > 0) {
    Json::Value info;
    info["info"] = drain.failure;
    BOT_THROW(BE_SQLITE, info);
  }
  settings_cache_string.entries.clear();
  settings_cache_int64.entries.clear();
  settings_cache_double.entries.clear();
  count_change();
  db_settings_rollback(seconds);
  db_settings_defaults();
}
