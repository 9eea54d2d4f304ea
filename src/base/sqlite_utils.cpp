#include "base/sqlite_utils.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/utils.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

void sqlite_fail(sqlite3* db, sqlite3_stmt* statement, const std::source_location& where) {
  const int line = static_cast<int>(where.line());
  BOT_LOG_FROM(::boost::log::trivial::error, where.file_name(), line) << sqlite_sql_info(statement);
  ::bot_throw(BE_SQLITE, sqlite_error_info(db), where.file_name(), line);
}

namespace {

// SQLite counts every allocation under one mutex of the whole process unless told otherwise before
// its first use; the program never asks for those counts.
[[maybe_unused]] const int allocations_uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// Enough for every text a connection runs again and again; beyond it a statement is finalized.
constexpr std::size_t k_kept_max = 256;

// The texts of one connection differ mostly in their length (a statement of many rows is one more
// group of parameters for every row), so ordering by length first settles most comparisons of two
// long texts without reading them.
struct shorter_text_first {
  using is_transparent = void;
  bool operator()(std::string_view left, std::string_view right) const {
    return left.size() != right.size() ? left.size() < right.size() : left < right;
  }
};

struct kept_statements {
  // Tells this keeping from a later one at the same address: the connection kept afresh after a
  // forget, or another opened where a closed one was.
  std::uint64_t keeping = 0;
  // A text's list stays where it is until the connection forgets its statements.
  std::map<std::string, std::vector<sqlite3_stmt*>, shorter_text_first> idle;
  std::size_t count = 0;
};

std::mutex kept_mutex;
std::uint64_t last_keeping = 0;
// Never destroyed: statements still borrowed at exit are given back to it.
auto& kept_of_connection = *new std::map<sqlite3*, kept_statements>;

// Where a statement of the text goes back to when its object ends (nowhere when the connection
// does not keep statements, or keeps enough for a text it has not kept yet), and the kept one of
// the text if one is idle.
std::pair<sqlite_kept_place, sqlite3_stmt*> take_kept(sqlite3* db, std::string_view sql) {
  const std::scoped_lock lock(kept_mutex);
  const auto connection = kept_of_connection.find(db);
  if (connection == kept_of_connection.end()) return {};
  kept_statements& kept = connection->second;
  auto text = kept.idle.find(sql);
  if (text == kept.idle.end()) {
    if (kept.count >= k_kept_max) return {};
    text = kept.idle.try_emplace(std::string(sql)).first;
  }
  const sqlite_kept_place place{kept.keeping, &text->second};
  if (text->second.empty()) return {place, nullptr};
  sqlite3_stmt* statement = text->second.back();
  text->second.pop_back();
  --kept.count;
  return {place, statement};
}

// False when the connection no longer keeps statements (or keeps them afresh) or keeps enough.
bool give_back(sqlite3* db, const sqlite_kept_place& place, sqlite3_stmt* statement) {
  const std::scoped_lock lock(kept_mutex);
  const auto connection = kept_of_connection.find(db);
  if (connection == kept_of_connection.end() || connection->second.keeping != place.keeping ||
      connection->second.count >= k_kept_max)
    return false;
  place.idle->push_back(statement);
  ++connection->second.count;
  return true;
}

}  // namespace

void sqlite_keep_statements(sqlite3* db) {
  const std::scoped_lock lock(kept_mutex);
  const auto [connection, added] = kept_of_connection.try_emplace(db);
  if (added) connection->second.keeping = ++last_keeping;
}

void sqlite_forget_statements(sqlite3* db) {
  kept_statements forgotten;
  {
    const std::scoped_lock lock(kept_mutex);
    const auto connection = kept_of_connection.find(db);
    if (connection == kept_of_connection.end()) return;
    forgotten = std::move(connection->second);
    kept_of_connection.erase(connection);
  }
  for (const auto& [text, statements] : forgotten.idle)
    for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
}

sqlite_statement::sqlite_statement(sqlite3* db, std::string_view sql, const std::source_location& where)
    : m_db(db), m_where(where) {
  std::tie(m_kept, m_statement) = take_kept(db, sql);
  if (!m_statement && sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr) != SQLITE_OK)
    fail();
}

sqlite_statement::~sqlite_statement() { release(); }

int sqlite_statement::release() {
  sqlite3_stmt* statement = std::exchange(m_statement, nullptr);
  if (!statement) return SQLITE_OK;
  if (m_kept.idle) {
    const int code = sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (code == SQLITE_OK && give_back(m_db, m_kept, statement)) return SQLITE_OK;
    sqlite3_finalize(statement);
    return code;
  }
  return sqlite3_finalize(statement);
}

void sqlite_statement::fail() const { sqlite_fail(m_db, m_statement, m_where); }

namespace {

int bind_text(sqlite3_stmt* statement, int position, std::string_view text, sqlite3_destructor_type copy) {
  return sqlite3_bind_text(statement, position, text.data(), static_cast<int>(text.size()), copy);
}

}  // namespace

sqlite_statement& sqlite_statement::bind(int position, std::string_view text) {
  if (bind_text(m_statement, position, text, SQLITE_TRANSIENT) != SQLITE_OK) fail();
  return *this;
}

sqlite_statement& sqlite_statement::bind_borrowed(int position, std::string_view text) {
  if (bind_text(m_statement, position, text, SQLITE_STATIC) != SQLITE_OK) fail();
  return *this;
}

sqlite_statement& sqlite_statement::bind(int position, std::int64_t value) {
  if (sqlite3_bind_int64(m_statement, position, value) != SQLITE_OK) fail();
  return *this;
}

