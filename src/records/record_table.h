// The rows of the production records in the session database: tables job9, project9 and session9,
// one design for all three. A record is a plain value; these operations turn it into its row and
// back, find a row by name, and list the rows of a time range.
//
// Only the current records (record_kind.h) call them, on the caller's thread, with no lock of their
// own; SQLite's serialized mode lets every thread use the one connection. Each call prepares and
// finalises its own statement. Failures are BE_SQLITE (the statement's record, then the
// connection's error); the table is then as it was.
#pragma once

#include "base/json_utils.h"
#include "base/sqlite_utils.h"
#include "records/quantity.h"

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The fields the three tables share; a new value has zero numbers, empty texts and null JSON. Times
// are seconds since 1970 UTC, stored as "%F %T" UTC texts; a NULL or unreadable time column loads
// as 0.
struct record_fields {
  std::int64_t rowid = 0;
  std::string name;
  Json::Value info;
  quantity qty;
  // {"<device>": {"<socket>": {"<code>": n}}, "any": {"<code>": n}}, or null while nothing counted.
  Json::Value counter;
  std::int64_t pass = 0;
  std::int64_t fail = 0;
  // Seconds of automatic running.
  std::int64_t used = 0;
  std::int64_t start_at = 0;
  std::int64_t stop_at = 0;
  // Set by the database when the row is inserted; loaded, never written.
  std::int64_t ts = 0;
};

struct job_info_t : record_fields {};
struct project_info_t : record_fields {};
// A session also names its project and its job; both are written by the insert only.
struct session_info_t : record_fields {
  std::int64_t pid = 0;
  std::int64_t jid = 0;
};

// The statement texts of one table, issued exactly as they stand.
struct record_statements {
  std::string rowid_by_name;
  std::string load;
  std::string insert;
  std::string update;
  std::string rowids_between;
  // The update without the name: a row keeps the name it was found or made by.
  std::string update_in_place;
};
// The statements of job9 or project9.
record_statements record_statements_of(const std::string& table);
// The statements of session9: its insert also writes jid and pid, and its list keeps the 100 rows
// with the largest pass + fail, newest rowid first.
record_statements session_statements();

// The rowid of the row whose name is exactly the text.
std::optional<std::int64_t> record_rowid_by_name(const record_statements& sql, const std::string& name);
// The rowids of the rows whose start_at and stop_at both lie between the two texts, bounds included,
// compared as text (so a bare date as upper bound lists nothing of that date).
std::vector<std::int64_t> record_rowids_between(const record_statements& sql, const std::string& lower,
                                                const std::string& upper);

// The row as a record, or nothing when no row has the rowid. A stored info, qty or counter that is
// not JSON raises std::runtime_error "bad json: ..."; a qty that is neither an integer, an object
// nor null raises the JSON library's error.
template <class INFO>
std::optional<INFO> record_load(const record_statements& sql, std::int64_t rowid);
// Adds a row of the record (its rowid is neither used nor set). A time before 1970 raises
// std::runtime_error "could not convert calendar time to UTC time" before anything is written; a
// name that another row holds fails on the unique key.
template <class INFO>
void record_insert(const record_statements& sql, const INFO& record);
// Writes the record into the row of its rowid; nothing changes when there is none.
template <class INFO>
void record_update(const record_statements& sql, const INFO& record);

// The texts of a record's JSON columns. A writer that keeps a record between writes keeps them too,
// made again only after info, qty or counter changed: they are the larger part of a write's cost.
struct record_json_texts {
  std::string info;
  std::string qty;
  std::string counter;
};
record_json_texts record_json_texts_of(const record_fields& record);
// The same, with the counter's text from the text kept of it.
record_json_texts record_json_texts_of(const record_fields& record, json_kept_text& counter);
// The same as record_update, with the texts of the record's JSON columns as they are now; in place,
// the row's name is left as it stands (the record's own, which the row was found or made by).
template <class INFO>
void record_update(const record_statements& sql, const INFO& record, const record_json_texts& json,
                   row_write form = row_write::whole);

// Reads a stored qty text: an integer is the quantity with ctrl 0 (the column's default "0"), an
// object gives its members "qty" and "ctrl" (missing ones 0), null is an empty object.
quantity quantity_from_text(const std::string& text);
