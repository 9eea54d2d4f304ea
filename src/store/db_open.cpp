#include "store/db_open.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/sqlite_utils.h"
#include "store/config.h"
#include "store/db_files.h"
#include "store/db_log_vfs.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>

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

// SQLite's error names no file: the line beside its record does.
[[noreturn]] void fail_to_open(const db_open_plan& plan, const Json::Value& info, const std::source_location& where) {
  BOT_LOG(error) << "the database " << plan.file.string() << " cannot be opened";
  fail(BE_SQLITE, info, where);
}

// The error is read before the close that would clear it.
[[noreturn]] void close_and_fail(const db_open_plan& plan, sqlite3* db, const std::source_location& where) {
  const Json::Value info = sqlite_error_info(db);
  sqlite3_close_v2(db);
  fail_to_open(plan, info, where);
}

// SQLite's synchronous levels from NORMAL up.
constexpr int synchronous_normal = 1;
constexpr int synchronous_extra = 3;

// In write-ahead-log mode a commit appends to the log and a checkpoint later copies the log into
// the file. With NORMAL the log is synced before every checkpoint, so a power loss can cost the
// last commits but never leaves a torn file; OFF, the configuration's built-in 0, would allow
// exactly that, so the configured level counts only from NORMAL up (2 FULL, 3 EXTRA).
int synchronous_level() { return std::clamp(conf_sqlite_synchronous(), synchronous_normal, synchronous_extra); }

// A commit ends past the checkpoint length by its own pages, so the log file is cut back only after
// a write far beyond it (the session exit of a full machine).
constexpr std::int64_t log_bound_factor = 2;
constexpr std::int64_t wal_frame_header_bytes = 24;

// SQLite's result code. The length goes to SQLite in pages of the file's own size.
int set_checkpoint_length(sqlite3* db, std::int64_t bytes) {
  if (bytes <= 0) return SQLITE_OK;
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(db, "PRAGMA page_size;", -1, &statement, nullptr);
  std::int64_t page_bytes = 0;
  if (code == SQLITE_OK && (code = sqlite3_step(statement)) == SQLITE_ROW) {
    page_bytes = sqlite3_column_int64(statement, 0);
    code = SQLITE_OK;
  }
  sqlite3_finalize(statement);
  if (code != SQLITE_OK) return code;
  const std::int64_t pages = std::max<std::int64_t>(1, bytes / std::max<std::int64_t>(1, page_bytes));
  code = sqlite3_wal_autocheckpoint(db, static_cast<int>(pages));
  if (code != SQLITE_OK) return code;
  const std::int64_t bound = (page_bytes + wal_frame_header_bytes) * pages * log_bound_factor;
  return sqlite3_exec(db, fmt::format("PRAGMA journal_size_limit = {};", bound).c_str(), nullptr, nullptr, nullptr);
}

// SQLite's result code. A file system without the shared memory the log needs keeps the file in
// its old journal mode; that is reported and the opening goes on.
int use_write_ahead_log(sqlite3* db, const db_open_plan& plan) {
  const boost::filesystem::path& file = plan.file;
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL;", -1, &statement, nullptr);
  if (code == SQLITE_OK && (code = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    if (!mode || std::string_view(mode) != "wal")
      BOT_LOG(warning) << file.string() << " keeps journal mode " << (mode ? mode : "none")
                       << ": an interrupted write may damage it";
    code = SQLITE_OK;
  }
  sqlite3_finalize(statement);
  if (code != SQLITE_OK) return code;
  code = sqlite3_exec(db, fmt::format("PRAGMA synchronous = {};", synchronous_level()).c_str(), nullptr, nullptr,
                      nullptr);
  if (code != SQLITE_OK) return code;
  return set_checkpoint_length(db, plan.checkpoint_bytes);
}

// SQLite's result code. Only a file without pages takes the size; for any other SQLite keeps the
// one in its header and ignores this.
int set_page_size(sqlite3* db, int page_bytes) {
  if (page_bytes <= 0) return SQLITE_OK;
  return sqlite3_exec(db, fmt::format("PRAGMA page_size = {};", page_bytes).c_str(), nullptr, nullptr, nullptr);
}

// SQLite's result code of the open, of the integrity check and of the journal set-up, which comes
// after the check so that nothing is written to a damaged file. The page size goes before the
// journal mode, whose switch writes a new file's first page.
int open_checked(const db_open_plan& plan, sqlite3*& db) {
  int code = sqlite3_open_v2(plan.file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db_log_vfs_name());
  if (code == SQLITE_OK) code = db_integrity_check(db, plan.integrity_label, plan.quick_check);
  if (code == SQLITE_OK) code = set_page_size(db, plan.page_bytes);
  if (code != SQLITE_OK) return code;
  return use_write_ahead_log(db, plan);
}

}  // namespace

void db_open(const db_open_plan& plan, const std::source_location& where) {
  sqlite3* db = nullptr;
  const int code = open_checked(plan, db);
  if (db_is_damage(code)) {
    sqlite3_close_v2(db);
    restore_and_ask_for_restart(plan, where);
  }
  if (code != SQLITE_OK) close_and_fail(plan, db, where);
  plan.take(db);
  // The quick check does not read the indexes against their tables; damage there shows at the
  // first statement that meets it.
  const int schema = plan.schema(db);
  if (db_is_damage(schema)) restore_and_ask_for_restart(plan, where);
  if (schema != SQLITE_OK) fail_to_open(plan, sqlite_error_info(db), where);
}
