// The file side of the program's SQLite databases (settings, sessions, vision): telling a damaged
// file, moving it into "backups/<UTC date>/" beside it, putting the newest numbered copy ".0" ..
// ".5" in its place, and rotating those copies when a new backup is taken.
//
// Called by the opening of the databases (db_open.h) and by each database's restore and backup,
// while nothing else uses that file.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

struct sqlite3;

// The files SQLite keeps beside a database while it is open or after an interrupted write (the
// write-ahead log, its index, the rollback journal): part of the database's contents.
inline constexpr const char* db_companion_suffixes[] = {"-wal", "-shm", "-journal"};

// The number of numbered copies kept beside a database file: ".0" (newest) to ".5".
constexpr int db_copy_count = 6;

// SQLite's result codes for a file that is not a sound database (a primary or extended code).
bool db_is_damage(int sqlite_code);

// Runs SQLite's integrity check, or its quick check: SQLite's result code, or SQLITE_CORRUPT when
// the check reports problems as rows (they are logged with the label).
int db_integrity_check(sqlite3* db, const std::string& label, bool quick);

// "<file>.<n>", the n-th numbered copy of a database file.
boost::filesystem::path db_copy_path(const boost::filesystem::path& file, int n);

// Moves the copy of that name in the file's folder into the file's place, dropping the companions
// of the file it replaces; false when there is none. Copies are whole files without companions.
bool db_restore_copy(const boost::filesystem::path& file, const std::string& copy_name);

// Moves the damaged file with its companions into "backups/<UTC date>/" in its folder, under a name
// no earlier damaged file of the day has taken, then restores the newest numbered copy; false when there was none.
bool db_restore_from_copies(const boost::filesystem::path& file);

// Drops copy ".5" and renames ".4" .. ".0" one number up, so that ".0" is free for a new backup.
void db_rotate_copies(const boost::filesystem::path& file);
