#include "store/settings_db.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/device_layouts.h"
#include "base/ios.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/notifier.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "store/db_files.h"
#include "store/db_open.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace fs = boost::filesystem;

std::mutex settings_db_mutex;

namespace {

// ---- the connection and its users ------------------------------------------------------------------

std::atomic<sqlite3*> the_db{nullptr};
constexpr int busy_timeout_ms = 5000;
// Shared by statements of readers and of the writer's drains; unique for VACUUM, backup, rollback,
// opening and closing, which must not meet another statement on the connection.
std::shared_mutex connection_mutex;
// Taken by a sole user while it waits for the shared users to leave, so that a steady stream of
// readers cannot keep it waiting for ever (the shared mutex lets new readers pass a waiting writer).
std::mutex connection_gate;

// ---- ordered writer ---------------------------------------------------------------------------------

struct queued_write {
  std::string key;
  settings_value value;
};

void log_written(const queued_write& write) {
  std::visit([&](const auto& value) { BOT_LOG(debug) << "db # " << write.key << " -(w)-> " << value; }, write.value);
}

// The decimal text of an integer value, which is what the text column would make of it: bound as
// that text, the row skips SQLite's own conversion of every integer it stores.
class integer_text {
public:
  std::string_view of(std::int64_t value) {
    return {m_digits.data(), static_cast<std::size_t>(std::to_chars(m_digits.begin(), m_digits.end(), value).ptr -
                                                      m_digits.data())};
  }

private:
  std::array<char, 20> m_digits;  // the longest: "-9223372036854775808"
};

// The value of a write bound at the position. The batch outlives the steps that store it, and the
// digits of an integer outlive them too, so texts are bound without a copy.
void bind_value(sqlite_statement& statement, int position, const settings_value& value, integer_text& digits) {
  std::visit(
      [&](const auto& held) {
        using type = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<type, std::string>)
          statement.bind_borrowed(position, held);
        else if constexpr (std::is_same_v<type, std::int64_t>)
          statement.bind_borrowed(position, digits.of(held));
        else
          statement.bind(position, held);
      },
      value);
}

// A text parameter that keeps the text it is bound to: binding costs SQLite more than the row it
// fills, and a stream of sets binds the same keys, and one drain's time, again and again. Held
// where it never moves, since SQLite reads the text where it stands.
class kept_text_parameter {
public:
  void bind(sqlite_statement& statement, int position, std::string_view text) {
    if (m_bound && m_text == text) return;
    m_text.assign(text);
    statement.bind_borrowed(position, m_text);
    m_bound = true;
  }

private:
  std::string m_text;
  bool m_bound = false;
};

// ---- the journal's bound ----------------------------------------------------------------------------

// The journal keeps settings_history_limit bytes of text; past it, its oldest rows go. Rows that
// may still be wanted are never pruned: each key's newest row (its current value) and, for every
// span the operator can roll back, the row that a rollback of that span would give the key back;
// when those alone outweigh the limit, the journal holds them beyond it.
//
// The pruning sweeps the journal in the order written, a bounded step after a drain that took it
// past the limit, in a transaction of its own, so that a full journal costs a drain a few
// milliseconds and its commit never waits for them. A step takes the journal prune_slack below the
// limit where old rows may go: a stream of sets then pays for a step's transaction, its statements
// and the pages it rewrites every few drains, not after each one. The journal has no index: a row
// is judged when the sweep meets the key's next row, and until then the sweep keeps the last row it
// read of each key. A drain that would take the journal more than settings_history_margin past the
// limit prunes as its rows go in.

// A step reads twice the rows written since the step before and some more, so that the sweep
// outruns the writes.
constexpr std::size_t prune_step_extra_rows = 512;
// How far below the limit a step that follows a drain takes the journal: a small part of the limit,
// and well within a step's reading.
constexpr std::uint64_t prune_slack = 128 * 1024;

// A row the sweep has read whose key's next row it has not met yet.
struct swept_row {
  std::int64_t id;
  std::string ts;
  std::uint64_t bytes;
  std::size_t position;  // among the rows read by the step that read it
};

// Looks a key up by the text a row read holds, without a copy of it.
struct text_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The journal as the writer knows it. Used by the one drainer and by the sole users of the
// connection (opening, rollback, VACUUM), never by two at once.
struct journal_state {
  std::uint64_t bytes = 0;  // the text of its rows: measured, then counted by the drains and the pruning
  std::string session_start;  // when this run opened the file, in the journal's time form
  std::int64_t swept_up_to = 0;  // the rowid of the last row the sweep read
  std::size_t rows_since_step = 0;  // the rows the drains stored since the last pruning step
  std::unordered_map<std::string, swept_row, text_hash, std::equal_to<>> last_swept_row;  // of each key
};
journal_state journal;

// After anything that changed the journal behind the sweep (a rollback, VACUUM, which may renumber
// the rows, a step or a drain rolled back) the sweep starts again from the oldest row.
void restart_sweep() {
  journal.swept_up_to = 0;
  journal.last_swept_row.clear();
}

// Name, value and time of a row, as the file holds them.
const std::string journal_row_bytes =
    "length(CAST(name AS BLOB)) + length(CAST(value AS BLOB)) + length(CAST(ts AS BLOB))";

const char* const now_sql = "SELECT datetime('now');";

// The time in the journal's form, read by the statement of now_sql.
std::string journal_time(sqlite_statement& now) {
  now.step();
  std::string ts = now.column_text(0);
  now.reset();
  return ts;
}

std::string sqlite_now(sqlite3* db) {
  sqlite_statement now(db, now_sql);
  return journal_time(now);
}

