/*
 * Runs a query and copies the result into strings. The path overload opens a connection for one
 * query and passes it to the connection overload, which leaves closing to its caller;
 * sqlite_scalar builds on the path overload.
 */
#include "sqlite_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

sqlite_rows sqlite_query(sqlite3* db, const std::string& sql) {
  sqlite_rows rows;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return rows;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      // SQLite owns this text and may free it at the next step, so the row keeps a copy.
      const auto* text = sqlite3_column_text(statement, column);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows;
}

sqlite_rows sqlite_query(const boost::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // Read-only without the create flag, so a missing file is an error and no empty database appears
  // in its place.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return {};
  }
  // The program may be committing to the file at this moment.
  sqlite3_busy_timeout(db, 5000);
  sqlite_rows rows = sqlite_query(db, sql);
  sqlite3_close(db);
  return rows;
}

std::string sqlite_scalar(const boost::filesystem::path& file, const std::string& sql) {
  const auto rows = sqlite_query(file, sql);
  return rows.empty() || rows.front().empty() ? std::string() : rows.front().front();
}
