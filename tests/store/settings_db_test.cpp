/*
 * Runs the settings store against real SQLite files in a work directory: first opening, reopening,
 * recovery from damage, numbered backups, background writing and rollback. Values are set through
 * the store but checked by querying the file itself, so a test sees what reached the disk and not
 * what is held in memory. Sets reach the file later, through a writer, so a test closes, flushes,
 * backs up or polls before it looks. An opening that finds damage swaps the file and then throws;
 * the store is open only after a further opening.
 */
#include "base/botex.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "settings_fixture.h"
#include "sqlite_faults.h"
#include "sqlite_file.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <boost/filesystem/operations.hpp>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = boost::filesystem;

namespace {

// Binary mode keeps the bytes exactly as given and truncation drops the old content, so a test can
// plant a damaged file over a sound one.
void write_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
  out << text;
}

// The key is pasted between single quotes, so it must not contain one itself.
std::string value_in(const fs::path& file, const std::string& key) {
  return sqlite_scalar(file, "SELECT value FROM settings WHERE name = '" + key + "';");
}

class settings_db_test : public settings_file_test {
protected:
  fs::path backups_today() const { return path_work() / "backups" / utc_date_string(); }
  // Lower numbers are newer: a backup writes copy 0 after moving the older ones up.
  fs::path copy(int n) const { return path_work() / db_settings_copy_name(n); }

  // A sound settings file whose "Ref.ord" tells it apart from the others.
  void make_marked_copy(const fs::path& file, const std::string& mark) {
    // The close must come before the copying, so that the mark is in the file and not still
    // waiting for the writer. Removing the live file afterwards lets the next call start from a
    // fresh one, or the test plant its own.
    db_settings_init();
    settings_set_string("Ref.ord", mark);
    db_settings_close();
    fs::copy_file(settings_file(), file, fs::copy_options::overwrite_existing);
    fs::remove(settings_file());
  }

  // Turns the outcome of an opening into one string to compare: the text carried by the exception,
  // or "opened" when nothing was thrown.
  std::string restart_message_of_init() {
    try {
      db_settings_init();
    } catch (const botex& e) {
      // A non-fatal check, so the message is still returned and compared when the code differs.
      EXPECT_EQ(botex_code(e), BE_GENERIC);
      return botex_info_of(e)["info"].asString();
    }
    return "opened";
  }
};

// One model with its total of settings rows, some rows to compare by value, and keys that belong
// to other models and must be missing.
struct model_rows_case {
  const char* model;
  long long rows;
  std::vector<std::pair<std::string, std::string>> samples;
  std::vector<std::string> absent;
};