void measure_journal(sqlite3* db) {
  sqlite_statement total(db, "SELECT total(" + journal_row_bytes + ") FROM history;");
  total.step();
  journal.bytes = static_cast<std::uint64_t>(total.column_double(0));
  restart_sweep();
}

// What a write adds to the journal: an integer is stored as its decimal text, a double as a text of
// at most 24 characters, and the time as "YYYY-MM-DD HH:MM:SS". Counted exactly where it can be,
// so that a stream of integer sets does not start a pruning long before the bound is reached.
std::uint64_t journal_bytes_of(const queued_write& write) {
  std::uint64_t value_bytes = 24;
  if (const auto* text = std::get_if<std::string>(&write.value)) value_bytes = text->size();
  if (const auto* integer = std::get_if<std::int64_t>(&write.value)) value_bytes = integer_text().of(*integer).size();
  return write.key.size() + value_bytes + 19;
}

// The rows of a drain go in by many a statement: a row costs far less than the step of a
// statement. The counts of rows a statement takes, largest first: a drain's rows go by the largest,
// its last ones by the smaller counts down to one. A count is prepared when a drain first needs it.
constexpr std::array<std::size_t, 5> rows_per_statement = {256, 64, 16, 4, 1};

// The rows of one table: the statement's head, and whether each row takes the drain's time from the
// first parameter. Row i takes its key and value from the two parameters 2i + 1 and 2i + 2, or from
// the two after them when the time comes first.
struct row_form {
  const char* head;
  bool with_time;
};
const row_form current_row_form{"INSERT OR REPLACE INTO settings (name, value) VALUES ", false};
const row_form journal_row_form{"INSERT INTO history (name, value, ts) VALUES ", true};

int first_key_parameter(const row_form& form) { return form.with_time ? 2 : 1; }

std::string rows_sql(const row_form& form, std::size_t rows) {
  std::string sql = form.head;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t key = first_key_parameter(form) + 2 * i;
    sql += fmt::format("{}(?{}, ?{}{})", i == 0 ? "" : ", ", key, key + 1, form.with_time ? ", ?1" : "");
  }
  return sql + ";";
}

// The statement of one count of rows, with what its parameters hold from one use to the next.
class rows_statement {
public:
  rows_statement(sqlite3* db, const row_form& form, std::size_t rows)
      : m_statement(db, rows_sql(form, rows)),
        m_with_time(form.with_time),
        m_first_key(first_key_parameter(form)),
        m_keys(rows),
        m_digits(rows) {}

  // Stores as many rows as the statement takes, with the time when its rows have one.
  void write(std::span<const queued_write* const> rows, std::string_view time) {
    if (m_with_time) m_time.bind(m_statement, 1, time);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int key = m_first_key + 2 * static_cast<int>(i);
      m_keys[i].bind(m_statement, key, rows[i]->key);
      bind_value(m_statement, key + 1, rows[i]->value, m_digits[i]);
    }
    m_statement.step();
    m_statement.reset();
  }

private:
  sqlite_statement m_statement;
  bool m_with_time;
  int m_first_key;
  kept_text_parameter m_time;
  // One a row, never resized: SQLite reads the texts where they stand.
  std::vector<kept_text_parameter> m_keys;
  std::vector<integer_text> m_digits;
};

// A drain's rows of one table, stored in the order they are added.
class table_rows {
public:
  table_rows(sqlite3* db, const row_form& form) : m_db(db), m_form(form) {}

  // A drain begins, with its time for rows that take one.
  void start(std::string time) {
    m_time = std::move(time);
    m_pending.clear();
  }

  // The row is stored by the next flush at the latest; the write lives until then.
  void add(const queued_write& write) {
    m_pending.push_back(&write);
    if (m_pending.size() == rows_per_statement.front()) flush();
  }

  void flush() {
    std::span<const queued_write* const> left(m_pending);
    for (std::size_t k = 0; k < rows_per_statement.size(); ++k) {
      for (const std::size_t count = rows_per_statement[k]; left.size() >= count; left = left.subspan(count))
        statement(k).write(left.first(count), m_time);
    }
    m_pending.clear();
  }

private:
  rows_statement& statement(std::size_t k) {
    if (!m_statements[k]) m_statements[k].emplace(m_db, m_form, rows_per_statement[k]);
    return *m_statements[k];
  }

  sqlite3* m_db;
  const row_form& m_form;
  std::string m_time;
  std::vector<const queued_write*> m_pending;
  std::array<std::optional<rows_statement>, rows_per_statement.size()> m_statements;
};

// The statements of the drains and of the pruning steps. Preparing them cost a drain more than
// writing its rows, so they are prepared by the first drain on a connection and kept. Only the
// drainer uses them, and each is reset once used, so that none holds a read of the file open.
// A statement kept on a closed connection keeps it alive, and the writes of a drain would go to the
// file it had open: so every sole user of the connection (the opening that replaces it, the close,
// VACUUM, the rollback) drops them, and so does a failure, which may leave them half stepped.
struct drain_statements {
  explicit drain_statements(sqlite3* db)
      : current_rows(db, current_row_form),
        journal_rows(db, journal_row_form),
        now(db, now_sql),
        cuts(db, "SELECT datetime('now', '-300 seconds'), datetime('now', '-900 seconds'), "
                 "datetime('now', '-86400000 seconds');"),
        sweep(db, "SELECT rowid, name, ts, value FROM history WHERE rowid > ? ORDER BY rowid LIMIT ?;"),
        prune(db, "DELETE FROM history WHERE rowid BETWEEN ? AND ?;") {}

  table_rows current_rows;
  table_rows journal_rows;
  sqlite_statement now;
  sqlite_statement cuts;
  sqlite_statement sweep;
  sqlite_statement prune;
};
std::optional<drain_statements> kept_statements;

