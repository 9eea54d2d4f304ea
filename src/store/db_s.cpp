#include "store/db_s.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "store/db_files.h"
#include "store/db_open.h"

#include <boost/filesystem/operations.hpp>
#include <sqlite3.h>

#include <atomic>
#include <vector>

namespace fs = boost::filesystem;

namespace {

sqlite3* g_db = nullptr;
std::atomic<std::uint64_t> g_openings{0};

constexpr const char* k_db_name = "sessions8.db";
// A commit of the books changes the same few dozen pages of small rows (counters, running values,
// a parcel and its index entries): its bytes, and SQLite's and the file system's work on them, go
// with the page size, the number of pages hardly. A record row longer than a page goes on in an
// overflow page, and a part's update of its counts changes that page alone.
constexpr int k_page_bytes = 1024;
// 16 MiB of log.
constexpr std::int64_t k_checkpoint_bytes = std::int64_t{16} << 20;

constexpr const char* k_ts = "`ts` DATETIME DEFAULT (datetime('now'))";

// The six period counter tables share their columns.
constexpr const char* k_counter_columns =
    "`clear` DATETIME UNIQUE, `counter` TEXT, `pass` INTEGER DEFAULT 0, `fail` INTEGER DEFAULT 0, "
    "`used` INTEGER DEFAULT 0";
// session9 begins with the columns of job9 and project9.
constexpr const char* k_record_columns =
    "`name` TEXT UNIQUE, `info` TEXT NOT NULL, `qty` TEXT DEFAULT 0, `counter` TEXT, `pass` INTEGER DEFAULT 0, "
    "`fail` INTEGER DEFAULT 0, `used` INTEGER DEFAULT 0, `start_at` DATETIME, `stop_at` DATETIME";

struct schema_step {
  const char* kind;  // "TABLE" or "INDEX"
  const char* name;
  std::string body;  // the column list of a table, "ON ..." of an index
};

// The columns, then `ts`, then the table constraints.
std::string table_body(const char* columns, const char* tail = "") {
  return std::string("(") + columns + ", " + k_ts + tail + ")";
}

// Tables and indexes in the order the script creates them.
std::vector<schema_step> schema_steps() {
  return {
      {"TABLE", "property", table_body("`name` TEXT UNIQUE, `value` TEXT")},
      {"TABLE", "counter_hourly", table_body(k_counter_columns)},
      {"TABLE", "counter_shiftly", table_body(k_counter_columns)},
      {"TABLE", "counter_daily", table_body(k_counter_columns)},
      {"TABLE", "counter_weekly", table_body(k_counter_columns)},
      {"TABLE", "counter_monthly", table_body(k_counter_columns)},
      {"TABLE", "counter_yearly", table_body(k_counter_columns)},
      {"TABLE", "embed_waiting_info",
       table_body("`embed` INTEGER, `pid` INTEGER NOT NULL, `loc` TEXT, `done` INTEGER",
                  ", FOREIGN KEY(`pid`) REFERENCES `parcel`(`rowid`)")},
      {"TABLE", "embed_marking_info",
       table_body("`embed` INTEGER, `mark` TEXT, `loc` TEXT, `born_at` DATETIME, `mark_at` DATETIME, `pid` INTEGER",
                  ", FOREIGN KEY(`pid`) REFERENCES `parcel`(`rowid`)")},
      {"TABLE", "parcel",
       table_body("`code` INTEGER DEFAULT (-1), `embed` INTEGER, `mark` TEXT, `source` TEXT, `dest_socket` TEXT, "
                  "`pick_at` DATETIME, `in_nid` INTEGER, `socket` TEXT, `start_at` DATETIME, `stop_at` DATETIME, "
                  "`place_at` DATETIME, `out_nid` INTEGER, `dest_slot` TEXT, `sink` TEXT, `sid` INTEGER NOT NULL",
                  ", FOREIGN KEY(`sid`) REFERENCES `session`(`rowid`)")},
      {"INDEX", "parcel_pick_at_index", "ON `parcel` (`pick_at`)"},
      {"INDEX", "parcel_place_at_index", "ON `parcel` (`place_at`)"},
      {"TABLE", "session9",
       table_body(k_record_columns, ", `pid` INTEGER, `jid` INTEGER, FOREIGN KEY(`pid`) REFERENCES `project`(`rowid`), "
                                    "FOREIGN KEY(`jid`) REFERENCES `job`(`rowid`)")},
      {"TABLE", "job9", table_body(k_record_columns)},
      {"TABLE", "project9", table_body(k_record_columns)},
      {"TABLE", "exception",
       table_body("`code` INTEGER NOT NULL, `info` TEXT, `db` DATETIME, `de` DATETIME, `file` TEXT, `line` INTEGER")},
      {"TABLE", "event",
       table_body("`event` TEXT, `type` TEXT, `when` DATETIME, `from` TEXT, `info` TEXT, `environment` TEXT")},
      {"TABLE", "running", table_body("`name` TEXT UNIQUE, `value` TEXT")},
      // The media documents of the object model, read back by rowid.
      {"TABLE", "io", "(`js` TEXT)"},
  };
}

// The journal mode and the synchronous level belong to the opening (db_open.h), not to the script.
std::string build_schema_script() {
  std::string script = "BEGIN TRANSACTION;\n";
  for (const auto& step : schema_steps())
    script += std::string("CREATE ") + step.kind + " IF NOT EXISTS `" + step.name + "` " + step.body + ";\n";
  script += "COMMIT;\n";
  return script;
}

fs::path db_path() { return path_work() / k_db_name; }

// Runs the script; a failure leaves its two records and the result for the caller to judge.
sqlite_exec_result run_schema(sqlite3* db) {
  sqlite_exec_result result = sqlite_exec(db, db_s_schema_script());
  if (!result) {
    BOT_LOG(error) << "sqlite sql: " << db_s_schema_script();
    BOT_LOG(fatal) << "sqlite: " << result.error;
  }
  return result;
}

void close_handle() {
  if (!g_db) return;
  sqlite_forget_statements(g_db);
  sqlite3_close(g_db);
  g_db = nullptr;
}

}  // namespace

