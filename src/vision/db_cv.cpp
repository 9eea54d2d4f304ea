#include "vision/db_cv.h"

#include "base/debug.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "store/db_open.h"

#include <sqlite3.h>

namespace {

sqlite3* g_db = nullptr;

constexpr const char* k_db_name = "cv8.db";

// Pictures cost most of a row; a lost last row after a power cut costs nothing, so the file is
// not synced.
constexpr const char* k_schema =
    "PRAGMA synchronous = OFF;\n"
    "BEGIN TRANSACTION;\n"
    "CREATE TABLE IF NOT EXISTS `property` (`name` TEXT UNIQUE, `value` TEXT, "
    "`ts` DATETIME DEFAULT (datetime('now')));\n"
    "CREATE TABLE IF NOT EXISTS `raw2` (`id` TEXT, `name` TEXT, `module` TEXT, `tag` TEXT, `img` BLOB, "
    "`templ` BLOB, `error` INTEGER, `error_string` TEXT, `x` REAL, `y` REAL, `a` REAL, `q` REAL, "
    "`r` INTEGER, `scale` TEXT, `ts` DATETIME DEFAULT (datetime('now')));\n"
    "COMMIT;\n";

int run_schema(sqlite3* db) {
  const sqlite_exec_result result = sqlite_exec(db, k_schema);
  if (!result) {
    BOT_LOG(error) << "sqlite sql: " << k_schema;
    BOT_LOG(fatal) << "sqlite: " << result.error;
  }
  return result.code;
}

void close_handle() {
  if (g_db) sqlite3_close(g_db);
  g_db = nullptr;
}

// Binds the row in column order; the pictures only when given.
void bind_row(sqlite_statement& statement, const db_cv_row& row, const std::vector<unsigned char>* img,
              const std::vector<unsigned char>* templ) {
  statement.bind(1, row.id).bind(2, row.name).bind(3, row.module).bind(4, row.tag);
  int at = 5;
  if (img && templ) {
    for (const auto* picture : {img, templ}) {
      if (sqlite3_bind_blob64(statement.handle(), at++, picture->data(), picture->size(), SQLITE_TRANSIENT) !=
          SQLITE_OK)
        sqlite_fail(g_db, statement.handle());
    }
  }
  const double values[] = {row.x, row.y, row.a, row.q};
  statement.bind(at, row.error);
  if (row.error == 0) statement.bind_null(at + 1);
  else statement.bind(at + 1, row.error_string);
  for (int i = 0; i < 4; ++i) statement.bind(at + 2 + i, values[i]);
  statement.bind(at + 6, row.r ? 1 : 0).bind(at + 7, row.scale);
}

void insert(const char* sql, const db_cv_row& row, const std::vector<unsigned char>* img,
            const std::vector<unsigned char>* templ) {
  sqlite_statement statement(g_db, sql);
  bind_row(statement, row, img, templ);
  statement.step();
  statement.finish();
}

}  // namespace

sqlite3* db_cv_handle() { return g_db; }

void db_cv_init() {
  scope_tracer tracer("db_cv_init");
  db_open_plan plan;
  plan.file = path_work() / k_db_name;
  BOT_LOG(debug) << "using cv/sqlite db: " << plan.file.string();
  plan.integrity_label = "cv";
  plan.take = [](sqlite3* db) {
    close_handle();
    g_db = db;
  };
  plan.schema = run_schema;
  plan.restored_text = "DB/CV is restored.\nPlease restart this application.";
  plan.not_restored_text = "DB/CV is Not restored. Using default.\nPlease restart this application.";
  db_open(plan);
}

void db_cv_close() { close_handle(); }

void db_cv_insert(const db_cv_row& row, const std::vector<unsigned char>& img, const std::vector<unsigned char>& templ) {
  insert("insert into raw2 (id, name, module, tag, img, templ, error, error_string, x, y, a, q, r, scale) "
         "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
         row, &img, &templ);
}

void db_cv_insert_stripped(const db_cv_row& row) {
  insert("insert into raw2 (id, name, module, tag, error, error_string, x, y, a, q, r, scale) "
         "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
         row, nullptr, nullptr);
}
