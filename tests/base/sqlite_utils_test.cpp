/*
 * Runs the SQLite wrappers against a real database file: statements, connection holds, nested
 * transactions, work put off until a commit, kept statements and scripts. The fixture opens one
 * connection and one table, and the tests work on them through the wrappers and look at the rows,
 * handles or close codes that result. Destructors do much of the work, so the inner blocks matter:
 * a block's end gives back a statement, releases a hold or rolls back an uncommitted transaction.
 * A connection that keeps statements has to forget them before sqlite3_close can succeed.
 */
#include "base/sqlite_utils.h"

#include "base/botex.h"
#include "base/model.h"
#include "log_capture.h"
#include "test_env.h"

#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <vector>

namespace {

// The table serves the tests by its two columns: name is NOT NULL, so binding a null makes a step
// fail on demand, and value has no declared type, so SQLite stores an integer, a real or a text as
// bound, without conversion.
class sqlite_utils_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    machine_set_executable("tx50a");
    machine_code_init();
    ASSERT_EQ(sqlite3_open((root / "t.db").c_str(), &db), SQLITE_OK);
    ASSERT_TRUE(sqlite_exec(db, "CREATE TABLE t (name TEXT NOT NULL, value);"));
  }
  // Tests that close the connection themselves set db to nullptr, which sqlite3_close accepts as a
  // no-op.
  void TearDown() override {
    sqlite3_close(db);
    temp_env_test::TearDown();
  }
  long long count() {
    sqlite_statement select(db, "SELECT count(*) FROM t;");
    select.step();
    return select.column_int64(0);
  }
  sqlite3* db = nullptr;
};

TEST_F(sqlite_utils_test, bound_values_come_back_unchanged) {
  // The length 9 counts the NUL and the four letters after it; built from the literal alone, the
  // string would end at "it's".
  const std::string with_quote_and_nul("it's\0here", 9);
  {
    sqlite_statement insert(db, "INSERT INTO t (name, value) VALUES (?, ?);");
    insert.bind(1, with_quote_and_nul).bind(2, std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(insert.step());
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    insert.reset();
    insert.bind(1, "d").bind(2, 0.5);
    insert.step();
    insert.reset();
    insert.bind(1, "n").bind_null(2);
    insert.step();
    insert.finish();
  }
  sqlite_statement select(db, "SELECT name, value FROM t ORDER BY rowid;");
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.column_text(0), with_quote_and_nul);
  EXPECT_EQ(select.column_int64(1), std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.column_double(1), 0.5);
  ASSERT_TRUE(select.step());
  EXPECT_TRUE(select.column_is_null(1));
  EXPECT_EQ(select.column_text(1), "");
  EXPECT_FALSE(select.step());
}

// The length comes without the text for a stored text, and is that of the text SQLite gives for
// any other value.
TEST_F(sqlite_utils_test, a_text_length_is_that_of_the_text_read) {
  const std::string with_nul("a\0b", 3);
  struct stored_value {
    const char* sql;
    std::string text;
  };
  const stored_value values[] = {{"?", with_nul},
                                 {"''", ""},
                                 {"'h\u00e9'", "h\u00e9"},
                                 {"-9876543210", "-9876543210"},
                                 {"0.5", "0.5"},
                                 {"NULL", ""},
                                 {"x'414243'", "ABC"}};
  for (const auto& value : values) {
    SCOPED_TRACE(value.sql);
    sqlite_statement select(db, std::string("SELECT ") + value.sql + ";");
    // The first row is the one with a placeholder. The comparison covers all three bytes, NUL
    // included, so no other row matches.
    if (value.text == with_nul) select.bind(1, with_nul);
    ASSERT_TRUE(select.step());
    // The length is asked before the text, so it cannot lean on a conversion the text read has
    // already made. It counts bytes: the accented row gives 3 for two characters.
    EXPECT_EQ(select.column_text_bytes(0), value.text.size());
    EXPECT_EQ(select.column_text_view(0), value.text);
  }
}

