// The settings database: the one SQLite file per machine in which the settings store keeps its
// current rows (`settings`) and the journal of every write (`history`). This component owns the
// connection, the schema and default rows, the file's life (open with an integrity check, restore
// of a damaged file from the numbered copies, backups, close) and the ordered writer through which
// every write of the settings store reaches the file.
//
// Threads: db_settings_init runs on the start-up worker, db_settings_close on the shutdown thread,
// db_settings_backup on the job thread; the three take settings_db_mutex. Reads lease the
// connection from any thread. Writes are queued by any thread and drained on the shared I/O
// service, one transaction per drain, in the order they were queued. A drain is all or nothing: a
// failure (a full disk, a file locked by another program past the busy timeout) rolls it back and
// keeps its writes queued, in order, for another attempt after a growing wait; three failures in a
// row are told to the operator through the notifier, and so is the first drain that succeeds after
// them. Backup, VACUUM, rollback and close first make
// one more attempt at every queued write and keep every other user of the connection out while
// they run; the close raises when writes are left that could not be stored.
//
// The journal is bounded: past settings_history_limit bytes of text its oldest rows are pruned, a
// bounded step after a drain that takes it past the bound (so a drain's commit never waits for the
// pruning), except each key's newest row and the rows a rollback of the operator's spans (the last
// 5 and 30 minutes, the setting session since the file was opened, all time) would give back. A
// drain may take the journal up to settings_history_margin past the bound; its step takes it back,
// and a little below the bound so that the next drains need none, as long as old rows may go.
//
// The file runs in write-ahead-log mode (db_open.h): an interrupted write loses at most the last
// commits. Its numbered copies are whole files of their own, without a log beside them.
#pragma once

#include <sqlite3.h>

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>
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

// The outcome of an attempt at the queued writes: how many are still not in the file (0: all of
// them are) and the text of the last failure (empty when there was none).
struct settings_db_drain {
  std::size_t unwritten = 0;
  std::string failure;
};

// What a sole user attempts first: the writes queued so far (their outcome in drain), or also those
// queued meanwhile until none is left or an attempt fails (drain counts every write left).
enum class settings_db_attempt { queued_so_far, until_empty };

// Sole use of the connection: the constructor makes its attempt at the queued writes (see drain);
// no write drains and no lease is given until the object goes. Not recursive. The drains keep their
// prepared statements from one drain to the next and drop them here, so whatever closes or replaces
// the connection does so under this object.
class settings_db_exclusive {
public:
  explicit settings_db_exclusive(settings_db_attempt attempt = settings_db_attempt::queued_so_far);
  ~settings_db_exclusive();
  settings_db_exclusive(const settings_db_exclusive&) = delete;
  settings_db_exclusive& operator=(const settings_db_exclusive&) = delete;

  const settings_db_drain& drain() const { return m_drain; }

private:
  settings_db_drain m_drain;
  std::unique_lock<std::shared_mutex> m_lock;
};

// ---- ordered writes ----------------------------------------------------------------------------------

// The text (names, values, times) the journal keeps beyond the rows it never prunes.
inline constexpr std::uint64_t settings_history_limit = 16 * 1024 * 1024;
// How far past the limit the journal may go: a drain that would take it further prunes within its
// own transaction, so that a flood of large values cannot grow the file by a whole drain.
inline constexpr std::uint64_t settings_history_margin = 1024 * 1024;

using settings_value = std::variant<double, std::int64_t, std::string>;

// Queues the current row of the key and its journal row; returns at once. The writes reach the file
// in the order they were queued; a failed drain is logged and its writes are tried again.
void settings_db_write(std::string key, settings_value value);
// The writes of one value under two keys, in that order, queued together.
void settings_db_write(std::string&& first_key, std::string&& second_key, settings_value value);
// Waits until the writer is free, then makes one attempt at every write queued so far.
settings_db_drain settings_db_flush();
// What a waiter for the writes queued so far is told once they are decided: an empty text when they
// are committed to the file, else the failure of the drain that held them (they stay queued and are
// tried again, and their values stay in the cache).
using settings_db_stored = std::function<void(const std::string& failure)>;
// False, with nothing called, when every write queued so far is in the file already. Else true at
// once: `told` is called on the drainer's thread when the drain that holds the last of them has
// committed or failed. The caller never waits, and a waiter starts a drain at once instead of after
// the gathering; what is queued while a drain runs waits for the next, so that waiters that come
// together share one commit.
bool settings_db_when_stored(settings_db_stored told);
// The keys of the writes not in the file yet: queued, being written, or kept after a failure.
std::unordered_set<std::string> settings_db_pending_keys();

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
// VACUUM, then copies ".4" to ".0" move one up (".5" dropped) and a fresh ".0" is written; queued
// writes that cannot be stored first fail the backup. Never raises: a failure is logged and the
// result is false, so a run that asked for it goes on.
bool db_settings_backup();
// BE_SQLITE on failure. The caller has the sole use of the connection.
void db_settings_vacuum();
// Copies the whole open database into the file at the path (SQLite's online backup), as a file in
// rollback-journal mode that needs nothing beside it; BE_SQLITE on failure, with the error of the
// destination connection.
void db_settings_copy_to(const boost::filesystem::path& destination);
// "settings<short key>.db"
std::string db_settings_file_name();
// "settings<short key>.db.<n>"
std::string db_settings_copy_name(int n);
// Makes one more attempt at the queued writes, then closes the file; a second call, or one while
// the file is not open, does nothing. Writes left that could not be stored raise BE_GENERIC with a
// text that names the file, the failure and their number, after the file is closed; they stay
// queued for a later opening in this process.
void db_settings_close();
