// The session database sessions8.db in the work directory: production records, the trail of every
// part, the exception and event journals, the running values and the media documents.
//
// One connection serves the whole process; SQLite runs in its serialized threading mode, so every
// thread may use db_s_handle() at the same time without a lock of ours. db_s_init runs once on the
// machine bootstrap (start-up worker), db_s_close once on the machine shutdown, while nothing else
// uses the database. A damaged file is moved to "backups/<UTC date>/" and replaced by the first
// numbered copy "sessions8.db.0" .. "sessions8.db.5" found; the operator then restarts.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

// Opens (creating when missing) the database, runs SQLite's quick check and the schema script. A
// file the open, the check or the script finds damaged is restored and reported with a BE_GENERIC
// botex asking for a restart; other failures are BE_SQLITE.
void db_s_init();
// The open connection, null before db_s_init and after db_s_close.
sqlite3* db_s_handle();
// Counts the connections db_s_init has opened: a writer that remembers what it committed to the
// file forgets it once the count has moved, as the file may be another one.
std::uint64_t db_s_openings();
// Closes the connection when one is open; the handle is null afterwards.
void db_s_close();
// Runs the whole schema script on the open connection; BE_SQLITE on failure.
void db_s_schema();
// Moves the damaged database away and the first numbered copy in its place; true when one was found.
bool db_s_restore();
// Moves the numbered copy of that file name (in the work directory) into place; true when it existed.
bool db_s_restore_copy(const std::string& name);
// The schema script run at every start.
const std::string& db_s_schema_script();