TEST_F(sqlite_utils_test, a_held_connection_runs_the_holders_calls_and_keeps_other_threads_waiting) {
  // Declared outside the block on purpose of lifetime: the destructor of a future from std::async
  // waits for its task, and inside the block it would wait for a thread that itself waits for the
  // hold.
  std::future<long long> counted;
  {
    const sqlite_connection_hold hold(db);
    sqlite_statement insert(db, "INSERT INTO t (name, value) VALUES ('held', 1);");
    EXPECT_FALSE(insert.step());
    insert.finish();
    counted = std::async(std::launch::async, [this] { return count(); });
    // Running into the timeout is the pass: count() on the other thread is still held off. The end
    // of the block releases the hold, and get() then sees the one inserted row.
    EXPECT_EQ(counted.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  }
  EXPECT_EQ(counted.get(), 1);
}

// A borrowed text is read by the step, a copied one is taken at the bind.
TEST_F(sqlite_utils_test, a_borrowed_text_is_stored_as_it_stands_at_the_step) {
  std::string borrowed = "bound";
  std::string copied = "bound";
  sqlite_statement insert(db, "INSERT INTO t (name, value) VALUES (?, ?);");
  insert.bind_borrowed(1, borrowed).bind(2, copied);
  // The new text has the length of the old one, so the borrowed bytes change in place and the
  // bound length still fits.
  borrowed = "BOUND";
  copied = "BOUND";
  EXPECT_FALSE(insert.step());
  insert.finish();
  sqlite_statement select(db, "SELECT name, value FROM t;");
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.column_text(0), "BOUND");
  EXPECT_EQ(select.column_text(1), "bound");
}

TEST_F(sqlite_utils_test, a_failure_logs_the_statement_and_throws_sqlite_from_the_caller) {
  log_capture log;
  sqlite_statement insert(db, "INSERT INTO t (name, value) VALUES (?, ?);");
  insert.bind_null(1).bind(2, 7);
  try {
    insert.step();
    FAIL() << "a NULL name was stored";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_SQLITE);
    // The two numbers are SQLite's primary and extended result codes: 1299 is 19 + 5 * 256, the
    // NOT NULL kind of a constraint failure.
    EXPECT_EQ(botex_info_of(e)["info"].asString(), "NOT NULL constraint failed: t.name [19]/[1299]");
    const auto* record = botex_record(e);
    ASSERT_NE(record, nullptr);
    // The record names this file, so the place reported is the call of step() and not the inside
    // of the wrapper.
    EXPECT_EQ(std::get<3>(*record), "sqlite_utils_test.cpp");
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("\"sqlite_utils_test.cpp\":"), std::string::npos);
  EXPECT_NE(text.find("sql: INSERT INTO t (name, value) VALUES (?, ?);\nsql_expanded: INSERT INTO t (name, value) "
                      "VALUES (NULL, 7);\n"),
            std::string::npos)
      << text;
}

TEST_F(sqlite_utils_test, a_bad_statement_or_a_closed_connection_fails_to_prepare) {
  EXPECT_THROW(sqlite_statement(db, "SELEKT 1;"), botex);
  EXPECT_THROW(sqlite_statement(nullptr, "SELECT 1;"), botex);
}

TEST_F(sqlite_utils_test, a_transaction_rolls_back_unless_committed) {
  {
    sqlite_transaction transaction(db);
    sqlite_statement(db, "INSERT INTO t (name) VALUES ('a');").step();
  }
  EXPECT_EQ(count(), 0);
  {
    sqlite_transaction transaction(db);
    sqlite_statement(db, "INSERT INTO t (name) VALUES ('a');").step();
    transaction.commit();
  }
  EXPECT_EQ(count(), 1);
}

