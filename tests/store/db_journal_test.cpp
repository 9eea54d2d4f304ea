// How the settings and session databases meet power loss, on real files: both run in
// write-ahead-log mode with at least NORMAL sync (the configuration key sqlite_synchronous can ask
// for more), numbered copies are whole files with nothing beside them, and a damaged file moves
// into the backups together with its log and index while a restored copy never meets the log of
// the file it replaces.
#include "base/botex.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "settings_fixture.h"
#include "sqlite_file.h"
#include "store/config.h"
#include "store/db_s.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <boost/filesystem/operations.hpp>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <string>

namespace fs = boost::filesystem;

namespace {

const char* const not_restored = "DB/Session is Not restored. Using default.\nPlease restart this application.";

void write_file(const fs::path& file, const std::string& text) {
  std::ofstream(file.string(), std::ios::binary | std::ios::trunc) << text;
}

// The first column of the statement's first row on the program's own connection.
std::string pragma_on(sqlite3* db, const std::string& pragma) {
  sqlite_statement statement(db, "PRAGMA " + pragma + ";");
  return statement.step() ? statement.column_text(0) : std::string();
}

struct database_case {
  const char* name;
  std::function<std::string()> file_name;
  std::function<void()> init;
  std::function<sqlite3*()> connection;
  std::function<void()> close;
};

const database_case databases[] = {
    {"settings", db_settings_file_name, db_settings_init, settings_db, db_settings_close},
    {"sessions", [] { return std::string("sessions8.db"); }, db_s_init, db_s_handle, db_s_close},
};

class db_journal_test : public settings_file_test {
protected:
  void SetUp() override {
    settings_file_test::SetUp();
    select_model("tx50a");
  }
  void TearDown() override {
    db_s_close();
    settings_file_test::TearDown();
  }

  // The info text of the botex the opening raises, or "opened".
  static std::string opening_failure(const database_case& database) {
    try {
      database.init();
    } catch (const botex& e) {
      return botex_info_of(e)["info"].asString();
    }
    return "opened";
  }
};

struct synchronous_case {
  const char* configured;  // null: the built-in value
  const char* level;       // PRAGMA synchronous: 1 NORMAL, 2 FULL, 3 EXTRA
};

TEST_F(db_journal_test, both_databases_use_the_write_ahead_log_and_never_sync_less_than_normal) {
  const synchronous_case cases[] = {{nullptr, "1"}, {"0", "1"}, {"1", "1"}, {"2", "2"}, {"3", "3"}, {"9", "3"}};
  for (const auto& database : databases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(database.name) + " " + (c.configured ? c.configured : "built-in"));
      set_env("sqlite_synchronous", c.configured);
      conf_init();
      database.init();
      EXPECT_EQ(pragma_on(database.connection(), "journal_mode"), "wal");
      EXPECT_EQ(pragma_on(database.connection(), "synchronous"), c.level);
      database.close();
    }
  }
}

TEST_F(db_journal_test, a_numbered_copy_is_a_whole_file_in_rollback_journal_mode) {
  db_settings_init();
  settings_set_string("in the copy", "yes");
  ASSERT_TRUE(db_settings_backup());
  const fs::path copy = path_work() / db_settings_copy_name(0);
  for (const char* suffix : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(copy.string() + suffix)) << suffix;
  // Bytes 18 and 19 of the header: 1 for the rollback journal, 2 for the write-ahead log.
  const std::string header = read_file(copy).substr(0, 20);
  EXPECT_EQ(header.substr(18, 2), std::string("\x01\x01", 2));
  EXPECT_EQ(sqlite_scalar(copy, "SELECT value FROM settings WHERE name = 'in the copy';"), "yes");
  EXPECT_EQ(sqlite_scalar(copy, "PRAGMA integrity_check;"), "ok");
}

// SQLite deletes the log and the index of a file when its last connection closes; another program
// that still has the damaged file open keeps them, and they must not stay beside the restored file.
TEST_F(db_journal_test, a_damaged_file_another_program_has_open_moves_into_the_backups_with_its_log_and_index) {
  for (const auto& database : databases) {
    SCOPED_TRACE(database.name);
    const fs::path file = path_work() / database.file_name();
    fs::create_directories(file.parent_path());
    write_file(file, std::string(4096, 'x'));
    write_file(file.string() + "-wal", "log of the damaged file");
    write_file(file.string() + "-shm", "index of the damaged file");
    sqlite3* other_program = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other_program), SQLITE_OK);
    EXPECT_FALSE(sqlite_exec(other_program, "SELECT count(*) FROM sqlite_master;"));

    EXPECT_EQ(opening_failure(database), not_restored);
    const fs::path moved = path_work() / "backups" / utc_date_string() / database.file_name();
    EXPECT_EQ(read_file(moved), std::string(4096, 'x'));
    EXPECT_EQ(read_file(moved.string() + "-wal"), "log of the damaged file");
    EXPECT_TRUE(fs::exists(moved.string() + "-shm"));
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(file.string() + suffix)) << suffix;
    sqlite3_close(other_program);

    EXPECT_EQ(opening_failure(database), "opened");
    database.close();
  }
}

TEST_F(db_journal_test, a_restored_copy_does_not_meet_the_log_of_the_file_it_replaces) {
  db_settings_init();
  settings_set_string("Ref.ord", "copied");
  ASSERT_TRUE(db_settings_backup());
  settings_set_string("Ref.ord", "after the copy");
  db_settings_close();
  write_file(settings_file().string() + "-wal", "log of the replaced file");
  write_file(settings_file().string() + "-shm", "index of the replaced file");

  ASSERT_TRUE(db_settings_restore_copy(db_settings_copy_name(0)));
  for (const char* suffix : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(settings_file().string() + suffix)) << suffix;
  db_settings_init();
  settings_rollback(0);
  EXPECT_EQ(settings_get_string("Ref.ord", ""), "copied");
}

}  // namespace