const std::string& db_s_schema_script() {
  static const std::string script = build_schema_script();
  return script;
}

sqlite3* db_s_handle() { return g_db; }

std::uint64_t db_s_openings() { return g_openings.load(); }

bool db_s_restore_copy(const std::string& name) { return db_restore_copy(db_path(), name); }

bool db_s_restore() { return db_restore_from_copies(db_path()); }

void db_s_schema() {
  const sqlite_exec_result result = run_schema(g_db);
  if (!result) BOT_THROW(BE_SQLITE, sqlite_error_info(g_db));
}

void db_s_init() {
  scope_tracer tracer("db_s_init");
  db_open_plan plan;
  plan.file = db_path();
  BOT_LOG(debug) << "using session/sqlite db: " << plan.file.string();
  plan.integrity_label = "sessions";
  // The parcel table grows by a row per part for the machine's whole life, with two indexes.
  plan.quick_check = true;
  // The books commit a few pages after every part on the job thread, which also runs the
  // checkpoints: at SQLite's 1000 pages one step in about 150 paid for one. The length is bytes, so
  // that the small pages of a new file do not bring more of them.
  plan.checkpoint_bytes = k_checkpoint_bytes;
  plan.page_bytes = k_page_bytes;
  plan.take = [](sqlite3* db) {
    close_handle();
    g_db = db;
    ++g_openings;
    // The books write the same rows with the same statements after every part.
    if (g_db) sqlite_keep_statements(g_db);
  };
  plan.schema = [](sqlite3* db) { return run_schema(db).code; };
  db_open(plan);
}

void db_s_close() { close_handle(); }
