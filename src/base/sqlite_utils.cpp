#include "base/sqlite_utils.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/utils.h"

#include <fmt/format.h>

void sqlite_fail(sqlite3* db, sqlite3_stmt* statement, const std::source_location& where) {
  const int line = static_cast<int>(where.line());
  BOT_LOG_FROM(::boost::log::trivial::error, where.file_name(), line) << sqlite_sql_info(statement);
  ::bot_throw(BE_SQLITE, sqlite_error_info(db), where.file_name(), line);
}

sqlite_statement::sqlite_statement(sqlite3* db, std::string_view sql, const std::source_location& where)
    : m_db(db), m_where(where) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr) != SQLITE_OK) fail();
}

sqlite_statement::~sqlite_statement() { sqlite3_finalize(m_statement); }

void sqlite_statement::fail() const { sqlite_fail(m_db, m_statement, m_where); }

sqlite_statement& sqlite_statement::bind(int position, std::string_view text) {
  if (sqlite3_bind_text(m_statement, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    fail();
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

std::string sqlite_statement::column_text(int column) const {
  const auto* text = sqlite3_column_text(m_statement, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

void sqlite_statement::finish() {
  sqlite3_stmt* statement = m_statement;
  m_statement = nullptr;
  if (sqlite3_finalize(statement) != SQLITE_OK) sqlite_fail(m_db, nullptr, m_where);
}

sqlite_exec_result sqlite_exec(sqlite3* db, const std::string& script) {
  char* error = nullptr;
  sqlite_exec_result result;
  result.code = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
  if (result.code != SQLITE_OK) result.error = error ? error : sqlite3_errstr(result.code);
  sqlite3_free(error);
  return result;
}

sqlite_transaction::sqlite_transaction(sqlite3* db, sqlite_begin begin, const std::source_location& where)
    : m_db(db), m_where(where) {
  sqlite_statement(db, begin == sqlite_begin::immediate ? "BEGIN IMMEDIATE TRANSACTION;" : "BEGIN TRANSACTION;", where)
      .step();
}

sqlite_transaction::~sqlite_transaction() {
  if (m_open) sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
}

void sqlite_transaction::commit() {
  sqlite_statement(m_db, "COMMIT;", m_where).step();
  m_open = false;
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
