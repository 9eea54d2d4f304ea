// The one opening sequence of the databases, on the paths their own tests do not take: a file
// SQLite cannot open at all (a folder stands in its place) is no damage, so nothing is moved, and
// the log names the file beside SQLite's error, which does not; a
// file SQLite opens whose middle pages are damaged is found by the integrity check; a plan's
// checkpoint length bounds the log, also after a write far longer than it; SQLite's process options
// hold from the first opening on.
#include "base/botex.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "log_capture.h"
#include "settings_fixture.h"
#include "sqlite_faults.h"
#include "sqlite_file.h"
#include "store/db_open.h"
#include "store/db_s.h"
#include "store/settings_db.h"

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace fs = boost::filesystem;

namespace {

class db_open_test : public settings_file_test {
protected:
  void TearDown() override {
    db_s_close();
    settings_file_test::TearDown();
  }
};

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

TEST_F(db_open_test, a_file_that_cannot_be_opened_is_an_sqlite_failure_that_moves_nothing) {
  select_model("tx50a");
  for (const auto& c : databases) {
    const fs::path file = path_work() / c.file_name();
    fs::create_directories(file);
    const log_capture log;
    try {
      c.init();
      ADD_FAILURE() << c.name << " opened";
    } catch (const botex& e) {
      EXPECT_EQ(botex_code(e), BE_SQLITE) << c.name;
      EXPECT_EQ(botex_info_of(e)["info"].asString(), "unable to open database file [14]/[14]") << c.name;
    }
    EXPECT_EQ(log.count("the database " + file.string() + " cannot be opened"), 1u) << c.name << log.text();
    EXPECT_EQ(c.connection(), nullptr) << c.name;
    EXPECT_TRUE(fs::is_directory(file)) << c.name;
    EXPECT_FALSE(fs::exists(path_work() / "backups")) << c.name;
  }
}

// SQLite's process options take effect only when set before its first use; one set too late leaves
// SQLite counting every allocation under its one process-wide mutex.
TEST_F(db_open_test, sqlite_counts_no_allocation_and_each_file_opens_a_second_time_with_its_rows) {
  select_model("tx50a");
  for (const auto& c : databases) {
    c.init();
    ASSERT_NE(c.connection(), nullptr) << c.name;
    ASSERT_TRUE(sqlite_exec(c.connection(), "CREATE TABLE again (`n` INTEGER); INSERT INTO again VALUES (7);")) << c.name;
    c.close();
    c.init();
    sqlite_statement select(c.connection(), "SELECT n FROM again;");
    ASSERT_TRUE(select.step()) << c.name;
    EXPECT_EQ(select.column_int64(0), 7) << c.name;
    select.finish();
    EXPECT_EQ(sqlite3_memory_used(), 0) << c.name;
    EXPECT_EQ(sqlite3_memory_highwater(0), 0) << c.name;
    c.close();
  }
}

TEST_F(db_open_test, damaged_middle_pages_send_the_file_to_the_backups_and_the_next_start_begins_anew) {
  select_model("tx50a");
  for (const auto& c : databases) {
    const fs::path file = path_work() / c.file_name();
    c.init();
    // Rows enough that the middle of the file holds them, far from the schema's pages.
    ASSERT_TRUE(sqlite_exec(c.connection(),
                            "CREATE TABLE filler (`text` TEXT);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                            "INSERT INTO filler SELECT printf('%0100d', i) FROM n;"))
        << c.name;
    c.close();
    damage_middle_page(file);
    try {
      c.init();
      ADD_FAILURE() << c.name << " opened";
    } catch (const botex& e) {
      EXPECT_EQ(botex_code(e), BE_GENERIC) << c.name;
      EXPECT_EQ(botex_info_of(e)["info"].asString(),
                "DB/Session is Not restored. Using default.\nPlease restart this application.")
          << c.name;
    }
    EXPECT_EQ(c.connection(), nullptr) << c.name;
    EXPECT_TRUE(fs::exists(path_work() / "backups" / utc_date_string() / c.file_name())) << c.name;
    EXPECT_FALSE(fs::exists(file)) << c.name;

    c.init();
    EXPECT_EQ(sqlite_query(c.connection(), "PRAGMA integrity_check;"), (sqlite_rows{{"ok"}})) << c.name;
    EXPECT_EQ(sqlite_query(c.connection(), "SELECT count(*) FROM sqlite_master WHERE name = 'filler';"),
              (sqlite_rows{{"0"}}))
        << c.name;
    c.close();
  }
}

// The length is given in bytes and goes to SQLite in pages of the file's own size, whichever it is.
TEST_F(db_open_test, the_log_stays_within_twice_the_checkpoint_length_and_keeps_every_commit) {
  select_model("tx50a");
  constexpr int checkpoint_pages = 16;
  struct page_case {
    int plan_page_bytes;  // 0: SQLite's own
    std::uintmax_t page_bytes;
  };
  for (const auto& [plan_page_bytes, page_bytes] : {page_case{0, 4096}, page_case{1024, 1024}}) {
    SCOPED_TRACE(page_bytes);
    // Page size plus frame header, for a whole log of twice the length with its header.
    const std::uintmax_t log_bound = 2 * checkpoint_pages * (page_bytes + 24) + 32;
    const fs::path file = path_work() / ("checkpointed" + std::to_string(page_bytes) + ".db");
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    db_open_plan plan;
    plan.file = file;
    plan.integrity_label = "checkpointed";
    plan.page_bytes = plan_page_bytes;
    plan.checkpoint_bytes = checkpoint_pages * static_cast<std::int64_t>(page_bytes);
    plan.take = [&db](sqlite3* taken) {
      if (db) sqlite3_close(db);
      db = taken;
    };
    plan.schema = [](sqlite3* taken) { return sqlite_exec(taken, "CREATE TABLE page (`text` TEXT);").code; };
    db_open(plan);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(sqlite_scalar(file, "PRAGMA page_size;"), std::to_string(page_bytes));
    const fs::path log = file.string() + "-wal";
    // A row of most of a page: every commit adds at least one page to the log.
    const std::string insert = fmt::format("INSERT INTO page SELECT printf('%0{}d', 0);", page_bytes * 3 / 4);
    std::uintmax_t longest = 0;
    for (int commit = 0; commit < 10 * checkpoint_pages; ++commit) {
      ASSERT_TRUE(sqlite_exec(db, insert));
      longest = std::max(longest, fs::file_size(log));
      ASSERT_LE(longest, log_bound) << "after commit " << commit;
    }
    // The log reached the length before a checkpoint let it start again.
    EXPECT_GE(longest, checkpoint_pages * (page_bytes + 24) + 32);
    // One write of far more pages than the length, then one small: the log starts again from the
    // top and its file is cut back.
    std::string long_write = "BEGIN;";
    for (int row = 0; row < 8 * checkpoint_pages; ++row) long_write += insert;
    ASSERT_TRUE(sqlite_exec(db, long_write + "COMMIT;"));
    EXPECT_GT(fs::file_size(log), log_bound);
    ASSERT_TRUE(sqlite_exec(db, insert));
    EXPECT_LE(fs::file_size(log), log_bound);
    EXPECT_EQ(sqlite_scalar(file, "SELECT count(*) FROM page;"), std::to_string(18 * checkpoint_pages + 1));
    EXPECT_EQ(sqlite_scalar(file, "PRAGMA integrity_check;"), "ok");
    sqlite3_close(db);
  }
}

}  // namespace
