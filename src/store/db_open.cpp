#include "store/db_open.h"

#include "base/botex.h"
#include "base/sqlite_utils.h"
#include "store/db_files.h"

#include <sqlite3.h>

namespace {

// The records and the botex name the database's own init, as they would if it raised them itself.
[[noreturn]] void fail(BOT_ERROR code, const Json::Value& info, const std::source_location& where) {
  ::bot_throw(code, info, where.file_name(), static_cast<int>(where.line()));
}

[[noreturn]] void fail(BOT_ERROR code, const std::string& text, const std::source_location& where) {
  ::bot_throw(code, text, where.file_name(), static_cast<int>(where.line()));
}

[[noreturn]] void restore_and_ask_for_restart(const db_open_plan& plan, const std::source_location& where) {
  plan.take(nullptr);
  fail(BE_GENERIC, db_restore_from_copies(plan.file) ? plan.restored_text : plan.not_restored_text, where);
}

// The error is read before the close that would clear it.
[[noreturn]] void close_and_fail(sqlite3* db, const std::source_location& where) {
  const Json::Value info = sqlite_error_info(db);
  sqlite3_close_v2(db);
  fail(BE_SQLITE, info, where);
}

// SQLite's result code of the open and of the integrity check when the plan asks for it.
int open_checked(const db_open_plan& plan, sqlite3*& db) {
  const int code = sqlite3_open(plan.file.c_str(), &db);
  if (code != SQLITE_OK || plan.integrity_label.empty()) return code;
  return db_integrity_check(db, plan.integrity_label);
}

}  // namespace

void db_open(const db_open_plan& plan, const std::source_location& where) {
  sqlite3* db = nullptr;
  const int code = open_checked(plan, db);
  if (db_is_damage(code)) {
    sqlite3_close_v2(db);
    restore_and_ask_for_restart(plan, where);
  }
  if (code != SQLITE_OK) close_and_fail(db, where);
  plan.take(db);
  // SQLite opens a damaged file without complaint; without the check the damage shows at the first
  // statement.
  const int schema = plan.schema(db);
  if (db_is_damage(schema)) restore_and_ask_for_restart(plan, where);
  if (schema != SQLITE_OK) fail(BE_SQLITE, sqlite_error_info(db), where);
}