drain_statements& statements_on(sqlite3* db) {
  if (!kept_statements) kept_statements.emplace(db);
  return *kept_statements;
}

// What a failed drain or pruning step leaves behind is not used again.
void forget_after_a_failure() {
  kept_statements.reset();
  restart_sweep();
}

// The cuts of the spans a rollback is asked for, the operator's choices: the last 5 minutes, the
// last "30 minutes", which are 900 seconds, the setting session, counted from the opening of the
// file, and all time, 1,000 days.
std::vector<std::string> rollback_cuts(sqlite_statement& cuts) {
  cuts.step();
  std::vector<std::string> texts{cuts.column_text(0), cuts.column_text(1), journal.session_start, cuts.column_text(2)};
  cuts.reset();
  return texts;
}

// A rollback gives a key back its newest row not later than the span's cut, so a row is wanted
// while a cut lies between it and the key's next row. A row whose next one is older than itself
// (the clock went back) is kept, since a rollback may give it back whatever the cuts.
bool wanted_by_a_rollback(std::string_view ts, std::string_view next_ts, const std::vector<std::string>& cuts) {
  if (next_ts < ts) return true;
  return std::any_of(cuts.begin(), cuts.end(), [&](std::string_view cut) { return ts <= cut && cut < next_ts; });
}

// The rows a step drops, deleted once it has read what it reads: those it read itself in runs of
// neighbours, one statement a run, since in a steady stream of sets nearly every row it reads
// drops its key's previous one; the rows read by earlier steps one by one, at most one a key.
class doomed_rows {
public:
  explicit doomed_rows(std::int64_t read_after) : m_read_after(read_after) {}

  // The position the row will have among those read in this step.
  std::size_t next_position() const { return m_read.size(); }
  void read(std::int64_t id) { m_read.push_back({id, false}); }
  void doom(const swept_row& row) {
    if (row.id > m_read_after) m_read[row.position].doomed = true;
    else m_earlier.push_back(row.id);
  }

  void delete_from(sqlite_statement& prune) const {
    const auto delete_ids = [&](std::int64_t first, std::int64_t last) {
      prune.bind(1, first).bind(2, last);
      prune.step();
      prune.reset();
    };
    for (const std::int64_t id : m_earlier) delete_ids(id, id);
    // Rows read one after the other have no row between them.
    for (std::size_t i = 0; i < m_read.size();) {
      if (!m_read[i].doomed) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end + 1 < m_read.size() && m_read[end + 1].doomed) ++end;
      delete_ids(m_read[i].id, m_read[end].id);
      i = end + 1;
    }
  }

private:
  struct read_row {
    std::int64_t id;
    bool doomed;
  };
  std::int64_t m_read_after;
  std::vector<read_row> m_read;
  std::vector<std::int64_t> m_earlier;
};

// One step of the sweep within the caller's transaction, after that many rows were written since
// the step before: it reads on until the excess is freed or it has read its rows, dooming each row
// it may drop as it meets the key's next one. Past the newest row it starts again from the oldest,
// since the rows it kept may be prunable by then. Returns the bytes freed. A transaction that rolls
// back must restart the sweep. The caller holds the connection for the run of rows.
std::uint64_t prune_journal_step(drain_statements& statements, std::uint64_t excess, std::size_t written_rows,
                                 const sqlite_connection_hold& hold) {
  const std::size_t count = 2 * written_rows + prune_step_extra_rows;
  const std::vector<std::string> cuts = rollback_cuts(statements.cuts);
  sqlite_statement& select = statements.sweep;
  select.bind(1, journal.swept_up_to).bind(2, static_cast<std::int64_t>(count));
  doomed_rows doomed(journal.swept_up_to);
  std::uint64_t freed = 0;
  while (freed < excess && select.step()) {
    const std::int64_t id = select.column_int64(0);
    const std::string_view ts = select.column_text_view(2, hold);
    const std::string_view name = select.column_text_view(1, hold);
    const std::uint64_t bytes = name.size() + select.column_text_bytes(3, hold) + ts.size();
    // Most rows meet a key read before: its entry takes the row without a new allocation.
    auto earlier = journal.last_swept_row.find(name);
    if (earlier == journal.last_swept_row.end()) {
      earlier = journal.last_swept_row.emplace(std::string(name), swept_row{}).first;
    } else if (!wanted_by_a_rollback(earlier->second.ts, ts, cuts)) {
      doomed.doom(earlier->second);
      freed += earlier->second.bytes;
    }
    swept_row& last = earlier->second;
    last.id = id;
    // The rows of one drain share its time.
    if (last.ts != ts) last.ts.assign(ts);
    last.bytes = bytes;
    last.position = doomed.next_position();
    doomed.read(id);
    journal.swept_up_to = id;
  }
  const bool passed_the_newest = freed < excess && doomed.next_position() < count;
  select.reset();
  doomed.delete_from(statements.prune);
  if (passed_the_newest) restart_sweep();
  return freed;
}

// Whether each write of the batch is the last one of its key.
std::vector<bool> last_writes_of_keys(const std::vector<queued_write>& batch) {
  std::vector<bool> last(batch.size());
  std::unordered_set<std::string_view> later_keys;
  for (std::size_t i = batch.size(); i-- > 0;) last[i] = later_keys.insert(batch[i].key).second;
  return last;
}

