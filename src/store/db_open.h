// Opening one of the program's SQLite databases (settings, sessions, vision): SQLite's open, its
// integrity check (the full one or the quick one, as the database asks), the page size of a new
// file, the write-ahead log with the synchronous level of the configuration key sqlite_synchronous
// (never below NORMAL), then its schema, and for a damaged file the move into "backups/<UTC
// date>/" with the newest numbered copy in its place (see db_files.h) and a request to restart. The
// files go through the layer of db_log_vfs.h, which writes a commit's log frames at once. The
// databases differ only in what the plan below holds.
//
// Called by each database's init on the start-up worker, while nothing else uses that database.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>

struct sqlite3;

struct db_open_plan {
  boost::filesystem::path file;
  // Names the database in the integrity check's record.
  std::string integrity_label;
  // SQLite's quick check in place of the full one: every page and record is read, but the indexes
  // are not compared with their tables, which would slow the start of a file with a large table
  // beyond what an operator waits for.
  bool quick_check = false;
  // Takes the connection the database works with from now on and closes the one it held; given
  // null when the opening gives the file up.
  std::function<void(sqlite3*)> take;
  // The page size of a file this opening creates, a power of two from 512 to 65536; 0 keeps
  // SQLite's 4096. A file that exists keeps the size it was made with: SQLite fixes it with the
  // first page, and the tables, rows and schema do not depend on it.
  int page_bytes = 0;
  // The log's length, in bytes of pages, at which a commit copies it into the file (SQLite's
  // automatic checkpoint, run by the committing thread, two syncs each whatever the pages); 0 keeps
  // SQLite's 1000 pages. A database written after every part takes a longer log for fewer of those
  // pauses, and the log file is cut back to about that length whenever it starts again from the
  // top. Given in bytes so that a file of smaller pages checkpoints no more often than one of
  // larger pages.
  std::int64_t checkpoint_bytes = 0;
  // Creates or upgrades the schema on the connection just taken. Returns SQLite's result code, or
  // raises its own botex for failures it reports itself.
  std::function<int(sqlite3*)> schema;
  // The BE_GENERIC texts that end the opening of a damaged file: a numbered copy has taken its
  // place, or there was none and the next start begins with an empty file.
  std::string restored_text = "DB/Session is restored.\nPlease restart this application.";
  std::string not_restored_text = "DB/Session is Not restored. Using default.\nPlease restart this application.";
};

// Opens the plan's file, creating it when missing, in write-ahead-log mode: an interrupted write
// loses at most the last commits and never damages the file. Damage found by the open, the
// integrity check, the journal set-up or the schema gives the file up (the connection closed, take(null)), restores it from its copies and
// raises BE_GENERIC with the plan's text. Any other SQLite failure is BE_SQLITE with the
// connection's error and moves nothing: a connection that failed to open or to pass the check is
// closed without being taken, one whose schema failed stays taken. File-system failures of the
// restore are the file-system library's errors. The error records and the botex carry the source
// file and line of the caller.
void db_open(const db_open_plan& plan, const std::source_location& where = std::source_location::current());
