// The running-values store: small pieces of machine state that survive a restart (what each holder
// holds, media cursors and counts, site states, head travel totals, the last run times). Three
// process-wide caches (int64, double, text) in front of table `running` of the session database.
//
// Any thread may get and set at any time; each cache has its own mutex, held by a getter while it
// reads a key the cache does not have yet (that needs the session database open). Values reach
// the table only through running_persist (the machine shutdown) and running_persist_changed (the
// run's books, bnw_books.h, whose steps after every part use running_persist_changed_in_place);
// between those the caches are the only truth.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

// The cached value, else the stored one, else the default; the result is cached either way, so a
// default is written by the next persist. BE_SQLITE when the table cannot be read.
std::int64_t running_get_int64(const std::string& key, const std::int64_t& value_default);
double running_get_double(const std::string& key, const double& value_default);
std::string running_get_string(const std::string& key, const std::string& value_default);

// Changes the cached value only; nothing is written to the database.
void running_set_int64(const std::string& key, const std::int64_t& value);
void running_set_double(const std::string& key, const double& value);
void running_set_string(const std::string& key, const std::string& value);

// A key its reader keeps, for one read again and again (a holder's payload, read by every check of
// the run): get and set are running_get_* and running_set_* of the key, but once the key has an
// entry in its cache they go to that entry without hashing the key. Entries are never dropped, so
// every kept key of one text reads and sets the one entry that the plain functions reach by name.
template <typename T>
struct running_entry;

template <typename T>
class running_key {
public:
  explicit running_key(std::string key) : m_key(std::move(key)) {}
  running_key(const running_key& other) : m_key(other.m_key), m_entry(other.m_entry.load()) {}
  running_key& operator=(const running_key&) = delete;

  T get(const T& value_default) const;
  void set(const T& value) const;
  const std::string& name() const { return m_key; }

private:
  const std::string m_key;
  // Found by the first get or set that leaves an entry; any thread may be the first.
  mutable std::atomic<running_entry<T>*> m_entry{nullptr};
};

extern template class running_key<std::int64_t>;
extern template class running_key<double>;
extern template class running_key<std::string>;

// Writes every cached entry (int64, then double, then text, each in key order) with a fresh ts,
// all or nothing. Doubles keep 17 significant digits, so they read back exactly. Does nothing when
// every cache is empty. BE_SQLITE on failure, with the caches and the table unchanged.
void running_persist();
// The same for the entries changed since they were last written (set, or cached as a default the
// table lacks): the table's names and values end as running_persist would leave them, at the cost
// of the changes only. Inside a transaction of the caller's thread the rows join it, and they
// count as written once it commits.
void running_persist_changed();
// The same, with each stored row updated where it stands instead of replaced: names, values and ts
// end alike, the rowids stay, and the write touches fewer pages of the file. A value set again to
// the text its row holds as this process last committed it is left out (its ts stays).
void running_persist_changed_in_place();
