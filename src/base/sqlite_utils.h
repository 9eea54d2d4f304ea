// The one way the program runs SQL: a prepared statement that finalizes itself, a one-shot script
// runner and a transaction that rolls back unless committed.
//
// Every failure is reported the same way: an error record holding sqlite_sql_info of the statement,
// then BOT_THROW of BE_SQLITE with sqlite_error_info of the connection. The records carry the source
// file and line of the caller (the place that built the statement), not of this file.
//
// Used by every database of the program (settings, sessions, journals). An object is used on one
// thread at a time; the connection itself may be shared (SQLite's serialized threading mode).
#pragma once

#include <json/value.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

// {"info": "<message> [<code>]/[<extended code>]"} of the connection's last error.
Json::Value sqlite_error_info(sqlite3* db);
// "sql: <text>\nsql_expanded: <text with bound values>\n"; both empty for a null statement.
std::string sqlite_sql_info(sqlite3_stmt* statement);

// Writes the error record of a failed call on the statement and throws BE_SQLITE for the connection.
[[noreturn]] void sqlite_fail(sqlite3* db, sqlite3_stmt* statement,
                              const std::source_location& where = std::source_location::current());

// A connection whose statements are kept once prepared: a statement of the same text made later on it
// takes a kept one (reset, bindings cleared) instead of preparing the text again; each serves one
// object at a time, so threads sharing the connection never share one, and one whose step failed is
// not kept. The owner forgets them before it closes the connection (the idle ones are finalized, one
// in use when its object ends); connections never named here prepare every statement afresh.
void sqlite_keep_statements(sqlite3* db);
void sqlite_forget_statements(sqlite3* db);

class sqlite_connection_hold;

// Where a kept statement goes back to: the list of its text in one keeping of its connection.
struct sqlite_kept_place {
  std::uint64_t keeping = 0;
  std::vector<sqlite3_stmt*>* idle = nullptr;
};

class sqlite_statement {
public:
  // Prepares the text (one statement) on the connection, or takes a kept one of the same text; a
  // null connection fails like any other.
  sqlite_statement(sqlite3* db, std::string_view sql,
                   const std::source_location& where = std::source_location::current());
  ~sqlite_statement();
  sqlite_statement(const sqlite_statement&) = delete;
  sqlite_statement& operator=(const sqlite_statement&) = delete;

  // Positions count from 1. Texts are copied by SQLite with their byte length; a null C text binds
  // NULL.
  sqlite_statement& bind(int position, std::string_view text);
  sqlite_statement& bind(int position, const char* text) {
    return text ? bind(position, std::string_view(text)) : bind_null(position);
  }
  // The same without a copy, for a text that stays as it is until the statement's last step with
  // it (a writer's batch, which outlives the steps that store it).
  sqlite_statement& bind_borrowed(int position, std::string_view text);
  sqlite_statement& bind(int position, std::int64_t value);
  sqlite_statement& bind(int position, int value) { return bind(position, static_cast<std::int64_t>(value)); }
  sqlite_statement& bind(int position, double value);
  sqlite_statement& bind_null(int position);

  // One step: true for a row, false when the statement is done; any other result fails.
  bool step();
  // Ready to step again (the bindings are kept until rebound). Never fails: a failed step has been
  // reported by step already.
  void reset();

  bool column_is_null(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  // The text of a NULL column is empty.
  std::string column_text(int column) const;
  // The same without a copy, valid until the next step, reset or finish, or another read of the
  // column.
  std::string_view column_text_view(int column) const;
  // The length in bytes of that text, without reading it out when the column holds a text.
  std::size_t column_text_bytes(int column) const;
  // The same two for a caller that holds the connection's lock (the hold is the proof): each call
  // into SQLite takes that lock again, and these make one call a column where those make two.
  std::string_view column_text_view(int column, const sqlite_connection_hold& hold) const;
  std::size_t column_text_bytes(int column, const sqlite_connection_hold& hold) const;

  // Finalizes (or gives back to be kept) now and fails when SQLite reports an error; the destructor
  // does it quietly.
  void finish();

  sqlite3_stmt* handle() const { return m_statement; }

private:
  [[noreturn]] void fail() const;
  // Gives the statement back to be kept, or finalizes it; SQLite's result of its last step.
  int release();

  sqlite3* m_db;
  sqlite3_stmt* m_statement = nullptr;
  std::source_location m_where;
  // Nowhere unless the statement is to be kept.
  sqlite_kept_place m_kept;
};

// Runs a script of one or more statements with SQLite's one-shot call and no row callback. Returns
// SQLite's result code and, on failure, its error text; the caller reports it as its records require.
struct sqlite_exec_result {
  int code = SQLITE_OK;
  std::string error;
  explicit operator bool() const { return code == SQLITE_OK; }
};
sqlite_exec_result sqlite_exec(sqlite3* db, const std::string& script);

// BEGIN at construction, ROLLBACK at destruction unless commit() succeeded. Failures are reported
// like those of a statement. An immediate transaction takes the write lock at its start, so that a
// file another connection is writing is waited for (the busy timeout) before any row is written.
//
// Transactions nest on the thread that opened them: one made while the same thread holds one open
// on the connection is a savepoint inside it (its begin mode plays no part), whose commit keeps its
// rows for the outer commit and whose rollback drops only its own. So a writer that commits its
// rows all or nothing can also be one step of a larger write that commits them all or nothing.
enum class sqlite_begin { deferred, immediate };

class sqlite_transaction {
public:
  explicit sqlite_transaction(sqlite3* db, const std::source_location& where = std::source_location::current())
      : sqlite_transaction(db, sqlite_begin::deferred, where) {}
  sqlite_transaction(sqlite3* db, sqlite_begin begin,
                     const std::source_location& where = std::source_location::current());
  ~sqlite_transaction();
  sqlite_transaction(const sqlite_transaction&) = delete;
  sqlite_transaction& operator=(const sqlite_transaction&) = delete;
  void commit();

private:
  sqlite3* m_db;
  std::source_location m_where;
  bool m_open = true;
  bool m_nested = false;
};

// Holds the connection's own lock (SQLite's serialized mode) for a run of calls on this thread: each
// call of the run takes it again without an atomic operation, and the calls of other threads on the
// connection wait for the run's end. For a long run of small calls (binds, steps, column reads) that
// waits for nothing else; nothing for a connection without such a lock, nor for no connection.
class sqlite_connection_hold {
public:
  explicit sqlite_connection_hold(sqlite3* db) : m_mutex(db ? sqlite3_db_mutex(db) : nullptr) {
    sqlite3_mutex_enter(m_mutex);
  }
  ~sqlite_connection_hold() { sqlite3_mutex_leave(m_mutex); }
  sqlite_connection_hold(const sqlite_connection_hold&) = delete;
  sqlite_connection_hold& operator=(const sqlite_connection_hold&) = delete;

private:
  sqlite3_mutex* m_mutex;
};

// What a writer does in memory once its rows are stored (forgetting what it no longer needs to
// write): run at once outside a transaction of this thread on the connection, else when the
// outermost one commits; dropped when the transaction it was registered in rolls back.
void sqlite_after_commit(sqlite3* db, std::function<void()> work);

// How a writer brings a stored row up to date: whole, as the row's first write makes it, or in
// place, setting only the columns that may differ. Setting an indexed column again, even to its own
// value, rewrites its index entry, and each page so touched is one more for the commit to write.
enum class row_write { whole, in_place };
