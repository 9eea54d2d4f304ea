#include "store/db_files.h"

#include "base/debug.h"
#include "base/utils.h"

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>
#include <sqlite3.h>

namespace fs = boost::filesystem;

namespace {

// A rename that falls back to copy and delete when the target lies on another volume.
void move_file(const fs::path& from, const fs::path& to) {
  boost::system::error_code error;
  fs::rename(from, to, error);
  if (!error) return;
  if (error != boost::system::errc::cross_device_link) throw fs::filesystem_error("cannot move file", from, to, error);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::remove(from);
}

bool exists_here(const fs::path& file) { return fs::exists(fs::symlink_status(file)); }

fs::path companion_of(const fs::path& file, const char* suffix) { return fs::path(file.string() + suffix); }

// The first name in the folder that no earlier damaged file of the day has taken.
fs::path free_name_in(const fs::path& folder, const std::string& name) {
  fs::path target = folder / name;
  for (int n = 1; exists_here(target); ++n) target = folder / fmt::format("{}.{}", name, n);
  return target;
}

// A file and its companions go as one: a write-ahead log left behind would be read as the log of
// whatever file next takes the name.
void move_with_companions(const fs::path& from, const fs::path& to) {
  move_file(from, to);
  for (const char* suffix : db_companion_suffixes)
    if (exists_here(companion_of(from, suffix))) move_file(companion_of(from, suffix), companion_of(to, suffix));
}

// The companions of a file that is about to be replaced belong to the replaced contents.
void remove_companions(const fs::path& file) {
  for (const char* suffix : db_companion_suffixes) fs::remove(companion_of(file, suffix));
}

}  // namespace

bool db_is_damage(int sqlite_code) {
  const int primary = sqlite_code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

int db_integrity_check(sqlite3* db, const std::string& label, bool quick) {
  sqlite3_stmt* statement = nullptr;
  const char* check = quick ? "PRAGMA quick_check;" : "PRAGMA integrity_check;";
  int code = sqlite3_prepare_v2(db, check, -1, &statement, nullptr);
  std::string problems;
  if (code == SQLITE_OK) {
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const std::string row = text ? text : "";
      if (row != "ok") problems += row + "\n";
    }
    if (code == SQLITE_DONE) code = SQLITE_OK;
  }
  sqlite3_finalize(statement);
  if (code == SQLITE_OK && !problems.empty()) {
    BOT_LOG(error) << label << " integrity check: " << problems;
    return SQLITE_CORRUPT;
  }
  return code;
}

fs::path db_copy_path(const fs::path& file, int n) { return fs::path(fmt::format("{}.{}", file.string(), n)); }

bool db_restore_copy(const fs::path& file, const std::string& copy_name) {
  const fs::path copy = file.parent_path() / copy_name;
  if (!exists_here(copy)) return false;
  remove_companions(file);
  move_file(copy, file);
  return true;
}

bool db_restore_from_copies(const fs::path& file) {
  const fs::path folder = file.parent_path() / "backups" / utc_date_string();
  fs::create_directories(folder);
  if (exists_here(file)) move_with_companions(file, free_name_in(folder, file.filename().string()));
  for (int n = 0; n < db_copy_count; ++n)
    if (db_restore_copy(file, db_copy_path(file, n).filename().string())) return true;
  return false;
}

void db_rotate_copies(const fs::path& file) {
  const fs::path oldest = db_copy_path(file, db_copy_count - 1);
  if (exists_here(oldest)) fs::remove(oldest);
  for (int n = db_copy_count - 2; n >= 0; --n)
    if (exists_here(db_copy_path(file, n))) move_file(db_copy_path(file, n), db_copy_path(file, n + 1));
}
