#include "store/botex_log.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "store/db_s.h"

#include <ctime>
#include <mutex>
#include <stdexcept>

namespace {

std::mutex g_last_mutex;
std::optional<struct botex_record> g_last;  // guarded by g_last_mutex

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A stored info that is not JSON is shown as its text rather than failing the caller.
Json::Value info_from_text(const std::string& text) {
  try {
    return string_to_json(text);
  } catch (const std::runtime_error&) {
    BOT_LOG(warning) << "failed to convert info to json";
    return Json::Value(text);
  }
}

// "db" and "db_s" (or "de" and "de_s") of a listed row; null for a NULL column.
void put_time_members(Json::Value& out, const char* name, const sqlite_statement& row, int column) {
  const std::string text_name = std::string(name) + "_s";
  if (row.column_is_null(column)) {
    out[name] = Json::Value();
    out[text_name] = Json::Value();
    return;
  }
  const std::int64_t seconds = time_from_string(row.column_text(column));
  out[name] = Json::Int64(seconds);
  out[text_name] = seconds < 0 ? Json::Value() : Json::Value(utc_time_string(seconds));
}

}  // namespace

void botex_record::insert() const {
  sqlite_statement insert(db_s_handle(),
                          "insert into exception (code, info, db, de, file, line) values (?, ?, ?, ?, ?, ?);");
  insert.bind(1, code).bind(2, json_to_string(info)).bind(3, utc_time_string(db));
  if (de) insert.bind(4, utc_time_string(*de));
  insert.bind(5, file).bind(6, line);
  insert.step();
  insert.finish();
}

void botex_log_load_last() {
  std::lock_guard lock(g_last_mutex);
  sqlite_statement select(db_s_handle(),
                          "SELECT rowid, code, info, db, de, file, line FROM exception where rowid = (select "
                          "max(rowid) from exception);");
  if (select.step()) {
    struct botex_record last;
    last.rowid = select.column_int64(0);
    last.code = static_cast<int>(select.column_int64(1));
    // A NULL info must not fail the start: it loads as null.
    if (!select.column_is_null(2)) last.info = info_from_text(select.column_text(2));
    last.db = select.column_is_null(3) ? 0 : time_from_string(select.column_text(3));
    if (!select.column_is_null(4)) last.de = time_from_string(select.column_text(4));
    last.file = select.column_text(5);
    last.line = static_cast<std::int32_t>(select.column_int64(6));
    g_last = std::move(last);
  }
  select.finish();
}

void BNW_EXCEPTION_LAST() {
  scope_tracer tracer("BNW_EXCEPTION_LAST");
  botex_log_load_last();
}

void botex_log_set_end() {
  std::lock_guard lock(g_last_mutex);
  if (!g_last) return;
  const std::int64_t now = now_seconds();
  sqlite_statement update(db_s_handle(), "update exception set de = ? where rowid = ?;");
  update.bind(1, utc_time_string(now)).bind(2, g_last->rowid);
  update.step();
  update.finish();
  g_last->de = now;
}

void botex_log_close_last() {
  if (!last_exception()) {
    BOT_LOG(warning) << "no last error.";
    return;
  }
  botex_log_set_end();
}

void botex_log_insert(const botex& e) {
  struct botex_record row;
  if (const botex_tuple* record = botex_record(e)) {
    const auto& [code, info, raised, file, line] = *record;
    row.code = code;
    row.info = info;
    row.db = raised;
    row.file = file;
    row.line = line;
  }
  row.insert();
  botex_log_load_last();
}

std::optional<struct botex_record> last_exception() {
  std::lock_guard lock(g_last_mutex);
  return g_last;
}

Json::Value botex_log_list(const std::string& from, const std::string& to) {
  Json::Value rows(Json::arrayValue);
  sqlite_statement select(db_s_handle(), "SELECT *, rowid FROM exception where ts between ? and ? ORDER BY ts Desc;");
  select.bind(1, from).bind(2, to);
  while (select.step()) {
    Json::Value row(Json::objectValue);
    row["code"] = Json::Int64(select.column_int64(0));
    row["info"] = info_from_text(select.column_text(1));
    put_time_members(row, "db", select, 2);
    put_time_members(row, "de", select, 3);
    row["file"] = select.column_text(4);
    row["line"] = Json::Int64(select.column_int64(5));
    row["ts"] = select.column_text(6);
    row["rowid"] = Json::Int64(select.column_int64(7));
    rows.append(row);
  }
  select.finish();
  return rows;
}