// One transaction for everything queued since the last drain: that is what lets a burst of sets
// reach the file at disk speed rather than at one commit per row. All or nothing: a row that fails
// fails the whole batch and the transaction rolls back, so that `settings` and `history` always
// tell the same story and the batch can be written again as it is. Empty on success, else the
// failure's text (its records are written where it happened).
std::optional<std::string> write_batch(const std::vector<queued_write>& batch) {
  try {
    settings_db_lease lease;
    // Thousands of calls on the connection: its lock is taken once for them all. It also keeps
    // the calls of other threads from replacing the error text of a failure before it is read.
    const sqlite_connection_hold rows_in_one_run(lease.get());
    sqlite_transaction transaction(lease.get(), sqlite_begin::immediate);
    drain_statements& statements = statements_on(lease.get());
    std::uint64_t journal_bytes = journal.bytes;
    std::size_t rows_since_step = journal.rows_since_step;
    // Every journal row of a drain carries the drain's time.
    statements.current_rows.start({});
    statements.journal_rows.start(journal_time(statements.now));
    // Every set gets its journal row; the current row of a key set several times in the batch is
    // written once, with the last value.
    const std::vector<bool> last_of_its_key = last_writes_of_keys(batch);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (last_of_its_key[i]) statements.current_rows.add(batch[i]);
      statements.journal_rows.add(batch[i]);
      journal_bytes += journal_bytes_of(batch[i]);
      ++rows_since_step;
      if (journal_bytes > settings_history_limit + settings_history_margin) {
        statements.journal_rows.flush();
        journal_bytes -=
            prune_journal_step(statements, journal_bytes - settings_history_limit, rows_since_step, rows_in_one_run);
        rows_since_step = 0;
      }
    }
    statements.current_rows.flush();
    statements.journal_rows.flush();
    transaction.commit();
    journal.bytes = journal_bytes;
    journal.rows_since_step = rows_since_step;
  } catch (const botex& e) {
    forget_after_a_failure();
    return botex_info_of(e)["info"].asString();
  } catch (const std::exception& e) {
    forget_after_a_failure();
    return std::string(e.what());
  }
  for (const auto& write : batch) log_written(write);
  return std::nullopt;
}

// The pruning step that follows a stored drain that took the journal past the limit. A failure is
// only logged: the drain's rows are in the file, and the next drain's step tries again.
void prune_after_drain() {
  if (journal.bytes <= settings_history_limit) return;
  try {
    settings_db_lease lease;
    sqlite_transaction transaction(lease.get(), sqlite_begin::immediate);
    const std::uint64_t freed = [&] {
      const sqlite_connection_hold rows_in_one_run(lease.get());
      return prune_journal_step(statements_on(lease.get()), journal.bytes - (settings_history_limit - prune_slack),
                                journal.rows_since_step, rows_in_one_run);
    }();
    transaction.commit();
    journal.bytes -= freed;
    journal.rows_since_step = 0;
    return;
  } catch (const botex& e) {
    BOT_LOG(error) << "settings: the journal could not be pruned: " << botex_info_of(e)["info"].asString();
  } catch (const std::exception& e) {
    BOT_LOG(error) << "settings: the journal could not be pruned: " << e.what();
  }
  forget_after_a_failure();
}

// A failed batch is tried again after a wait that doubles from the first to the longest, so that a
// full disk or a file another program keeps locked is not hammered, and the values still reach the
// file soon after the fault clears.
constexpr std::chrono::milliseconds first_retry_wait{20};
constexpr std::chrono::milliseconds longest_retry_wait{2000};
// The first write after a quiet spell waits this long for those that follow before its drain: a
// stream of sets then reaches the file in a few large transactions instead of one small one per
// set, and the setting threads wake the writer once per gathering instead of at every set. A kill
// loses at most the writes of the last few milliseconds.
constexpr std::chrono::milliseconds gathering_wait{10};
// Failed drains in a row after which the failure counts as lasting and the operator is told: a
// single failure may be a lock held a little longer than the busy timeout.
constexpr int lasting_failure_drains = 3;

std::chrono::milliseconds retry_wait(int failed_drains) {
  auto wait = first_retry_wait;
  for (int n = 1; n < failed_drains && wait < longest_retry_wait; ++n) wait *= 2;
  return std::min(wait, longest_retry_wait);
}

// The records of a drain that failed; the notifier is told once, when the failure becomes lasting.
void report_failed_drain(std::size_t batch, std::size_t waiting, int failed_drains, const std::string& failure) {
  BOT_LOG(error) << "settings: " << batch << " queued writes did not reach the file: " << failure << "; "
                 << waiting << " writes are kept and tried again";
  if (failed_drains != lasting_failure_drains) return;
  notify_message(message_kind::error, translate_str("Settings"),
                 translate_format("The settings file cannot be written: {1}\n{2} changed settings wait in memory "
                                  "and are lost if the program stops before the file can be written again.",
                                  {failure, std::to_string(waiting)}));
}

// An operator told of a lasting failure is told that it is over.
void report_recovery(int failed_drains) {
  BOT_LOG(info) << "settings: the queued writes reached the file after " << failed_drains << " failed attempts";
  if (failed_drains < lasting_failure_drains) return;
  notify_message(message_kind::information, translate_str("Settings"),
                 translate_str("The settings file can be written again; every changed setting is stored."));
}

// One queue drained by one drainer at a time, so rows land in the order they were queued, although
// the shared I/O service runs its handlers on several threads in no order. The drainer is the
// handler of a gathering or a retry timer on the service, or a thread that holds the writer (flush,
// backup, close, rollback, opening) and drains what is left itself, which works whether or not the
// service runs. A batch that fails goes back to the front of the queue, before what was queued
// meanwhile.
class ordered_writer {
public:
  // The texts are moved into the queue as they come, with no move on the way.
  void push(std::string&& key, settings_value&& value) {
    std::lock_guard lock(m_mutex);
    m_queue.emplace_back(std::move(key), std::move(value));
    ++m_queued;
    post_drain();
  }