TEST_F(sqlite_utils_test, a_transaction_inside_one_of_the_same_thread_commits_or_rolls_back_with_it) {
  const auto insert = [this](const char* name) {
    sqlite_statement(db, std::string("INSERT INTO t (name) VALUES ('") + name + "');").step();
  };
  {
    sqlite_transaction outer(db);
    insert("outer");
    {
      // SQLite refuses a BEGIN inside an open transaction, so a nested one cannot simply begin
      // again, whichever kind it asks for.
      sqlite_transaction inner(db, sqlite_begin::immediate);
      insert("inner");
      inner.commit();
    }
  }
  // The inner commit settled nothing by itself: the outer transaction ended without one, and both
  // rows went with it.
  EXPECT_EQ(count(), 0);
  {
    sqlite_transaction outer(db);
    insert("outer");
    {
      sqlite_transaction inner(db);
      insert("dropped");
    }
    // The uncommitted inner transaction took back its own row and left the outer one able to
    // commit, so "outer" alone remains.
    outer.commit();
  }
  sqlite_statement names(db, "SELECT group_concat(name) FROM t;");
  names.step();
  EXPECT_EQ(names.column_text(0), "outer");
  // The nesting is over: a new transaction is a transaction again.
  sqlite_transaction again(db);
  again.commit();
}

TEST_F(sqlite_utils_test, work_after_the_commit_waits_for_the_outermost_and_goes_with_a_rollback) {
  std::vector<std::string> done;
  sqlite_after_commit(db, [&done] { done.push_back("outside"); });
  EXPECT_EQ(done, std::vector<std::string>{"outside"});
  {
    sqlite_transaction outer(db);
    sqlite_after_commit(db, [&done] { done.push_back("outer"); });
    {
      sqlite_transaction kept(db);
      sqlite_after_commit(db, [&done] { done.push_back("kept"); });
      kept.commit();
    }
    {
      sqlite_transaction dropped(db);
      sqlite_after_commit(db, [&done] { done.push_back("dropped"); });
    }
    // kept has committed by now, yet its work still waits for outer, so the list holds just
    // "outside".
    EXPECT_EQ(done.size(), 1u);
    outer.commit();
  }
  EXPECT_EQ(done, (std::vector<std::string>{"outside", "outer", "kept"}));
  {
    sqlite_transaction rolled_back(db);
    sqlite_after_commit(db, [&done] { done.push_back("rolled back"); });
  }
  EXPECT_EQ(done.size(), 3u);
}

TEST_F(sqlite_utils_test, a_kept_statement_serves_one_at_a_time_afresh_and_is_finalized_before_the_close) {
  sqlite_keep_statements(db);
  sqlite3_stmt* first = nullptr;
  {
    // The table is empty here, so the first half gives no row and the second gives one. The block
    // ends after a single step, which hands the statement back in the middle of its run.
    sqlite_statement select(db, "SELECT ?1 FROM t UNION ALL SELECT ?1;");
    select.bind(1, 5);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_int64(0), 5);
    first = select.handle();
    sqlite_statement beside(db, "SELECT ?1 FROM t UNION ALL SELECT ?1;");
    EXPECT_NE(beside.handle(), first);
  }
  {
    sqlite_statement again(db, "SELECT ?1 FROM t UNION ALL SELECT ?1;");
    EXPECT_EQ(again.handle(), first);
    ASSERT_TRUE(again.step());
    // The 5 bound by the previous user must not show through: an unbound parameter reads as NULL.
    EXPECT_TRUE(again.column_is_null(0));
    EXPECT_FALSE(again.step());
  }
  {
    sqlite_transaction transaction(db);
    sqlite_statement(db, "INSERT INTO t (name) VALUES ('a');").step();
    transaction.commit();
  }
  EXPECT_EQ(count(), 1);
  // sqlite3_close answers SQLITE_BUSY while a prepared statement is unfinalized, which shows the
  // kept ones are alive. The connection stays usable, and the close succeeds once they are
  // forgotten.
  EXPECT_EQ(sqlite3_close(db), SQLITE_BUSY);
  sqlite_forget_statements(db);
  sqlite_statement(db, "SELECT 1;").step();
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  db = nullptr;
}

