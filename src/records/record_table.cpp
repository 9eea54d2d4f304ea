/*
 * Moves records between memory and their SQLite tables. Statement texts are made per table, and
 * the functions run them on the shared handle, binding and reading by position, so a changed
 * column list must be matched in the column enum, bind_fields and bind_extra. A load reads the
 * shared columns, then a session's own two. A write first turns the JSON values and times into
 * texts, then lends these to the statement for its step.
 */
#include "records/record_table.h"

#include "base/json_utils.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "store/db_s.h"

#include <fmt/format.h>

namespace {

// The columns of "rowid,*" in table order.
enum column : int { c_rowid, c_name, c_info, c_qty, c_counter, c_pass, c_fail, c_used, c_start_at, c_stop_at, c_ts, c_pid, c_jid };

// An SQL NULL becomes a null value without being parsed.
Json::Value json_column(const sqlite_statement& row, int column) {
  return row.column_is_null(column) ? Json::Value() : string_to_json(row.column_text(column));
}

// A negative result of the conversion reads as 0, so a loaded time is never before the epoch.
std::int64_t time_column(const sqlite_statement& row, int column) {
  const std::int64_t seconds = time_from_string(row.column_text(column));
  return seconds < 0 ? 0 : seconds;
}

void read_fields(const sqlite_statement& row, record_fields& record) {
  record.rowid = row.column_int64(c_rowid);
  record.name = row.column_text(c_name);
  record.info = json_column(row, c_info);
  record.qty = quantity_from_text(row.column_text(c_qty));
  record.counter = json_column(row, c_counter);
  record.pass = row.column_int64(c_pass);
  record.fail = row.column_int64(c_fail);
  record.used = row.column_int64(c_used);
  record.start_at = time_column(row, c_start_at);
  record.stop_at = time_column(row, c_stop_at);
  record.ts = time_column(row, c_ts);
}

// Overload resolution picks the second form for session_info_t; the other kinds convert to
// record_fields and have nothing more to read.
void read_extra(const sqlite_statement&, record_fields&) {}
void read_extra(const sqlite_statement& row, session_info_t& record) {
  record.pid = row.column_int64(c_pid);
  record.jid = row.column_int64(c_jid);
}

void bind_extra(sqlite_statement&, const record_fields&) {}
void bind_extra(sqlite_statement& insert, const session_info_t& record) {
  // Positions 10 and 11 follow the nine that bind_fields fills with the name. Here jid comes
  // before pid, as in the session insert's column list; the table itself has them the other way
  // round.
  insert.bind(10, record.jid).bind(11, record.pid);
}

// The texts of a record's times, made before any statement so that a time that cannot be written
// fails before the row is touched.
struct time_texts {
  std::string start_at;
  std::string stop_at;
};

time_texts time_texts_of(const record_fields& record) {
  return {utc_time_string(record.start_at), utc_time_string(record.stop_at)};
}

// Binds the nine columns that the insert and the update share (the name only when the statement
// sets it) from position 1 on, and answers the position after them; the record and its texts
// outlive the statement's step, so no text is copied.
int bind_fields(sqlite_statement& statement, const record_fields& record, const record_json_texts& json,
                const time_texts& times, bool with_name = true) {
  // With the name, info is at 2 and stop_at at 9, so the answer is 10; without it they are at 1
  // and 8, and the answer is 9. Either way that is the place of the rowid in the matching update.
  const int first = with_name ? 2 : 1;
  if (with_name) statement.bind_borrowed(1, record.name.c_str());
  statement.bind_borrowed(first, json.info)
      .bind_borrowed(first + 1, json.qty)
      .bind_borrowed(first + 2, json.counter)
      .bind(first + 3, record.pass)
      .bind(first + 4, record.fail)
      .bind(first + 5, record.used)
      .bind_borrowed(first + 6, times.start_at)
      .bind_borrowed(first + 7, times.stop_at);
  return first + 8;
}

}  // namespace

record_statements record_statements_of(const std::string& table) {
  // The texts are given by position, so their order must follow the members of record_statements.
  // The table name is formatted in because SQLite cannot bind an identifier.
  return {
      fmt::format("SELECT rowid FROM {} where name = ?;", table),
      fmt::format("SELECT rowid,* FROM {} where rowid=?;", table),
      fmt::format("insert into {}(name, info, qty, counter, pass, fail, used, start_at, stop_at) values (?, ?, "
                  "?,?, ?, ?,?, ?, ?);",
                  table),
      fmt::format("update {} set name = ?,info = ?,qty = ?,counter = ?,pass = ?,fail = ?,used = ?,start_at = "
                  "?,stop_at = ? where rowid=?;",
                  table),
      fmt::format("SELECT rowid FROM {} where start_at between ? and ? and stop_at between ? and ? ORDER BY ts "
                  "Desc;",
                  table),
      fmt::format("update {} set info = ?,qty = ?,counter = ?,pass = ?,fail = ?,used = ?,start_at = ?,stop_at = ? "
                  "where rowid=?;",
                  table),
  };
}

