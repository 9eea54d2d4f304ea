// The vision database cv8.db in the work directory: one row in raw2 per recorded vision job, with
// or without its pictures. Opened by the machine bootstrap before the vision job queue exists and
// closed by the shutdown after the queue has stopped; in between only the queue's one worker
// writes to it, so the connection has no lock of its own.
//
// A damaged file found at the opening (by SQLite's open, its integrity check or the first
// statement of the schema) goes to "backups/<UTC date>/" beside it, the newest numbered copy
// cv8.db.0 .. cv8.db.5 takes its place, and the opening raises BE_GENERIC asking for a restart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

void db_cv_init();
// Closes the connection when open; never raises.
void db_cv_close();
// The open connection, null while closed.
sqlite3* db_cv_handle();

// What one row of raw2 holds besides the pictures.
struct db_cv_row {
  std::int64_t id = -1;
  std::string name;
  std::string module;
  std::string tag;
  int error = 1;
  std::string error_string;  // stored as NULL when error is 0
  double x = 0, y = 0, a = 0, q = 0;
  bool r = false;
  std::string scale;
};

// One row with both pictures (JPEG files); BE_SQLITE on failure.
void db_cv_insert(const db_cv_row& row, const std::vector<unsigned char>& img,
                  const std::vector<unsigned char>& templ);
// One row without pictures (img and templ NULL); BE_SQLITE on failure.
void db_cv_insert_stripped(const db_cv_row& row);
