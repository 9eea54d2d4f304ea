#include "base/botex.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "store/db_s.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const char* const k_restored = "DB/Session is restored.\nPlease restart this application.";
const char* const k_not_restored = "DB/Session is Not restored. Using default.\nPlease restart this application.";

class session_db_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    select_model("tx50a");
  }
  void TearDown() override {
    db_s_close();
    temp_env_test::TearDown();
  }

  fs::path db_file() const { return path_work() / "sessions8.db"; }
  fs::path backup_folder() const { return path_work() / "backups" / utc_date_string(); }

  static void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file.string(), std::ios::binary);
    out << text;
  }

  // A valid database file holding one running row, made with its own connection.
  static void make_valid_copy(const fs::path& file, const std::string& marker) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    ASSERT_TRUE(sqlite_exec(db, "CREATE TABLE running (name TEXT UNIQUE, value TEXT);"));
    sqlite_statement(db, "INSERT INTO running (name, value) VALUES ('marker', ?);").bind(1, marker).step();
    sqlite3_close(db);
  }

  // The info text of the botex that db_s_init raises, with its code.
  static std::pair<BOT_ERROR, std::string> init_failure() {
    try {
      db_s_init();
    } catch (const botex& e) {
      return {botex_code(e), botex_info_of(e)["info"].asString()};
    }
    return {BE_NONERROR, ""};
  }

  static std::vector<std::string> column_texts(const std::string& sql, int column = 0) {
    std::vector<std::string> texts;
    sqlite_statement select(db_s_handle(), sql);
    while (select.step()) texts.push_back(select.column_text(column));
    return texts;
  }
};

TEST_F(session_db_test, fresh_start_creates_every_table_and_both_indexes) {
  ASSERT_EQ(db_s_handle(), nullptr);
  db_s_init();
  ASSERT_NE(db_s_handle(), nullptr);
  EXPECT_TRUE(fs::exists(db_file()));
  EXPECT_FALSE(fs::exists(path_work() / "backups"));

  const std::vector<std::string> objects = column_texts("SELECT type || ' ' || name FROM sqlite_master ORDER BY rowid;");
  const std::vector<std::string> expected = {
      "table property",        "table counter_hourly",   "table counter_shiftly", "table counter_daily",
      "table counter_weekly",  "table counter_monthly",  "table counter_yearly",  "table embed_waiting_info",
      "table embed_marking_info", "table parcel",        "index parcel_pick_at_index", "index parcel_place_at_index",
      "table session9",        "table job9",             "table project9",        "table exception",
      "table event",           "table running",          "table io"};
  // UNIQUE columns bring SQLite's own autoindexes; they are not part of the script.
  std::vector<std::string> scripted;
  for (const auto& object : objects)
    if (object.find("sqlite_autoindex") == std::string::npos) scripted.push_back(object);
  EXPECT_EQ(scripted, expected);
}

TEST_F(session_db_test, columns_have_their_declarations) {
  db_s_init();
  struct column_case {
    const char* table;
    std::vector<std::string> columns;  // "name type notnull default"
  };
  const column_case cases[] = {
      {"session9",
       {"name TEXT 0 ", "info TEXT 1 ", "qty TEXT 0 0", "counter TEXT 0 ", "pass INTEGER 0 0", "fail INTEGER 0 0",
        "used INTEGER 0 0", "start_at DATETIME 0 ", "stop_at DATETIME 0 ", "ts DATETIME 0 datetime('now')",
        "pid INTEGER 0 ", "jid INTEGER 0 "}},
      {"exception",
       {"code INTEGER 1 ", "info TEXT 0 ", "db DATETIME 0 ", "de DATETIME 0 ", "file TEXT 0 ", "line INTEGER 0 ",
        "ts DATETIME 0 datetime('now')"}},
      {"parcel",
       {"code INTEGER 0 -1", "embed INTEGER 0 ", "mark TEXT 0 ", "source TEXT 0 ", "dest_socket TEXT 0 ",
        "pick_at DATETIME 0 ", "in_nid INTEGER 0 ", "socket TEXT 0 ", "start_at DATETIME 0 ", "stop_at DATETIME 0 ",
        "place_at DATETIME 0 ", "out_nid INTEGER 0 ", "dest_slot TEXT 0 ", "sink TEXT 0 ", "sid INTEGER 1 ",
        "ts DATETIME 0 datetime('now')"}},
      {"io", {"js TEXT 0 "}},
  };
  for (const auto& c : cases) {
    const auto columns = column_texts(
        std::string("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || coalesce(dflt_value, '') FROM "
                    "pragma_table_info('") + c.table + "');");
    EXPECT_EQ(columns, c.columns) << c.table;
  }
}

