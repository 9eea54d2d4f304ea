// The exception journal: one row of table `exception` in the session database for every botex that
// ends a job (normal ends of a run included), and the newest row kept in memory as the last
// exception for the status display and the API.
//
// The job thread closes the last exception at every job start and journals the exception that ends
// the job; the bootstrap loads the last exception once; the API and GUI threads read a copy through
// last_exception(). The in-memory last exception is read and written under one mutex of its own.
#pragma once

#include "base/botex.h"

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>

// One row of the journal. (debug.h has a function of the same name that reads the record of a
// botex, so the type is spelt `struct botex_record` where a type name is expected.)
struct botex_record {
  std::int64_t rowid = -1;  // -1 until inserted
  int code = 0;
  Json::Value info;
  std::int64_t db = 0;              // begin: the time of the raise, seconds since 1970 UTC
  std::optional<std::int64_t> de;   // end: the start of the latest job after the raise
  std::string file;
  std::int32_t line = 0;

  // Inserts the record as a new row; BE_SQLITE on failure.
  void insert() const;
};

// The start-up step: loads the last exception in its trace scope.
void BNW_EXCEPTION_LAST();
// Loads the row with the largest rowid as the last exception (left as it is when the table is
// empty). An info that is NULL or not JSON is kept as null or as its text, with a warning.
void botex_log_load_last();
// At every job start: sets the end of the last exception to now, or warns "no last error.".
void botex_log_close_last();
void botex_log_set_end();
// Journals a caught botex and makes it the last exception.
void botex_log_insert(const botex& e);
// A copy of the last exception, empty when there is none.
std::optional<struct botex_record> last_exception();
// The rows whose ts lies between from and to (UTC "%F %T" texts, both included), newest first.
Json::Value botex_log_list(const std::string& from, const std::string& to);