TEST_F(settings_db_test, a_fresh_file_holds_the_schema_and_the_default_rows_of_the_model) {
  // The totals are socket rows plus 34 fixed rows, for instance 200 + 34 = 234 for tx50a. A sample
  // follows from its site's origin: C1 starts at 166 72 and S8 steps x down by 10, so socket 3
  // lies at 166 - 2 * 10 = 146.
  const model_rows_case cases[] = {
      {"tx50a", 234, {{"C1_S8_S3.ord&*", "146 72 0"}, {"D2_V2_V2.ord&*", "46 276 0"}, {"Ref.ord", "525 233 0"}},
       {"A1_M1_M1.ord&*", "E1_S1_S1.ord&*"}},
      {"tx20",
       134,
       {{"A2_H2_H2.ord&*", "190 252 0"},
        {"B1_V4_V4.ord&*", "46 108 0"},
        {"Ref.ord", "91.016 263.529 0.000"},
        {"Nozzle4_offset.ord", "-41.664 -1.248 8.000"},
        {"Tray_LowerRightCell.ord&*", "263 280 0"}},
       {"C1_S8_S1.ord&*", "A1_M8_M1.ord&*"}},
      {"tx50ex",
       94,
       {{"B2_M4_M4.ord&*", "160 276 0"}, {"B2_M1_M1.ord&*", "190 240 0"}, {"Ref.ord", "91.016 263.529 0.000"}},
       {"A1_S1_S1.ord&*", "C1_M1_M1.ord&*"}},
      {"tx50x",
       124,
       {{"C2_M8_M8.ord&*", "100 276 0"}, {"Ref.ord", "525 233 0"}, {"Tray_UpperLeftCell.ord&*", "600 50 0"}},
       {"A1_S8_S1.ord&*", "D1_M1_M1.ord&*"}},
      {"tx50e", 134, {{"Nozzle1.ord", "132.584 264.729 0.000"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    select_model(c.model);
    db_settings_init();
    EXPECT_EQ(rows_in("settings"), c.rows);
    // Default rows enter a fresh file without journal rows; these come with the second opening.
    EXPECT_EQ(rows_in("history"), 0);
    EXPECT_EQ(rows_in("property"), 0);
    for (const auto& [key, value] : c.samples) EXPECT_EQ(value_in(settings_file(), key), value) << key;
    for (const auto& key : c.absent) EXPECT_EQ(rows_in("settings", "name = '" + key + "'"), 0) << key;
    // Ends this model's session before the next pass selects another model and opens again.
    db_settings_close();
  }
}

TEST_F(settings_db_test, the_tables_have_the_columns_of_the_schema) {
  open_settings();
  const sqlite_rows expected_settings = {{"name", "TEXT", "1", "NULL"},
                                         {"value", "TEXT", "0", "NULL"},
                                         {"ts", "DATETIME", "0", "datetime('now')"}};
  const sqlite_rows expected_history = {
      {"name", "TEXT", "1", "NULL"}, {"value", "TEXT", "1", "NULL"}, {"ts", "DATETIME", "1", "NULL"}};
  // The quotes make notnull a column name; bare, it is an SQL operator. A 1 in that column marks a
  // NOT NULL constraint.
  const std::string columns = "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info";
  EXPECT_EQ(sqlite_query(settings_file(), columns + "('settings');"), expected_settings);
  EXPECT_EQ(sqlite_query(settings_file(), columns + "('property');"), expected_settings);
  EXPECT_EQ(sqlite_query(settings_file(), columns + "('history');"), expected_history);
  EXPECT_EQ(sqlite_scalar(settings_file(), "SELECT count(*) FROM pragma_index_list('settings');"), "1");
}

TEST_F(settings_db_test, the_socket_rows_follow_the_layouts) {
  std::vector<std::string> c1_s8;
  for (const auto& row : socket_default_rows(22)) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (row.key.rfind("C1_S8_", 0) == 0) c1_s8.push_back(row.key + "=" + row.value);
  }
  // S8 is a grid of four columns: x falls by 10 along a row, and socket 5 returns to x 166 one row
  // further, at y 72 + 18 = 90.
  const std::vector<std::string> expected = {
      "C1_S8_S1.ord&*=166 72 0", "C1_S8_S2.ord&*=156 72 0", "C1_S8_S3.ord&*=146 72 0", "C1_S8_S4.ord&*=136 72 0",
      "C1_S8_S5.ord&*=166 90 0", "C1_S8_S6.ord&*=156 90 0", "C1_S8_S7.ord&*=146 90 0", "C1_S8_S8.ord&*=136 90 0"};
  EXPECT_EQ(c1_s8, expected);
  // Eight sites with 25 sockets each, summed over the layouts: 8 + 4 + 1 + 4 + 4 + 2 + 2.
  EXPECT_EQ(socket_default_rows(30).size(), 200u);
  // Rows run layout by layout and, within a layout, site by site, so S8 at A1 comes first and V2
  // at B2 last.
  EXPECT_EQ(socket_default_rows(8).front().key, "A1_S8_S1.ord&*");
  EXPECT_EQ(socket_default_rows(8).back().key, "B2_V2_V2.ord&*");
  EXPECT_TRUE(socket_default_rows(0).empty());
}

TEST_F(settings_db_test, reopening_keeps_taught_rows_and_resets_the_all_label_socket_rows) {
  open_settings();
  settings_set_string("Ref.ord", "1.000 2.000 3.000");
  // This key ends in the all-labels mark and goes back to its default on reopening; the same
  // socket with the label S2 keeps its taught value.
  settings_set_string("A1_S8_S1.ord&*", "9.000 9.000 0.000");
  settings_set_string("A1_S8_S1.ord&S2", "9.000 9.000 0.000");
  db_settings_close();
  db_settings_init();
  EXPECT_EQ(value_in(settings_file(), "Ref.ord"), "1.000 2.000 3.000");
  EXPECT_EQ(value_in(settings_file(), "A1_S8_S1.ord&*"), "406 72 0");
  EXPECT_EQ(value_in(settings_file(), "A1_S8_S1.ord&S2"), "9.000 9.000 0.000");
  // The 234 default rows plus the one added for label S2; resetting a row replaces it and adds
  // none.
  EXPECT_EQ(rows_in("settings"), 235);
  // The second opening gives every current row without a journal row one.
  EXPECT_EQ(rows_in("settings", "name NOT IN (SELECT name FROM history)"), 0);
}

TEST_F(settings_db_test, a_damaged_file_is_moved_to_backups_and_the_newest_copy_takes_its_place) {
  select_model("tx50a");
  make_marked_copy(copy(0), "copy 0");
  make_marked_copy(copy(2), "copy 2");
  write_file(settings_file(), std::string(4096, 'x'));

  // The opening restores the copy but still throws, leaving no connection behind, so the caller
  // has to open again.
  EXPECT_EQ(restart_message_of_init(), "DB/Session is restored.\nPlease restart this application.");
  EXPECT_EQ(settings_db(), nullptr);
  EXPECT_EQ(read_file(backups_today() / db_settings_file_name()), std::string(4096, 'x'));
  // The restored copy is used up, moved into the place of the live file, while copy 2 stays for a
  // later need.
  EXPECT_FALSE(fs::exists(copy(0)));
  EXPECT_TRUE(fs::exists(copy(2)));
  EXPECT_EQ(restart_message_of_init(), "opened");
  EXPECT_EQ(value_in(settings_file(), "Ref.ord"), "copy 0");
}

TEST_F(settings_db_test, a_second_damaged_file_of_the_day_keeps_the_first_one) {
  select_model("tx50a");
  write_file(settings_file(), "first damaged file");
  // With no numbered copy to fall back on, the message differs and the next opening builds the
  // default rows.
  EXPECT_EQ(restart_message_of_init(), "DB/Session is Not restored. Using default.\nPlease restart this application.");
  write_file(settings_file(), "second damaged file");
  EXPECT_EQ(restart_message_of_init(), "DB/Session is Not restored. Using default.\nPlease restart this application.");
  EXPECT_EQ(read_file(backups_today() / db_settings_file_name()), "first damaged file");
  // A name already taken in the day's directory gets a numbered suffix, so earlier evidence is not
  // overwritten.
  EXPECT_EQ(read_file(backups_today() / (db_settings_file_name() + ".1")), "second damaged file");
  EXPECT_EQ(restart_message_of_init(), "opened");
  EXPECT_EQ(rows_in("settings"), 234);
}

TEST_F(settings_db_test, the_lowest_existing_copy_is_restored) {
  select_model("tx50a");
  make_marked_copy(copy(3), "copy 3");
  // Just the 15 letters of SQLite's header, without its closing zero byte or anything after it: a
  // file that starts right but is cut short.
  write_file(settings_file(), "SQLite format 3");
  EXPECT_EQ(restart_message_of_init(), "DB/Session is restored.\nPlease restart this application.");
  EXPECT_FALSE(fs::exists(copy(3)));
  // Read without another opening: the copy is already in place when the exception is thrown.
  EXPECT_EQ(value_in(settings_file(), "Ref.ord"), "copy 3");
}

TEST_F(settings_db_test, damaged_pages_of_a_readable_file_count_as_damage) {
  select_model("tx50a");
  db_settings_init();
  // The values alone come to 2000 * 100 = 200,000 bytes, enough pages to damage some far from the
  // header.
  for (int i = 0; i < 2000; ++i) settings_set_string(fmt::format("filler.{}", i), std::string(100, 'f'));
  db_settings_close();
  // Overwrite the middle of the file, far from the header page, so SQLite still opens it.
  std::string bytes = read_file(settings_file());
  // Guarantees that the 8192 bytes overwritten from the middle on lie inside the file; the loop
  // below does not check its index against the size.
  ASSERT_GT(bytes.size(), 64u * 1024u);
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 8192; ++i) bytes[i] = static_cast<char>(i * 7);
  write_file(settings_file(), bytes);
  EXPECT_EQ(restart_message_of_init(), "DB/Session is Not restored. Using default.\nPlease restart this application.");
  EXPECT_TRUE(fs::exists(backups_today() / db_settings_file_name()));
}

TEST_F(settings_db_test, backups_rotate_the_numbered_copies) {
  open_settings();
  EXPECT_TRUE(db_settings_backup());
  EXPECT_TRUE(fs::exists(copy(0)));
  EXPECT_FALSE(fs::exists(copy(1)));
  // Seven backups in all: the first has no "backup" row, the next six hold 1 to 6.
  for (int i = 1; i < 7; ++i) {
    settings_set_int64("backup", i);
    EXPECT_TRUE(db_settings_backup());
  }
  for (int n = 0; n <= 5; ++n) {
    // Each later backup pushes a copy up by one, so copy 0 holds 6, copy 2 holds 4 and copy 5
    // holds 1.
    EXPECT_EQ(sqlite_scalar(copy(n), "SELECT value FROM settings WHERE name = 'backup';"), std::to_string(6 - n));
  }
  // The first backup has dropped off the end: six copies, 0 to 5, are kept.
  EXPECT_FALSE(fs::exists(path_work() / db_settings_copy_name(6)));
}

TEST_F(settings_db_test, a_backup_moves_only_the_copies_that_exist) {
  open_settings();
  // Plain text is enough here, since the copies are only moved. Gaps are not closed: 1 goes to 2
  // and 3 to 4.
  write_file(copy(1), "one");
  write_file(copy(3), "three");
  EXPECT_TRUE(db_settings_backup());
  EXPECT_EQ(read_file(copy(2)), "one");
  EXPECT_EQ(read_file(copy(4)), "three");
  EXPECT_FALSE(fs::exists(copy(1)));
  EXPECT_FALSE(fs::exists(copy(3)));
  EXPECT_EQ(sqlite_scalar(copy(0), "SELECT count(*) FROM settings;"), "234");
}

TEST_F(settings_db_test, a_backup_holds_every_set_made_before_it) {
  open_settings();
  for (int i = 0; i < 500; ++i) settings_set_int64("burst", i);
  EXPECT_TRUE(db_settings_backup());
  // The backup has to write out the waiting sets before it copies. The last value wins in
  // settings, while the journal keeps a row for each of the 500 sets.
  EXPECT_EQ(sqlite_scalar(copy(0), "SELECT value FROM settings WHERE name = 'burst';"), "499");
  EXPECT_EQ(sqlite_scalar(copy(0), "SELECT count(*) FROM history WHERE name = 'burst';"), "500");
}

// Sets made while a sole user keeps the writer find no drain on its way: the one that lets go must
// start it, and the writer then drains them on its own, in the order set.
TEST_F(settings_db_test, sets_made_while_the_writer_is_held_reach_the_file_on_their_own_after_it) {
  open_settings();
  settings_set_int64("held", 0);  // cached: the sets below need no read of the file
  {
    settings_db_exclusive sole_use;
    for (int i = 1; i <= 3; ++i) settings_set_int64("held", i);
    // Leaves the writer time to run into the held lock before it is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Polls instead of flushing, because a flush would write the sets itself and hide a writer that
  // never started.
  EXPECT_TRUE(holds_within([&] { return value_in(settings_file(), "held") == "3"; }, std::chrono::seconds(10)));
  EXPECT_EQ(sqlite_scalar(settings_file(), "SELECT group_concat(value, ' ') FROM (SELECT value FROM history WHERE "
                                           "name = 'held' ORDER BY rowid);"),
            "0 1 2 3");
}

TEST_F(settings_db_test, backups_succeed_while_other_threads_read_and_write) {
  open_settings();
  std::atomic<bool> done{false};
  std::thread user([&] {
    for (int i = 0; i < 5000 && !done; ++i) {
      // The 300 keys come round again and again, so the thread updates existing rows as well as
      // adding new ones.
      settings_set_int64(fmt::format("busy.{}", i % 300), i);
      settings_get_string(fmt::format("read.{}", i), "");
    }
  });
  // The checks must not be fatal: leaving the test with the thread still joinable would end the
  // whole process.
  for (int backup = 0; backup < 5; ++backup) EXPECT_TRUE(db_settings_backup());
  done = true;
  // The thread uses done by reference, so it has to finish before that variable goes out of scope.
  user.join();
}

// The drains keep their statements from one to the next; each of these changes the connection or
// the file under them, and the next drain must write into the file that is open then.
TEST_F(settings_db_test, a_drain_after_a_backup_a_rollback_or_another_opening_writes_into_the_open_file) {
  open_settings();
  const fs::path other = path_work() / "other.db";
  const struct {
    const char* name;
    std::function<fs::path()> change;  // returns the file the next drain must reach
  } changes[] = {
      {"a backup, with its VACUUM",
       [&] {
         EXPECT_TRUE(db_settings_backup());
         return settings_file();
       }},
      {"a rollback",
       [&] {
         settings_rollback(0);
         return settings_file();
       }},
      {"the close and the opening of another file",
       [&] {
         db_settings_close();
         db_settings_open(other);
         return other;
       }},
      {"an opening that finds the file damaged and puts its newest copy in place",
       [&] {
         // Makes the copy that the opening below restores; without one it would fall back to
         // defaults and report another message.
         EXPECT_TRUE(db_settings_backup());
         db_settings_close();
         write_file(settings_file(), std::string(8192, 'x'));
         EXPECT_EQ(restart_message_of_init(), "DB/Session is restored.\nPlease restart this application.");
         db_settings_init();
         return settings_file();
       }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // A key of its own for each change, so a value left by an earlier case cannot satisfy the
    // checks.
    const std::string key = std::string("drained around ") + change.name;
    settings_set_string(key, "before");
    // Forces a drain before the change, so that the writer already has statements in use when the
    // connection or file changes.
    ASSERT_EQ(settings_db_flush().unwritten, 0u);
    const fs::path file = change.change();
    settings_set_string(key, "after");
    settings_set_int64(key + " too", 7);
    ASSERT_EQ(settings_db_flush().unwritten, 0u);
    EXPECT_EQ(value_in(file, key), "after");
    EXPECT_EQ(value_in(file, key + " too"), "7");
    EXPECT_EQ(sqlite_scalar(file, "SELECT value FROM history WHERE name = '" + key + "' ORDER BY rowid DESC LIMIT 1;"),
              "after");
    // Goes back to the regular settings file, which the next case expects to be open.
    if (file == other) {
      db_settings_close();
      db_settings_init();
    }
  }
}

TEST_F(settings_db_test, a_failed_backup_reports_false_and_raises_nothing) {
  select_model("tx50a");
  // Nothing has been opened yet, which is what makes the backup fail.
  EXPECT_FALSE(db_settings_backup());
  EXPECT_FALSE(fs::exists(copy(0)));
}

TEST_F(settings_db_test, closing_without_opening_or_twice_does_nothing) {
  select_model("tx50a");
  db_settings_close();
  db_settings_init();
  db_settings_close();
  db_settings_close();
  EXPECT_EQ(settings_db(), nullptr);
}

TEST_F(settings_db_test, the_rollback_restores_older_journal_rows) {
  open_settings();
  settings_set_string("old", "ten minutes ago");
  settings_set_string("new", "just now");
  // The rows must be in the file before the UPDATE below can give them an older time.
  settings_db_flush();
  // Both tables are aged by 600 seconds, which puts "old" well outside the 60 seconds rolled back
  // later, while "new" stays inside.
  ASSERT_EQ(sqlite_exec(settings_db(), "UPDATE history SET ts = datetime('now', '-600 seconds') WHERE name = 'old';"
                                       "UPDATE settings SET ts = datetime('now', '-600 seconds') WHERE name = 'old';")
                .code,
            SQLITE_OK);
  settings_set_string("old", "changed now");
  settings_db_flush();
  {
    // The rollback is called directly on the database here, so the test itself keeps the writer
    // out meanwhile.
    settings_db_exclusive sole_use;
    EXPECT_EQ(db_settings_rollback(60), SQLITE_OK);
  }
  // The change made just now is undone from the aged journal row. "new" has no row older than 60
  // seconds, so it disappears from both tables.
  EXPECT_EQ(value_in(settings_file(), "old"), "ten minutes ago");
  EXPECT_EQ(rows_in("settings", "name = 'new'"), 0);
  EXPECT_EQ(rows_in("history", "name = 'new'"), 0);
}

}  // namespace