TEST_F(session_db_test, a_second_start_keeps_tables_and_rows) {
  db_s_init();
  sqlite_statement(db_s_handle(), "INSERT INTO running (name, value) VALUES ('kept', '1');").step();
  db_s_close();
  EXPECT_EQ(db_s_handle(), nullptr);
  db_s_init();
  db_s_schema();
  EXPECT_EQ(column_texts("SELECT value FROM running WHERE name = 'kept';"), std::vector<std::string>{"1"});
}

TEST_F(session_db_test, a_damaged_file_is_replaced_by_the_lowest_numbered_copy) {
  write_text(db_file(), std::string(4096, 'x'));
  make_valid_copy(path_work() / "sessions8.db.2", "two");
  make_valid_copy(path_work() / "sessions8.db.3", "three");

  EXPECT_EQ(init_failure(), std::make_pair(BE_GENERIC, std::string(k_restored)));
  EXPECT_EQ(db_s_handle(), nullptr);
  EXPECT_EQ(read_file(backup_folder() / "sessions8.db"), std::string(4096, 'x'));
  EXPECT_FALSE(fs::exists(path_work() / "sessions8.db.2"));
  EXPECT_TRUE(fs::exists(path_work() / "sessions8.db.3"));

  db_s_init();
  EXPECT_EQ(column_texts("SELECT value FROM running WHERE name = 'marker';"), std::vector<std::string>{"two"});
}

TEST_F(session_db_test, without_copies_the_next_start_begins_empty_and_earlier_backups_stay) {
  write_text(db_file(), std::string(4096, 'a'));
  EXPECT_EQ(init_failure(), std::make_pair(BE_GENERIC, std::string(k_not_restored)));
  EXPECT_FALSE(fs::exists(db_file()));

  write_text(db_file(), std::string(4096, 'b'));
  EXPECT_EQ(init_failure().second, k_not_restored);
  EXPECT_EQ(read_file(backup_folder() / "sessions8.db"), std::string(4096, 'a'));
  EXPECT_EQ(read_file(backup_folder() / "sessions8.db.1"), std::string(4096, 'b'));

  db_s_init();
  EXPECT_TRUE(column_texts("SELECT name FROM running;").empty());
}

TEST_F(session_db_test, a_schema_failure_that_is_no_damage_moves_nothing) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_file().string().c_str(), &db), SQLITE_OK);
  ASSERT_TRUE(sqlite_exec(db, "CREATE TABLE parcel (other TEXT);"));
  sqlite3_close(db);

  const auto [code, info] = init_failure();
  EXPECT_EQ(code, BE_SQLITE);
  EXPECT_NE(info.find("pick_at"), std::string::npos) << info;
  EXPECT_TRUE(fs::exists(db_file()));
  EXPECT_FALSE(fs::exists(path_work() / "backups"));
}

TEST_F(session_db_test, close_without_open_or_twice_is_harmless) {
  db_s_close();
  EXPECT_EQ(db_s_handle(), nullptr);
  db_s_init();
  db_s_close();
  db_s_close();
  EXPECT_EQ(db_s_handle(), nullptr);
}

}  // namespace