  void push(std::string&& first_key, std::string&& second_key, settings_value&& value) {
    std::lock_guard lock(m_mutex);
    m_queue.emplace_back(std::move(first_key), value);
    m_queue.emplace_back(std::move(second_key), std::move(value));
    m_queued += 2;
    post_drain();
  }

  bool when_stored(settings_db_stored&& told) {
    std::lock_guard lock(m_mutex);
    if (m_stored == m_queued) return false;
    m_waiters.push_back({m_queued, std::move(told)});
    post_drain();
    return true;
  }

  // Makes one attempt at every write queued so far, and with until_empty also at those queued
  // meanwhile, until the queue is empty or an attempt fails; no drain runs until release.
  settings_db_drain hold(settings_db_attempt attempt) {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy; });
    m_busy = true;
    std::size_t failed = write_queued(lock);
    if (attempt == settings_db_attempt::until_empty) {
      while (failed == 0 && !m_queue.empty()) failed = write_queued(lock);
      return {m_queue.size(), m_failure};
    }
    return {failed, failed > 0 ? m_failure : std::string()};
  }

  void release() {
    std::lock_guard lock(m_mutex);
    m_busy = false;
    m_idle.notify_all();
    post_drain();
  }

  std::unordered_set<std::string> pending_keys() {
    std::lock_guard lock(m_mutex);
    std::unordered_set<std::string> keys;
    for (const auto* writes : {&m_queue, &m_in_flight})
      for (const auto& write : *writes) keys.insert(write.key);
    return keys;
  }

private:
  // Called with m_mutex held. A waiter has its drain at once, whatever timer is armed: the writes
  // it waits for are the queue, as every waiter for the writes of a running drain has been told
  // when it ends. Else, after a failure only the retry timer starts the next drain, so that every
  // set does not hammer a failing file; otherwise the drain gathers first.
  void post_drain() {
    if (m_busy || m_queue.empty()) return;
    if (!m_waiters.empty()) return post_prompt_drain();
    if (m_gathering || m_retry_armed) return;
    if (m_failed_drains > 0) return arm_retry();
    arm(&ordered_writer::m_gathering, gathering_wait);
  }

  // Called with m_mutex held.
  void post_prompt_drain() {
    if (m_prompt) return;
    m_prompt = true;
    boost::asio::post(io_service_get(), [this] { drain(&ordered_writer::m_prompt); });
  }

  // Called with m_mutex held. A closed file is not tried again: its next opening drains the queue.
  void arm_retry() {
    if (!the_db) return;
    arm(&ordered_writer::m_retry_armed, retry_wait(m_failed_drains));
  }

  // Called with m_mutex held: a drain on the I/O service after the wait, announced by the flag.
  void arm(bool ordered_writer::*announced, std::chrono::milliseconds wait) {
    this->*announced = true;
    auto timer = std::make_shared<boost::asio::steady_timer>(io_service_get(), wait);
    timer->async_wait([this, announced, timer](const boost::system::error_code&) { drain(announced); });
  }

  // A timed drain; the flag is the one that announced it.
  void drain(bool ordered_writer::*announced) {
    std::unique_lock lock(m_mutex);
    this->*announced = false;
    if (m_busy) return;  // the holder drains the queue when it is done
    m_busy = true;
    write_queued(lock);
    m_busy = false;
    m_idle.notify_all();
    post_drain();  // what came in meanwhile: a new handler, so a waiting holder gets its turn
  }

  // Writes what is queued at this moment, without m_mutex; sets made meanwhile wait for the next
  // drain. Called by the drainer (m_busy) with m_mutex held; the records are written without it.
  // Returns the number of writes that failed (0 when they are in the file).
  std::size_t write_queued(std::unique_lock<std::mutex>& lock) {
    if (m_queue.empty()) return 0;
    m_in_flight.swap(m_queue);
    lock.unlock();
    const std::optional<std::string> failure = write_batch(m_in_flight);
    lock.lock();
    const std::size_t batch = m_in_flight.size();
    // The waiters for writes up to the last of the batch learn its outcome.
    std::vector<stored_waiter> told = take_waiters_up_to(m_stored + batch);
    if (!failure) {
      m_in_flight.clear();
      m_failure.clear();
      m_stored += batch;
      const int failed = std::exchange(m_failed_drains, 0);
      lock.unlock();
      tell(told, {});
      if (failed > 0) report_recovery(failed);
      prune_after_drain();
      lock.lock();
      return 0;
    }
    m_in_flight.insert(m_in_flight.end(), std::make_move_iterator(m_queue.begin()),
                       std::make_move_iterator(m_queue.end()));
    m_queue.swap(m_in_flight);
    m_in_flight.clear();
    m_failure = *failure;
    const int failed = ++m_failed_drains;
    const std::size_t waiting = m_queue.size();
    lock.unlock();
    tell(told, *failure);
    report_failed_drain(batch, waiting, failed, *failure);
    lock.lock();
    return batch;
  }

  struct stored_waiter {
    std::uint64_t ticket;  // the count of writes queued when it came
    settings_db_stored told;
  };

  // Called with m_mutex held.
  std::vector<stored_waiter> take_waiters_up_to(std::uint64_t writes) {
    std::vector<stored_waiter> due;
    while (!m_waiters.empty() && m_waiters.front().ticket <= writes) {
      due.push_back(std::move(m_waiters.front()));
      m_waiters.pop_front();
    }
    return due;
  }

  // Called without m_mutex: a waiter may queue writes of its own.
  static void tell(const std::vector<stored_waiter>& due, const std::string& failure) {
    for (const auto& waiter : due) waiter.told(failure);
  }

  std::mutex m_mutex;
  std::condition_variable m_idle;
  std::vector<queued_write> m_queue;
  // The batch being written: read by the drainer without m_mutex, changed only with it.
  std::vector<queued_write> m_in_flight;
  // Counted since the start: the writes queued, and of them those in the file, always the oldest.
  std::uint64_t m_queued = 0;
  std::uint64_t m_stored = 0;
  // In the order they came, so in the order of their tickets.
  std::deque<stored_waiter> m_waiters;
  bool m_busy = false;         // a drainer or a holder has the writer
  bool m_gathering = false;    // a drain waits for the writes that follow the first
  bool m_retry_armed = false;  // a retry timer is waiting
  bool m_prompt = false;       // a drain for waiters is posted
  int m_failed_drains = 0;     // in a row, up to the last drain
  std::string m_failure;       // the text of the last failure; empty after a drain that succeeded
};