record_statements session_statements() {
  record_statements sql = record_statements_of("session9");
  sql.insert =
      "insert into session9(name, info, qty, counter, pass, fail, used, start_at, stop_at, jid, pid) values (?, ?, "
      "?,?, ?, ?,?, ?, ?, ?, ?);";
  // The inner select keeps the 100 sessions of the range with the highest pass+fail, the outer one
  // sorts them by rowid, newest first. Of 250 matching sessions, the 150 with the lowest totals
  // are not listed.
  sql.rowids_between =
      "SELECT rowid FROM (select rowid, (pass+fail) as total from session9 where start_at between ? and ? and "
      "stop_at between ? and ? ORDER BY total desc LIMIT 100) order by rowid desc;";
  return sql;
}

record_json_texts record_json_texts_of(const record_fields& record) {
  json_kept_text counter;
  return record_json_texts_of(record, counter);
}

// Only the counter goes through a kept text; info and qty are written out afresh. The caller must
// have told the kept text which members changed since its last use.
record_json_texts record_json_texts_of(const record_fields& record, json_kept_text& counter) {
  return {json_to_string(record.info), json_to_string(qty_to_json(record.qty)), counter.text(record.counter)};
}

// Reads both stored forms: 500 gives 500 counted by passed parts, {"ctrl":1,"qty":20} gives 20
// counted by failed parts. JSON null gives the default quantity, an absent member counts as 0, and
// a ctrl outside the enum is kept as it is.
quantity quantity_from_text(const std::string& text) {
  const Json::Value stored = string_to_json(text);
  if (stored.isInt64()) return {stored.asInt64(), qty_ctrl_pass};
  if (stored.isNull()) return {};
  return {stored.get("qty", 0).asInt64(), static_cast<qty_ctrl_e>(stored.get("ctrl", 0).asInt())};
}

std::optional<std::int64_t> record_rowid_by_name(const record_statements& sql, const std::string& name) {
  sqlite_statement select(db_s_handle(), sql.rowid_by_name);
  select.bind(1, name.c_str());
  std::optional<std::int64_t> rowid;
  // One step only: if several rows share the name, the first one SQLite yields is answered.
  if (select.step()) rowid = select.column_int64(0);
  select.finish();
  return rowid;
}

std::vector<std::int64_t> record_rowids_between(const record_statements& sql, const std::string& lower,
                                                const std::string& upper) {
  sqlite_statement select(db_s_handle(), sql.rowids_between);
  // Both times must lie in the range, bounds included, hence each bound is bound twice. For 09:00
  // to 10:00, a record started at 09:50 and stopped at 10:05 is left out.
  select.bind(1, lower.c_str()).bind(2, upper.c_str()).bind(3, lower.c_str()).bind(4, upper.c_str());
  std::vector<std::int64_t> rowids;
  while (select.step()) rowids.push_back(select.column_int64(0));
  select.finish();
  return rowids;
}

template <class INFO>
std::optional<INFO> record_load(const record_statements& sql, std::int64_t rowid) {
  sqlite_statement select(db_s_handle(), sql.load);
  select.bind(1, rowid);
  std::optional<INFO> record;
  if (select.step()) {
    // Filled completely before it becomes the answer; a column whose JSON cannot be read raises
    // from here, which record_kind::open turns into a warning.
    INFO loaded;
    read_fields(select, loaded);
    read_extra(select, loaded);
    record = std::move(loaded);
  }
  select.finish();
  return record;
}

template <class INFO>
void record_insert(const record_statements& sql, const INFO& record) {
  // Both sets of texts are declared before the statement and so destroyed after it, as the
  // borrowed bindings need. The rowid is not bound: SQLite assigns it, and create looks it up by
  // name afterwards.
  const record_json_texts json = record_json_texts_of(record);
  const time_texts times = time_texts_of(record);
  sqlite_statement insert(db_s_handle(), sql.insert);
  bind_fields(insert, record, json, times);
  bind_extra(insert, record);
  insert.step();
  insert.finish();
}

template <class INFO>
void record_update(const record_statements& sql, const INFO& record) {
  // Makes every JSON text anew; sync_row calls the other overload to reuse its kept ones.
  record_update(sql, record, record_json_texts_of(record));
}

template <class INFO>
void record_update(const record_statements& sql, const INFO& record, const record_json_texts& json,
                   row_write form) {
  // One flag picks both the statement and the binding of the name. If they disagreed, every later
  // value would land one position off.
  const bool whole = form == row_write::whole;
  const time_texts times = time_texts_of(record);
  sqlite_statement update(db_s_handle(), whole ? sql.update : sql.update_in_place);
  const int rowid_position = bind_fields(update, record, json, times, whole);
  update.bind(rowid_position, record.rowid);
  update.step();
  update.finish();
}

// The templates are defined only in this file, so a new record type must be instantiated here too,
// or its callers fail to link.
#define RECORD_TABLE_INSTANTIATE(INFO)                                                                   \
  template std::optional<INFO> record_load<INFO>(const record_statements&, std::int64_t);           \
  template void record_insert<INFO>(const record_statements&, const INFO&);                         \
  template void record_update<INFO>(const record_statements&, const INFO&);                         \
  template void record_update<INFO>(const record_statements&, const INFO&, const record_json_texts&, row_write);
RECORD_TABLE_INSTANTIATE(job_info_t)
RECORD_TABLE_INSTANTIATE(project_info_t)
RECORD_TABLE_INSTANTIATE(session_info_t)
#undef RECORD_TABLE_INSTANTIATE