TEST_F(sqlite_utils_test, a_kept_statement_whose_step_failed_is_not_kept_and_the_text_works_again) {
  sqlite_keep_statements(db);
  // Both statements use the same text, so a lookup by text would find the failed one if it had
  // been kept.
  const char* const insert = "INSERT INTO t (name) VALUES (?);";
  sqlite3_stmt* failed = nullptr;
  {
    sqlite_statement null_name(db, insert);
    failed = null_name.handle();
    null_name.bind_null(1);
    EXPECT_THROW(null_name.step(), botex);
  }
  sqlite_statement again(db, insert);
  EXPECT_NE(again.handle(), failed);
  again.bind(1, "a");
  EXPECT_FALSE(again.step());
  again.finish();
  EXPECT_EQ(count(), 1);
  sqlite_forget_statements(db);
}

TEST_F(sqlite_utils_test, a_statement_in_use_when_the_connection_forgets_its_statements_is_finalized_at_its_end) {
  sqlite_keep_statements(db);
  {
    sqlite_statement in_use(db, "SELECT count(*) FROM t;");
    // Forgetting must not finalize a statement under its user: the step and the column read below
    // still work, and the close is refused until the block ends.
    sqlite_forget_statements(db);
    ASSERT_TRUE(in_use.step());
    EXPECT_EQ(in_use.column_int64(0), 0);
    EXPECT_EQ(sqlite3_close(db), SQLITE_BUSY);
  }
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  db = nullptr;
}

TEST_F(sqlite_utils_test, a_statement_in_use_when_its_connection_keeps_statements_afresh_is_not_kept_by_the_new_keeping) {
  sqlite_keep_statements(db);
  {
    sqlite_statement in_use(db, "SELECT count(*) FROM t;");
    sqlite_forget_statements(db);
    sqlite_keep_statements(db);
    ASSERT_TRUE(in_use.step());
  }
  {
    sqlite_statement again(db, "SELECT count(*) FROM t;");
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.column_int64(0), 0);
  }
  // The statement of again belongs to the second keeping and would block the close if it were not
  // forgotten first.
  sqlite_forget_statements(db);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  db = nullptr;
}

// Texts of one length, texts one the start of another, and long ones that differ only at the end.
TEST_F(sqlite_utils_test, each_kept_text_gives_back_a_statement_of_its_own_text) {
  const std::string long_start = "SELECT '" + std::string(3000, 'x');
  const std::vector<std::string> texts = {
      "SELECT 1;",          "SELECT 2;",          "SELECT 12;",         "SELECT 1 ;",
      long_start + "a';",   long_start + "b';",   long_start + "ab';",
  };
  sqlite_keep_statements(db);
  // The first round prepares the texts and the second finds them kept. sqlite3_sql tells which
  // text a handle was really compiled from, so a mix-up of "SELECT 1;" and "SELECT 2;" shows at
  // once.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text.substr(0, 12) + " round " + std::to_string(round));
      sqlite_statement statement(db, text);
      EXPECT_EQ(sqlite3_sql(statement.handle()), text);
      ASSERT_TRUE(statement.step());
    }
  }
  sqlite_forget_statements(db);
}

TEST_F(sqlite_utils_test, a_failing_script_returns_the_error_text) {
  const auto result = sqlite_exec(db, "INSERT INTO t (name) VALUES ('a'); INSERT INTO nowhere VALUES (1);");
  EXPECT_FALSE(result);
  EXPECT_EQ(result.code, SQLITE_ERROR);
  EXPECT_EQ(result.error, "no such table: nowhere");
  // The script is no transaction of its own: the insert before the failing statement stays.
  EXPECT_EQ(count(), 1);
}

}  // namespace