ordered_writer& writer() {
  static ordered_writer the_writer;
  return the_writer;
}

// ---- default rows -----------------------------------------------------------------------------------

// The steps between neighbouring sockets of a layout (device_layouts) on these sites.
struct layout_steps {
  const char* code;
  int dx;
  int dy;
};

// Where the first socket of a site stands.
struct site_origin {
  const char* tag;
  int x0;
  int y0;
};

// The sites of a group of models (the model table's socket_layout_group) and the layouts written
// for each, in the order the rows are written.
struct socket_group {
  socket_layout_group_t group;
  std::vector<site_origin> sites;
  std::vector<layout_steps> layouts;
};

const std::vector<layout_steps> family_s_h_v = {{"S8", 10, 18}, {"S4", 40, 36}, {"S1", 0, 0}, {"H4", 12, 0},
                                                {"V4", 0, 12},  {"H2", 24, 0},  {"V2", 0, 24}};
const std::vector<layout_steps> family_m = {{"M8", 30, 36}, {"M4", 30, 36}, {"M2", 30, 36}, {"M1", 30, 36}};

const socket_group socket_groups[] = {
    {socket_layout_group_t::sites_ab_shv,
     {{"A1", 166, 72}, {"A2", 166, 252}, {"B1", 46, 72}, {"B2", 46, 252}},
     family_s_h_v},
    {socket_layout_group_t::sites_abcd_shv,
     {{"A1", 406, 72},
      {"A2", 406, 252},
      {"B1", 286, 72},
      {"B2", 286, 252},
      {"C1", 166, 72},
      {"C2", 166, 252},
      {"D1", 46, 72},
      {"D2", 46, 252}},
     family_s_h_v},
    {socket_layout_group_t::sites_ab_m,
     {{"A1", 310, 60}, {"A2", 310, 240}, {"B1", 190, 60}, {"B2", 190, 240}},
     family_m},
    {socket_layout_group_t::sites_abc_m,
     {{"A1", 430, 60}, {"A2", 430, 240}, {"B1", 310, 60}, {"B2", 310, 240}, {"C1", 190, 60}, {"C2", 190, 240}},
     family_m},
};

// Socket c counts from 1.
std::string socket_position(const device_layout& layout, const layout_steps& steps, const site_origin& site, int c) {
  int x = site.x0;
  int y = site.y0;
  switch (layout.arrangement) {
    case socket_arrangement::grid:
      x -= ((c - 1) % layout.columns) * steps.dx;
      y += ((c - 1) / layout.columns) * steps.dy;
      break;
    case socket_arrangement::row:
      x += (c - 1) * steps.dx;
      break;
    case socket_arrangement::column:
      y += (c - 1) * steps.dy;
      break;
  }
  return fmt::format("{} {} 0", x, y);
}

// Key, value of the first set (the models with first_settings_set in the model table), value of the
// second set (every other model).
struct fixed_row {
  const char* key;
  const char* first;
  const char* second;
};

constexpr fixed_row fixed_rows[] = {
    {"Ref.ord", "91.016 263.529 0.000", "525 233 0"},
    {"Nozzle1.ord", "132.584 264.729 0.000", "568 239 0"},
    {"Nozzle2.ord", "132.584 264.729 0.000", "608 239 0"},
    {"Nozzle3.ord", "132.584 264.729 0.000", "568 203 0"},
    {"Nozzle4.ord", "132.584 264.729 0.000", "608 203 0"},
    {"Nozzle1_offset.ord", "-41.664 -1.248 8.000", "-43 -6 0"},
    {"Nozzle2_offset.ord", "-41.664 -1.248 8.000", "-83 -6 0"},
    {"Nozzle3_offset.ord", "-41.664 -1.248 8.000", "-43 30 0"},
    {"Nozzle4_offset.ord", "-41.664 -1.248 8.000", "-83 30 0"},
    {"TapeIn1_Cell1.ord&*", "184 200 0", "184 200 0"},
    {"TapeIn2_Cell1.ord&*", "188 200 0", "188 200 0"},
    {"TapeOut1_Cell1.ord&*", "200 184 0", "200 184 0"},
    {"TapeOut1_Cell2.ord&*", "200 188 0", "200 188 0"},
    {"TapeOut1_Cell3.ord&*", "200 192 0", "200 192 0"},
    {"TapeOut1_Cell4.ord&*", "200 194 0", "200 194 0"},
    {"TubeOut1_Cell1.ord&*", "184 194 0", "184 194 0"},
    {"TubeOut1_Cell2.ord&*", "188 194 0", "188 194 0"},
    {"TubeOut1_Cell3.ord&*", "192 194 0", "192 194 0"},
    {"TubeOut1_Cell4.ord&*", "196 194 0", "196 194 0"},
    {"TubeOut1_Cell5.ord&*", "200 194 0", "200 194 0"},
    {"TubeOut1_Cell6.ord&*", "204 194 0", "204 194 0"},
    {"TubeOut1_Cell7.ord&*", "208 194 0", "208 194 0"},
    {"TubeOut1_Cell8.ord&*", "212 194 0", "212 194 0"},
    {"TubeIn1_Cell1.ord&*", "184 180 0", "184 180 0"},
    {"TubeIn1_Cell2.ord&*", "188 180 0", "188 180 0"},
    {"TubeIn1_Cell3.ord&*", "192 180 0", "192 180 0"},
    {"TubeIn1_Cell4.ord&*", "196 180 0", "196 180 0"},
    {"TubeIn1_Cell5.ord&*", "200 180 0", "200 180 0"},
    {"TubeIn1_Cell6.ord&*", "204 180 0", "204 180 0"},
    {"TubeIn1_Cell7.ord&*", "208 180 0", "208 180 0"},
    {"TubeIn1_Cell8.ord&*", "212 180 0", "212 180 0"},
    {"Tray_UpperLeftCell.ord&*", "370 5 0", "600 50 0"},
    {"Tray_UpperRightCell.ord&*", "263 5 0", "486 50 0"},
    {"Tray_LowerRightCell.ord&*", "263 280 0", "486 300 0"},
};

