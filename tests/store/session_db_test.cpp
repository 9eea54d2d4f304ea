#include "base/botex.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "sqlite_file.h"
#include "store/db_s.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <regex>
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

// The tables of the schema: each column by name and declaration, in order, and the foreign keys.
struct column_row {
  const char* name;
  const char* declaration;
};
struct table_row {
  const char* table;
  std::vector<column_row> columns;
  std::vector<std::string> foreign_keys;  // "column -> table(column)"
};

const char* const ts_declaration = "DATETIME DEFAULT (datetime('now'))";

std::vector<column_row> counter_columns() {
  return {{"clear", "DATETIME UNIQUE"}, {"counter", "TEXT"},           {"pass", "INTEGER DEFAULT 0"},
          {"fail", "INTEGER DEFAULT 0"}, {"used", "INTEGER DEFAULT 0"}, {"ts", ts_declaration}};
}

// The first ten columns of session9, which are all of job9 and project9.
std::vector<column_row> record_columns() {
  return {{"name", "TEXT UNIQUE"},       {"info", "TEXT NOT NULL"},     {"qty", "TEXT DEFAULT 0"},
          {"counter", "TEXT"},           {"pass", "INTEGER DEFAULT 0"}, {"fail", "INTEGER DEFAULT 0"},
          {"used", "INTEGER DEFAULT 0"}, {"start_at", "DATETIME"},      {"stop_at", "DATETIME"},
          {"ts", ts_declaration}};
}

std::vector<column_row> with(std::vector<column_row> columns, std::initializer_list<column_row> more) {
  columns.insert(columns.end(), more);
  return columns;
}

const std::vector<table_row>& schema_tables() {
  static const std::vector<table_row> tables = {
      {"property", {{"name", "TEXT UNIQUE"}, {"value", "TEXT"}, {"ts", ts_declaration}}, {}},
      {"counter_hourly", counter_columns(), {}},
      {"counter_shiftly", counter_columns(), {}},
      {"counter_daily", counter_columns(), {}},
      {"counter_weekly", counter_columns(), {}},
      {"counter_monthly", counter_columns(), {}},
      {"counter_yearly", counter_columns(), {}},
      {"embed_waiting_info",
       {{"embed", "INTEGER"},
        {"pid", "INTEGER NOT NULL"},
        {"loc", "TEXT"},
        {"done", "INTEGER"},
        {"ts", ts_declaration}},
       {"pid -> parcel(rowid)"}},
      {"embed_marking_info",
       {{"embed", "INTEGER"},
        {"mark", "TEXT"},
        {"loc", "TEXT"},
        {"born_at", "DATETIME"},
        {"mark_at", "DATETIME"},
        {"pid", "INTEGER"},
        {"ts", ts_declaration}},
       {"pid -> parcel(rowid)"}},
      {"parcel",
       {{"code", "INTEGER DEFAULT (-1)"},
        {"embed", "INTEGER"},
        {"mark", "TEXT"},
        {"source", "TEXT"},
        {"dest_socket", "TEXT"},
        {"pick_at", "DATETIME"},
        {"in_nid", "INTEGER"},
        {"socket", "TEXT"},
        {"start_at", "DATETIME"},
        {"stop_at", "DATETIME"},
        {"place_at", "DATETIME"},
        {"out_nid", "INTEGER"},
        {"dest_slot", "TEXT"},
        {"sink", "TEXT"},
        {"sid", "INTEGER NOT NULL"},
        {"ts", ts_declaration}},
       {"sid -> session(rowid)"}},
      {"session9",
       with(record_columns(), {{"pid", "INTEGER"}, {"jid", "INTEGER"}}),
       {"jid -> job(rowid)", "pid -> project(rowid)"}},
      {"job9", record_columns(), {}},
      {"project9", record_columns(), {}},
      {"exception",
       {{"code", "INTEGER NOT NULL"},
        {"info", "TEXT"},
        {"db", "DATETIME"},
        {"de", "DATETIME"},
        {"file", "TEXT"},
        {"line", "INTEGER"},
        {"ts", ts_declaration}},
       {}},
      {"event",
       {{"event", "TEXT"},
        {"type", "TEXT"},
        {"when", "DATETIME"},
        {"from", "TEXT"},
        {"info", "TEXT"},
        {"environment", "TEXT"},
        {"ts", ts_declaration}},
       {}},
      {"running", {{"name", "TEXT UNIQUE"}, {"value", "TEXT"}, {"ts", ts_declaration}}, {}},
      // The media documents, read back by rowid: a table of the program's own.
      {"io", {{"js", "TEXT"}}, {}},
  };
  return tables;
}

// A declaration as SQLite reports it back: the default's outer parentheses are not kept.
std::string as_reported(const std::string& declaration) {
  static const std::regex parenthesised_default(R"(DEFAULT \((.*)\)$)");
  return std::regex_replace(declaration, parenthesised_default, "DEFAULT $1");
}