sqlite_statement& sqlite_statement::bind(int position, double value) {
  if (sqlite3_bind_double(m_statement, position, value) != SQLITE_OK) fail();
  return *this;
}

sqlite_statement& sqlite_statement::bind_null(int position) {
  if (sqlite3_bind_null(m_statement, position) != SQLITE_OK) fail();
  return *this;
}

bool sqlite_statement::step() {
  switch (sqlite3_step(m_statement)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
    case SQLITE_OK:
      return false;
    default:
      fail();
  }
}

void sqlite_statement::reset() { sqlite3_reset(m_statement); }

bool sqlite_statement::column_is_null(int column) const {
  return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t sqlite_statement::column_int64(int column) const { return sqlite3_column_int64(m_statement, column); }

double sqlite_statement::column_double(int column) const { return sqlite3_column_double(m_statement, column); }

std::string sqlite_statement::column_text(int column) const { return std::string(column_text_view(column)); }

std::string_view sqlite_statement::column_text_view(int column) const {
  const auto* text = sqlite3_column_text(m_statement, column);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
}

std::size_t sqlite_statement::column_text_bytes(int column) const {
  return static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
}

// A column's value read without the connection's lock is not safe; under the caller's hold it is
// what the column calls do themselves once they have taken the lock.
std::string_view sqlite_statement::column_text_view(int column, const sqlite_connection_hold&) const {
  sqlite3_value* value = sqlite3_column_value(m_statement, column);
  const auto* text = sqlite3_value_text(value);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

std::size_t sqlite_statement::column_text_bytes(int column, const sqlite_connection_hold&) const {
  return static_cast<std::size_t>(sqlite3_value_bytes(sqlite3_column_value(m_statement, column)));
}

void sqlite_statement::finish() {
  if (release() != SQLITE_OK) sqlite_fail(m_db, nullptr, m_where);
}

sqlite_exec_result sqlite_exec(sqlite3* db, const std::string& script) {
  char* error = nullptr;
  sqlite_exec_result result;
  result.code = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
  if (result.code != SQLITE_OK) result.error = error ? error : sqlite3_errstr(result.code);
  sqlite3_free(error);
  return result;
}

namespace {

// The transactions this thread holds open on one connection: how deep they nest, and the work
// waiting for the outermost commit, each with the depth it was registered at.
struct open_transactions {
  int depth = 0;
  std::vector<std::pair<int, std::function<void()>>> after_commit;
};

// Per thread: another thread's transaction on a shared connection is none of this thread's nesting.
thread_local std::map<sqlite3*, open_transactions> transactions_of_thread;

open_transactions* open_on(sqlite3* db) {
  const auto found = transactions_of_thread.find(db);
  return found == transactions_of_thread.end() ? nullptr : &found->second;
}

// Leaves the innermost level: committed, its waiting work goes to the level around it (or runs,
// handed back, at the outermost); rolled back, it is dropped.
std::vector<std::function<void()>> leave_level(sqlite3* db, bool committed) {
  open_transactions& open = transactions_of_thread[db];
  const int level = open.depth--;
  std::vector<std::function<void()>> due;
  auto& waiting = open.after_commit;
  for (auto entry = waiting.begin(); entry != waiting.end();) {
    if (entry->first < level) {
      ++entry;
    } else if (!committed) {
      entry = waiting.erase(entry);
    } else if (level > 1) {
      (entry++)->first = level - 1;
    } else {
      due.push_back(std::move(entry->second));
      entry = waiting.erase(entry);
    }
  }
  if (open.depth == 0) transactions_of_thread.erase(db);
  return due;
}

}  // namespace

sqlite_transaction::sqlite_transaction(sqlite3* db, sqlite_begin begin, const std::source_location& where)
    : m_db(db), m_where(where), m_nested(open_on(db) != nullptr) {
  const char* sql = m_nested                            ? "SAVEPOINT zubal_nested;"
                    : begin == sqlite_begin::immediate ? "BEGIN IMMEDIATE TRANSACTION;"
                                                       : "BEGIN TRANSACTION;";
  sqlite_statement(db, sql, where).step();
  ++transactions_of_thread[db].depth;
}

sqlite_transaction::~sqlite_transaction() {
  if (!m_open) return;
  sqlite3_exec(m_db, m_nested ? "ROLLBACK TO zubal_nested; RELEASE zubal_nested;" : "ROLLBACK;", nullptr, nullptr,
               nullptr);
  leave_level(m_db, false);
}

void sqlite_transaction::commit() {
  sqlite_statement(m_db, m_nested ? "RELEASE zubal_nested;" : "COMMIT;", m_where).step();
  m_open = false;
  for (const auto& work : leave_level(m_db, true)) work();
}

void sqlite_after_commit(sqlite3* db, std::function<void()> work) {
  open_transactions* open = open_on(db);
  if (!open) {
    work();
    return;
  }
  open->after_commit.emplace_back(open->depth, std::move(work));
}

Json::Value sqlite_error_info(sqlite3* db) {
  Json::Value info(Json::objectValue);
  info["info"] = fmt::format("{0} [{1}]/[{2}]", sqlite3_errmsg(db), sqlite3_errcode(db), sqlite3_extended_errcode(db));
  return info;
}

std::string sqlite_sql_info(sqlite3_stmt* statement) {
  std::string text = "sql: ";
  if (statement) {
    if (const char* sql = sqlite3_sql(statement)) text += sql;
  }
  text += "\nsql_expanded: ";
  if (statement) {
    if (char* expanded = sqlite3_expanded_sql(statement)) {
      text += expanded;
      sqlite3_free(expanded);
    }
  }
  text += "\n";
  return text;
}