// The journal mode and the synchronous level belong to the opening (db_open.h): this script runs
// again at every rollback and must not change them.
const char* const schema_script =
    "BEGIN TRANSACTION;\n"
    "CREATE TABLE IF NOT EXISTS `property` (\n"
    "`name` TEXT UNIQUE NOT NULL,\n"
    "`value` TEXT,\n"
    "`ts` DATETIME DEFAULT (datetime('now'))\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS `settings` (\n"
    "`name` TEXT UNIQUE NOT NULL,\n"
    "`value` TEXT,\n"
    "`ts` DATETIME DEFAULT (datetime('now'))\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS `history` (\n"
    "`name` TEXT NOT NULL,\n"
    "`value` TEXT NOT NULL,\n"
    "`ts` DATETIME NOT NULL\n"
    ");\n"
    "COMMIT;\n";

// The journal has no index on its names: the names it holds are gathered in one pass over it, where
// a test of each current row on its own would scan the whole journal once a key.
const char* const journal_seeding =
    "BEGIN TRANSACTION; INSERT into history(name, value, ts) SELECT name, value, ts FROM settings where name "
    "NOT IN (SELECT name from history);COMMIT;";

// A failed script is reported with its text and SQLite's error text, and an open transaction it
// leaves behind is rolled back so that the connection stays usable.
void run_script(sqlite3* db, const std::string& script, const char* record_head) {
  const auto result = sqlite_exec(db, script);
  if (result) return;
  BOT_LOG(error) << record_head << script;
  BOT_LOG(fatal) << "sqlite: " << result.error;
  const Json::Value info = sqlite_error_info(db);
  if (db && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
  BOT_THROW(BE_SQLITE, info);
}

void insert_rows(sqlite3* db, const char* sql, const std::vector<settings_default_row>& rows) {
  sqlite_statement insert(db, sql);
  for (const auto& row : rows) {
    insert.bind(1, row.key).bind(2, row.value);
    insert.step();
    insert.reset();
  }
  insert.finish();
}

// ---- files ------------------------------------------------------------------------------------------

fs::path live_file() { return path_work() / db_settings_file_name(); }

}  // namespace

// ---- the connection ----------------------------------------------------------------------------------

sqlite3* settings_db() { return the_db; }

namespace {

std::shared_lock<std::shared_mutex> lease_connection() {
  std::lock_guard wait_for_sole_users(connection_gate);
  return std::shared_lock(connection_mutex);
}

}  // namespace

settings_db_lease::settings_db_lease() : m_lock(lease_connection()), m_db(the_db) {}

settings_db_exclusive::settings_db_exclusive(settings_db_attempt attempt) : m_drain(writer().hold(attempt)) {
  std::lock_guard keep_new_readers_out(connection_gate);
  m_lock = std::unique_lock(connection_mutex);
  kept_statements.reset();
}

settings_db_exclusive::~settings_db_exclusive() {
  m_lock.unlock();
  writer().release();
}

void settings_db_write(std::string key, settings_value value) { writer().push(std::move(key), std::move(value)); }

void settings_db_write(std::string&& first_key, std::string&& second_key, settings_value value) {
  writer().push(std::move(first_key), std::move(second_key), std::move(value));
}

settings_db_drain settings_db_flush() {
  const settings_db_drain drain = writer().hold(settings_db_attempt::queued_so_far);
  writer().release();
  return drain;
}

bool settings_db_when_stored(settings_db_stored told) { return writer().when_stored(std::move(told)); }

std::unordered_set<std::string> settings_db_pending_keys() { return writer().pending_keys(); }

// ---- schema and default rows -----------------------------------------------------------------------------

std::vector<settings_default_row> socket_default_rows(int model_id) {
  const socket_layout_group_t group_of_model = model_facts_of(model_id).socket_layout_group;
  std::vector<settings_default_row> rows;
  for (const auto& group : socket_groups) {
    if (group.group != group_of_model) continue;
    for (const auto& steps : group.layouts) {
      const device_layout& layout = *device_layout_of(steps.code);
      for (const auto& site : group.sites) {
        for (std::size_t i = 0; i < layout.sockets.size(); ++i) {
          const int c = static_cast<int>(i) + 1;
          rows.push_back({fmt::format("{}_{}_{}.ord&*", site.tag, steps.code, layout.sockets[i]),
                          socket_position(layout, steps, site, c)});
        }
      }
    }
  }
  return rows;
}

std::vector<settings_default_row> fixed_default_rows(int model_id) {
  const bool first_set = model_facts_of(model_id).first_settings_set;
  std::vector<settings_default_row> rows;
  for (const auto& row : fixed_rows) rows.push_back({row.key, first_set ? row.first : row.second});
  return rows;
}

