// The file layer that sends a commit's log frames in one write: whatever it holds back must be in
// the file once a commit returns (a copy of the files, as a killed process leaves them, holds every
// commit; a reader of its own sees each one), also on a log that a killed process left and the
// next opening writes on, and a transaction that reads back pages it has already spilled into the
// log reads them as written. Each for files of SQLite's own page size and of the smaller ones the
// session database is made of, whose frames are shorter.
#include "base/sqlite_utils.h"
#include "sqlite_file.h"
#include "store/db_open.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace fs = boost::filesystem;

namespace {

// The page size a file is made with; 0 is SQLite's own.
class db_log_vfs_test : public temp_env_test, public testing::WithParamInterface<int> {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    file = root / "logged" / "logged.db";
    fs::create_directories(file.parent_path());
    open(file);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(sqlite_query(db, "PRAGMA page_size;"), (sqlite_rows{{std::to_string(page_bytes())}}));
    ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
    sqlite3_busy_timeout(reader, 5000);
  }
  void TearDown() override {
    sqlite3_close(reader);
    sqlite3_close(db);
    temp_env_test::TearDown();
  }

  // The file as the program opens its databases, in place of the one open.
  void open(const fs::path& opened) {
    db_open_plan plan;
    plan.file = opened;
    plan.integrity_label = "logged";
    plan.page_bytes = GetParam();
    plan.take = [this](sqlite3* taken) {
      if (db) sqlite3_close(db);
      db = taken;
    };
    plan.schema = [](sqlite3* taken) {
      return sqlite_exec(taken, "CREATE TABLE IF NOT EXISTS row (`text` TEXT);").code;
    };
    db_open(plan);
  }

  void run(const std::string& sql) { ASSERT_TRUE(sqlite_exec(db, sql)) << sql << ": " << sqlite3_errmsg(db); }

  // The files as a process killed now would leave them, in a folder of their own.
  fs::path copy_of(const fs::path& source, int copy) const {
    const fs::path folder = root / ("copy" + std::to_string(copy));
    fs::create_directories(folder);
    for (const char* suffix : {"", "-wal"})
      if (fs::exists(source.string() + suffix))
        fs::copy_file(source.string() + suffix, folder.string() + "/copied.db" + suffix,
                      fs::copy_options::overwrite_existing);
    return folder / "copied.db";
  }

  // The rows of such a copy, read by a connection of another layer.
  std::string count_in_a_copy(int copy, const fs::path& source = {}) const {
    return sqlite_scalar(copy_of(source.empty() ? file : source, copy), "SELECT count(*) FROM row;");
  }

  std::string count_by_the_reader() const {
    const sqlite_rows rows = sqlite_query(reader, "SELECT count(*) FROM row;");
    return rows.empty() ? std::string() : rows.front().front();
  }

  int page_bytes() const { return GetParam() == 0 ? 4096 : GetParam(); }
  // Rows of most of a page, and texts that insert n of them.
  int row_bytes() const { return page_bytes() * 3 / 4; }
  std::string rows_of_a_page(int n) const {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
           ") INSERT INTO row SELECT printf('%0" + std::to_string(row_bytes()) + "d', i) FROM n;";
  }

  fs::path file;
  sqlite3* db = nullptr;
  sqlite3* reader = nullptr;
};

TEST_P(db_log_vfs_test, every_commit_is_in_the_file_when_it_returns) {
  struct step {
    const char* what;
    std::string sql;
    int rows_after;
  };
  const step steps[] = {
      {"the first commit, which writes the log's header", "INSERT INTO row VALUES ('one');", 1},
      {"a small commit after it", "INSERT INTO row VALUES ('two');", 2},
      {"a commit of one page changed again", "UPDATE row SET text = 'twice' WHERE text = 'two';", 2},
      {"a commit of a few pages", rows_of_a_page(5), 7},
      {"a commit of many times the bytes the layer holds back", rows_of_a_page(400), 407},
      {"a checkpoint that lets the log start again", "PRAGMA wal_checkpoint(RESTART);", 407},
      {"the commit that starts the log again from its top", "INSERT INTO row VALUES ('three');", 408},
      {"a commit of several statements", "BEGIN;" + rows_of_a_page(3) + "DELETE FROM row WHERE text = 'one';COMMIT;",
       410},
  };
  int copy = 0;
  for (const auto& [what, sql, rows_after] : steps) {
    run(sql);
    EXPECT_EQ(count_in_a_copy(++copy), std::to_string(rows_after)) << what;
    EXPECT_EQ(count_by_the_reader(), std::to_string(rows_after)) << what;
  }
  sqlite3_close(db);
  db = nullptr;
  EXPECT_EQ(sqlite_scalar(file, "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(sqlite_scalar(file, "SELECT count(*) FROM row;"), "410");
}

TEST_P(db_log_vfs_test, a_transaction_reads_back_the_pages_it_spilled_into_the_log_and_a_rollback_leaves_none) {
  // A cache of a few pages: the transaction's pages go into the log long before its commit.
  run("PRAGMA cache_size = 4;");
  run("INSERT INTO row VALUES ('kept');");
  run("BEGIN;" + rows_of_a_page(200));
  EXPECT_EQ(sqlite_query(db, "SELECT count(*), sum(length(text)) FROM row;"),
            (sqlite_rows{{"201", std::to_string(200 * row_bytes() + 4)}}));
  EXPECT_EQ(count_by_the_reader(), "1");
  run("ROLLBACK;");
  EXPECT_EQ(count_in_a_copy(1), "1");
  EXPECT_EQ(count_by_the_reader(), "1");
  run("BEGIN;" + rows_of_a_page(200) + "COMMIT;");
  EXPECT_EQ(count_in_a_copy(2), "201");
  EXPECT_EQ(count_by_the_reader(), "201");
  EXPECT_EQ(sqlite_scalar(file, "PRAGMA integrity_check;"), "ok");
}

TEST_P(db_log_vfs_test, a_log_left_by_a_killed_process_is_written_on_after_the_next_opening) {
  run("INSERT INTO row VALUES ('one');");
  run(rows_of_a_page(5));
  // The files as the kill left them, log and all, opened again: the new commits follow the frames
  // already in the log, whose header this opening has not written.
  const fs::path left = copy_of(file, 1);
  ASSERT_TRUE(fs::exists(left.string() + "-wal"));
  open(left);
  ASSERT_NE(db, nullptr);
  run("INSERT INTO row VALUES ('two');");
  EXPECT_EQ(count_in_a_copy(2, left), "7");
  run(rows_of_a_page(3));
  EXPECT_EQ(count_in_a_copy(3, left), "10");
  EXPECT_EQ(count_by_the_reader(), "6");
}

INSTANTIATE_TEST_SUITE_P(page_sizes, db_log_vfs_test, testing::Values(0, 1024, 2048),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("sqlite_own") : std::to_string(info.param);
                         });

}  // namespace
