// The settings database: the one SQLite file per machine in which the settings store keeps its
// current rows (`settings`) and the journal of every write (`history`). This component owns the
// connection, the schema and default rows, the file's life (open with an integrity check, restore
// of a damaged file from the numbered copies, backups, close) and the ordered writer through which
// every write of the settings store reaches the file.
//
// Threads: db_settings_init runs on the start-up worker, db_settings_close on the shutdown thread,
// db_settings_backup on the job thread; the three take settings_db_mutex. Reads lease the
// connection from any thread. Writes are queued by any thread and drained on the shared I/O
// service, one transaction per drain, in the order they were queued. Backup, VACUUM, rollback and
// close first wait until every queued write is in the file and keep every other user of the
// connection out while they run.
#pragma once

#include <sqlite3.h>

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

// ---- the connection --------------------------------------------------------------------------------

// Makes the file's opening, backup and closing mutually exclusive.
extern std::mutex settings_db_mutex;

// The open connection, or null while the database is closed.
sqlite3* settings_db();

// Shared use of the connection for one statement; the file is not closed, backed up or rolled back
// while a lease is held. A null connection makes the statement fail as SQLite refuses it.
class settings_db_lease {
public:
  settings_db_lease();
  sqlite3* get() const { return m_db; }

private:
  std::shared_lock<std::shared_mutex> m_lock;
  sqlite3* m_db;
};

// Sole use of the connection: every write queued so far is in the file when the constructor returns;
// no write drains and no lease is given until the object goes. Not recursive.
class settings_db_exclusive {
public:
  settings_db_exclusive();
  ~settings_db_exclusive();
  settings_db_exclusive(const settings_db_exclusive&) = delete;
  settings_db_exclusive& operator=(const settings_db_exclusive&) = delete;

private:
  std::unique_lock<std::shared_mutex> m_lock;
};

// ---- ordered writes ----------------------------------------------------------------------------------

using settings_value = std::variant<double, std::int64_t, std::string>;

// Queues the current row of the key and its journal row; returns at once. The writes reach the file
// in the order they were queued; a failing write is logged and the others go on.
void settings_db_write(std::string key, settings_value value);
// Waits until every write queued so far is in the file (or has failed and been logged).
void settings_db_flush();

// ---- schema and default rows -------------------------------------------------------------------------

// The schema script, the journal seeding and the default rows of the model that machine_code
// selects. BE_SQLITE on failure. The caller has the sole use of the connection.
void db_settings_defaults();
// Removes the journal rows and current rows of the last `seconds` seconds and gives every key left
// without a current row its newest remaining journal row, in one transaction. Returns SQLITE_OK;
// BE_SQLITE on failure. The caller has the sole use of the connection.
int db_settings_rollback(std::uint32_t seconds);

// The all-labels default rows "<tag>_<layout>_<socket>.ord&*" = "x y 0" of every socket of every
// layout of every programmer site of a model id, in the order they are written.
struct settings_default_row {
  std::string key;
  std::string value;
};
std::vector<settings_default_row> socket_default_rows(int model_id);
// The 34 fixed rows ("Ref.ord", "Nozzle1.ord", ...) of a model id; written only when missing.
std::vector<settings_default_row> fixed_default_rows(int model_id);

// ---- the file ----------------------------------------------------------------------------------------

// Opens <work>/settings<short key>.db. A damaged file is moved into backups/<UTC date>/, the newest
// numbered copy takes its place and a BE_GENERIC asks for a restart; other failures are BE_SQLITE;
// file-system failures of the restore are the file-system library's errors.
void db_settings_init();
// Opens the file at the path (see db_settings_init).
void db_settings_open(const boost::filesystem::path& file);
// Moves the live file into backups and puts the lowest-numbered existing copy in its place; true
// when a copy was put in place.
bool db_settings_restore();
// Moves <work>/<name> onto the live file; false when there is no such file.
bool db_settings_restore_copy(const std::string& name);
// VACUUM, then copies ".4" to ".0" move one up (".5" dropped) and a fresh ".0" is written.
// Never raises: a failure is logged and the result is false, so a run that asked for it goes on.
bool db_settings_backup();
// BE_SQLITE on failure. The caller has the sole use of the connection.
void db_settings_vacuum();
// Copies the whole open database into the file at the path (SQLite's online backup); BE_SQLITE on
// failure, with the error of the destination connection.
void db_settings_copy_to(const boost::filesystem::path& destination);
// "settings<short key>.db"
std::string db_settings_file_name();
// "settings<short key>.db.<n>"
std::string db_settings_copy_name(int n);
// Waits for the queued writes, then closes the file; never raises; a second call does nothing.
void db_settings_close();