void db_settings_defaults() {
  sqlite3* db = the_db;
  run_script(db, schema_script, "sqlite sql: \n");
  run_script(db, journal_seeding, "sqlite sql: ");
  const auto sockets = socket_default_rows(machine_code());
  const auto fixed = fixed_default_rows(machine_code());
  BOT_LOG(debug) << "settings defaults: " << sockets.size() << " socket rows replaced, " << fixed.size()
                 << " fixed rows kept or added";
  sqlite_transaction transaction(db);
  insert_rows(db, "INSERT OR REPLACE INTO settings (name, value, ts) VALUES (?, ?, datetime('now'));", sockets);
  insert_rows(db, "INSERT OR IGNORE INTO settings (name, value, ts) VALUES (?, ?, datetime('now'));", fixed);
  transaction.commit();
  // The seeding, a rollback and the file itself (another run, a restored copy) change the journal
  // behind the writer's count.
  measure_journal(db);
}

int db_settings_rollback(std::uint32_t seconds) {
  sqlite3* db = the_db;
  const std::string window = fmt::format("-{} seconds", seconds);
  sqlite_transaction transaction(db);
  sqlite_statement(db, "DELETE from history where ts > datetime('now', ?);").bind(1, window).step();
  sqlite_statement(db, "DELETE from settings where ts > datetime('now', ?);").bind(1, window).step();
  sqlite_statement(db,
                   "INSERT OR IGNORE INTO settings(name, value, ts)SELECT name, value, max(ts) FROM history GROUP by "
                   "name;")
      .step();
  transaction.commit();
  measure_journal(db);
  return SQLITE_OK;
}

// ---- the file -------------------------------------------------------------------------------------------

std::string db_settings_file_name() { return "settings" + machine_code_s() + ".db"; }

std::string db_settings_copy_name(int n) { return fmt::format("{}.{}", db_settings_file_name(), n); }

void db_settings_init() {
  std::lock_guard lock(settings_db_mutex);
  scope_tracer trace("db_settings_init");
  db_settings_open(live_file());
}

void db_settings_open(const fs::path& file) {
  BOT_LOG(debug) << "using settings/sqlite db: \"" << file.string() << "\"";
  db_open_plan plan;
  plan.file = file;
  plan.integrity_label = "settings";
  plan.take = [](sqlite3* db) {
    // Another connection reading the file (a tool, a copy being taken) holds its lock only for a
    // moment; wait for it rather than lose the writes of a drain.
    if (db) sqlite3_busy_timeout(db, busy_timeout_ms);
    sqlite3_close_v2(the_db.exchange(db));
  };
  // The defaults raise their own BE_SQLITE; damage has been told by the check before they run.
  plan.schema = [](sqlite3* db) {
    journal.session_start = sqlite_now(db);
    db_settings_defaults();
    return SQLITE_OK;
  };
  settings_db_exclusive sole_use;
  db_open(plan);
}

bool db_settings_restore() { return db_restore_from_copies(live_file()); }

bool db_settings_restore_copy(const std::string& name) { return db_restore_copy(live_file(), name); }

bool db_settings_backup() {
  std::lock_guard lock(settings_db_mutex);
  try {
    settings_db_exclusive sole_use;
    // A copy without them would not be the state the program goes on from.
    if (const settings_db_drain& drain = sole_use.drain(); drain.unwritten > 0) {
      BOT_LOG(error) << "settings backup failed: " << drain.unwritten << " queued writes are not in the file ("
                     << drain.failure << ")";
      return false;
    }
    db_settings_vacuum();
    db_rotate_copies(live_file());
    db_settings_copy_to(db_copy_path(live_file(), 0));
    return true;
  } catch (const botex& e) {
    BOT_LOG(error) << "settings backup failed: " << botex_message(e);
  } catch (const fs::filesystem_error& e) {
    BOT_LOG(error) << "settings backup failed: " << e.what();
  }
  return false;
}

void db_settings_vacuum() {
  sqlite_statement vacuum(the_db, "VACUUM;");
  vacuum.step();
  vacuum.finish();
  restart_sweep();
}

void db_settings_copy_to(const fs::path& destination) {
  struct connection_closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  sqlite3* opened = nullptr;
  const int code = sqlite3_open(destination.c_str(), &opened);
  std::unique_ptr<sqlite3, connection_closer> copy(opened);
  if (code != SQLITE_OK) BOT_THROW(BE_SQLITE, sqlite_error_info(copy.get()));
  sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", the_db, "main");
  if (!backup) BOT_THROW(BE_SQLITE, sqlite_error_info(copy.get()));
  const int stepped = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE || finished != SQLITE_OK) BOT_THROW(BE_SQLITE, sqlite_error_info(copy.get()));
  // The pages carry the live file's write-ahead-log mode; a copy is moved about as one file.
  if (!sqlite_exec(copy.get(), "PRAGMA journal_mode = DELETE;")) BOT_THROW(BE_SQLITE, sqlite_error_info(copy.get()));
}

void db_settings_close() {
  std::lock_guard lock(settings_db_mutex);
  if (!the_db) return;
  std::string unstored;
  {
    settings_db_exclusive sole_use(settings_db_attempt::until_empty);
    if (const settings_db_drain& drain = sole_use.drain(); drain.unwritten > 0)
      unstored = translate_format("The settings file {1} could not be written ({2}): {3} changed settings are not "
                                  "stored.",
                                  {live_file().string(), drain.failure, std::to_string(drain.unwritten)});
    sqlite3_close_v2(the_db.exchange(nullptr));
  }
  if (!unstored.empty()) BOT_THROW(BE_GENERIC, unstored);
}