TEST_F(session_db_test, columns_have_their_declarations) {
  db_s_init();
  for (const auto& table : schema_tables()) {
    SCOPED_TRACE(table.table);
    const std::string t = table.table;
    // name | type [UNIQUE] [NOT NULL] [DEFAULT value], the way a declaration is written.
    const auto columns = column_texts(
        "SELECT p.name || '|' || p.type"
        " || CASE WHEN EXISTS (SELECT 1 FROM pragma_index_list('" + t + "') l, pragma_index_info(l.name) i"
        "      WHERE l.origin = 'u' AND i.name = p.name) THEN ' UNIQUE' ELSE '' END"
        " || CASE WHEN p.\"notnull\" THEN ' NOT NULL' ELSE '' END"
        " || coalesce(' DEFAULT ' || p.dflt_value, '')"
        " FROM pragma_table_info('" + t + "') p ORDER BY p.cid;");
    std::vector<std::string> expected;
    for (const auto& column : table.columns)
      expected.push_back(std::string(column.name) + "|" + as_reported(column.declaration));
    EXPECT_EQ(columns, expected);
    EXPECT_EQ(column_texts("SELECT \"from\" || ' -> ' || \"table\" || '(' || \"to\" || ')' "
                           "FROM pragma_foreign_key_list('" + t + "') ORDER BY \"from\";"),
              table.foreign_keys);
  }
  EXPECT_EQ(column_texts("SELECT l.name || ' on ' || i.name "
                         "FROM pragma_index_list('parcel') l, pragma_index_info(l.name) i "
                         "WHERE l.origin = 'c' ORDER BY l.name;"),
            (std::vector<std::string>{"parcel_pick_at_index on pick_at", "parcel_place_at_index on place_at"}));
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

// A new file is made of small pages, in which a commit of the books' few rows writes fewer bytes;
// a file made with other pages keeps them, its rows and its journal mode, and takes new rows.
TEST_F(session_db_test, a_new_file_has_small_pages_and_an_existing_one_keeps_its_own_and_its_rows) {
  struct page_case {
    const char* what;
    int existing_page_bytes;  // 0: no file before the start
    const char* page_bytes;
  };
  const page_case cases[] = {
      {"a new file", 0, "1024"},
      {"a file of SQLite's own pages", 4096, "4096"},
      {"a file of larger pages", 8192, "8192"},
      {"a file of the smallest pages", 512, "512"},
  };
  for (const auto& [what, existing_page_bytes, page_bytes] : cases) {
    SCOPED_TRACE(what);
    fs::create_directories(path_work());
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db_file().string() + suffix);
    if (existing_page_bytes != 0) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(db_file().string().c_str(), &db), SQLITE_OK);
      ASSERT_TRUE(sqlite_exec(db, "PRAGMA page_size = " + std::to_string(existing_page_bytes) +
                                      "; CREATE TABLE running (name TEXT UNIQUE, value TEXT);"
                                      "INSERT INTO running (name, value) VALUES ('kept', 'old');"));
      sqlite3_close(db);
    }
    db_s_init();
    sqlite_statement(db_s_handle(), "INSERT INTO running (name, value) VALUES ('new', 'row');").step();
    EXPECT_EQ(column_texts("PRAGMA page_size;"), std::vector<std::string>{page_bytes});
    EXPECT_EQ(column_texts("PRAGMA journal_mode;"), std::vector<std::string>{"wal"});
    db_s_close();
    EXPECT_EQ(sqlite_scalar(db_file(), "PRAGMA page_size;"), page_bytes);
    EXPECT_EQ(sqlite_query(db_file(), "SELECT name FROM running ORDER BY rowid;"),
              (existing_page_bytes == 0 ? sqlite_rows{{"new"}} : sqlite_rows{{"kept"}, {"new"}}));
    EXPECT_EQ(sqlite_scalar(db_file(), "PRAGMA integrity_check;"), "ok");
  }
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

TEST_F(session_db_test, rows_written_with_the_same_statement_reach_the_file_across_a_reopen_and_a_restore) {
  const auto write = [](const char* name) {
    sqlite_statement(db_s_handle(), "INSERT INTO running (name, value) VALUES (?, '1');").bind(1, name).step();
  };
  // Read with a connection of the test's own, as another program would see the file.
  const auto stored = [this] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(db_file().string().c_str(), &db), SQLITE_OK);
    std::vector<std::string> names;
    {
      sqlite_statement select(db, "SELECT name FROM running ORDER BY rowid;");
      while (select.step()) names.push_back(select.column_text(0));
    }
    sqlite3_close(db);
    return names;
  };
  db_s_init();
  write("first");
  db_s_close();
  db_s_init();
  write("second");
  EXPECT_EQ(stored(), (std::vector<std::string>{"first", "second"}));

  db_s_close();
  make_valid_copy(path_work() / "sessions8.db.0", "copy");
  write_text(db_file(), std::string(4096, 'x'));
  EXPECT_EQ(init_failure().second, k_restored);
  db_s_init();
  write("third");
  EXPECT_EQ(stored(), (std::vector<std::string>{"marker", "third"}));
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
