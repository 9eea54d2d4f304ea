// The current job, project and session on a real sessions8.db and settings file: opening at
// start-up, creating from JSON and its refusals, counting, writing back, and the JSON answers.
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "log_capture.h"
#include "records_fixture.h"
#include "sqlite_faults.h"
#include "sqlite_file.h"
#include "store/db_s.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Follows the current job, project and session through creation, counting, syncing and reopening.
// The current record lives in memory: counting changes that copy, a sync writes it to its row, and
// a setting with the rowid tells an open call which row to take up again. Many tests therefore
// compare the three places, memory, row and setting, above all after a refusal or a failed write,
// where they must still agree on the earlier record. The fixture also counts the job change
// signal, so a test can show what was announced and what was not.
class current_record_test : public records_test {
protected:
  void SetUp() override {
    records_test::SetUp();
    m_counting = sig_job_changed.connect([this] { ++job_changes; });
  }
  void TearDown() override {
    // The slot writes to a member of this fixture, so it has to be off the signal before the
    // fixture goes away, or a job change in a later test would write to a destroyed object.
    m_counting.disconnect();
    records_test::TearDown();
  }

  static std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }
  // Keeps a missing record as an empty optional, so that a comparison with an expected rowid fails
  // in the normal way instead of reading through nothing.
  template <class INFO>
  static std::optional<std::int64_t> rowid_of(const std::optional<INFO>& record) {
    if (!record) return std::nullopt;
    return record->rowid;
  }

  int job_changes = 0;

private:
  // A plain connection does not disconnect itself when it is destroyed, so TearDown has to do it.
  boost::signals2::connection m_counting;
};

TEST_F(current_record_test, a_new_job_is_stored_remembered_announced_and_stamped_now) {
  // The clock is read on both sides of the create, so the stamps can be checked against a range
  // and a second that ticks over in between does no harm.
  const std::int64_t before = now();
  const std::int64_t rowid = job_new(json(R"({"name":"J1","info":{},"qty":500})"));
  const std::int64_t after = now();

  // A bare number as quantity is stored in its full form, with ctrl 0 beside it, which the record
  // in memory reads as qty_ctrl_pass.
  EXPECT_EQ(rows("SELECT rowid, name, info, qty, counter, pass, fail, used FROM job9;"),
            std::vector<std::string>{std::to_string(rowid) + "|J1|{}|{\"ctrl\":0,\"qty\":500}|null|0|0|0"});
  EXPECT_EQ(settings_get_int64("last_job_id", -1), rowid);
  EXPECT_EQ(job_changes, 1);
  const auto job = this_job_info();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->rowid, rowid);
  EXPECT_EQ(job->qty, (quantity{500, qty_ctrl_pass}));
  for (const std::int64_t stamp : {job->start_at, job->stop_at}) {
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
  }
}

TEST_F(current_record_test, a_new_record_of_a_known_name_updates_its_row) {
  const std::int64_t rowid = job_new(json(R"({"name":"J1","info":{"a":1},"qty":500})"));
  // The info here is no object. For a known name that is no refusal: the stored info stays, while
  // the quantity and the pass count are taken over.
  EXPECT_EQ(job_new(json(R"({"name":"J1","info":"not an object","qty":{"qty":20,"ctrl":1},"pass":3})")), rowid);
  EXPECT_EQ(rows("SELECT name, info, qty, pass FROM job9;"),
            std::vector<std::string>{"J1|{\"a\":1}|{\"ctrl\":1,\"qty\":20}|3"});
  EXPECT_EQ(this_job_info()->pass, 3);
  // Taking up a known name makes the job current again and is announced like a new one.
  EXPECT_EQ(job_changes, 2);
}

// The name is looked at first, then the info, then the quantity, and the refusal names the first
// that fails. A value of the wrong type counts as missing. The quantity must be a whole number of
// 32 bits: 2147483648 is one above the largest and is refused, as are 500.5 and numbers written as
// text, also inside the object form.
TEST_F(current_record_test, a_refused_record_leaves_the_current_one_as_it_was) {
  const std::int64_t rowid = job_new(json(R"({"name":"J1","info":{},"qty":500})"));
  const struct {
    const char* js;
    const char* refusal;
  } cases[] = {
      {R"({"info":{},"qty":1})", "1 Need name to create job!"},
      {R"({"name":7,"info":{},"qty":1})", "1 Need name to create job!"},
      {R"(["J2"])", "1 Need name to create job!"},
      {R"({"name":"J2","qty":1})", "1 Need info to create job!"},
      {R"({"name":"J2","info":{}})", "1 Need quantity to create job!"},
      {R"({"name":"J2","info":{},"qty":"500"})", "1 Need quantity to create job!"},
      {R"({"name":"J2","info":{},"qty":2147483648})", "1 Need quantity to create job!"},
      {R"({"name":"J2","info":{},"qty":500.5})", "1 Need quantity to create job!"},
      {R"({"name":"J2","info":{},"qty":null})", "1 Need quantity to create job!"},
      {R"({"name":"J2","info":{},"qty":{"qty":5000000000}})", "1 Need quantity to create job!"},
      {R"({"name":"J2","info":{},"qty":{"qty":"5"}})", "1 Need quantity to create job!"},
      {R"({"name":"J2","info":{},"qty":{"qty":5,"ctrl":[]}})", "1 Need quantity to create job!"},
  };
  // The current job is looked at after each case, so a refusal that had already dropped or
  // replaced it shows at the case that did it.
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of([&] { job_new(json(c.js)); }), c.refusal) << c.js;
    ASSERT_TRUE(this_job_info()) << c.js;
    EXPECT_EQ(this_job_info()->rowid, rowid) << c.js;
  }
  EXPECT_EQ(count_rows("job9"), 1);
  EXPECT_EQ(job_changes, 1);
}

// The object has a name but no info, so each kind passes its first check and stops at the second,
// where the text names the kind.
TEST_F(current_record_test, each_kind_refuses_in_its_own_words) {
  const struct {
    std::function<std::int64_t(const Json::Value&)> create;
    const char* refusal;
  } kinds[] = {{job_new, "1 Need info to create job!"},
               {project_new, "1 Need info to create project!"},
               {session_new, "1 Need info to create session!"}};
  for (const auto& kind : kinds) EXPECT_EQ(refusal_of([&] { kind.create(json(R"({"name":"X"})")); }), kind.refusal);
}

TEST_F(current_record_test, an_id_in_the_object_moves_nothing) {
  const std::int64_t j1 = job_new(json(R"({"name":"J1","info":{},"qty":1})"));
  const std::int64_t j2 = job_new(json(R"({"name":"J2","info":{},"qty":1})"));
  Json::Value js = json(R"({"name":"J1","info":{},"qty":1,"pass":9})");
  // The object now names J1 but carries the rowid of J2. The name decides which row is updated, so
  // J1 gets the 9 passes and J2 keeps 0.
  js["id"] = Json::Int64(j2);
  EXPECT_EQ(job_new(js), j1);
  EXPECT_EQ(rows("SELECT name, pass FROM job9 ORDER BY rowid;"), (std::vector<std::string>{"J1|9", "J2|0"}));
  EXPECT_EQ(this_job_info()->rowid, j1);

  // An unknown name with the rowid of J2 must make a row of its own and not rename or overwrite
  // J2.
  js["name"] = "J3";
  const std::int64_t j3 = job_new(js);
  EXPECT_NE(j3, j2);
  EXPECT_EQ(*job_rowid_by_name("J3"), j3);
}

TEST_F(current_record_test, a_failed_write_leaves_the_current_record_as_it_was_and_no_trace) {
  const std::int64_t j1 = job_new(json(R"({"name":"J1","info":{},"qty":1})"));
  // The triggers make SQLite itself fail the write, after the checks of the object have passed. J2
  // runs into the insert trigger and J1, whose name is known, into the update trigger. 19 is
  // SQLite's constraint error and 1811 its extended form for a trigger.
  exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON job9 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON job9 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const struct {
    const char* js;
    const char* failure;
  } cases[] = {
      {R"({"name":"J2","info":{},"qty":1})", "2 refused [19]/[1811]"},
      {R"({"name":"J1","info":{},"qty":1,"pass":5})", "2 refused [19]/[1811]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of([&] { job_new(json(c.js)); }), c.failure) << c.js;
    ASSERT_TRUE(this_job_info()) << c.js;
    EXPECT_EQ(this_job_info()->rowid, j1) << c.js;
  }
  // With the insert trigger gone, J3 can fail only for its own reason, a start time that cannot be
  // read.
  exec("DROP TRIGGER refuse_insert;");
  EXPECT_EQ(standard_error_of([] { job_new(json(R"({"name":"J3","info":{},"qty":1,"start_at":"soon"})")); }),
            "could not convert calendar time to UTC time");
  ASSERT_TRUE(this_job_info());
  EXPECT_EQ(this_job_info()->rowid, j1);

  // Neither J2 nor J3 may have a row, and J1 must still show 0 passes instead of the 5 it was
  // refused.
  EXPECT_EQ(rows("SELECT name, pass FROM job9;"), std::vector<std::string>{"J1|0"});
  EXPECT_EQ(settings_get_int64("last_job_id", -1), j1);
  EXPECT_EQ(job_changes, 1);
}

// 1709647629 is 2024-03-05 14:07:09 in UTC, the start given in the object, and the stop lies 3600
// seconds later. The project and the session keep these times, while the job replaces both with
// the clock's time, which is later.
TEST_F(current_record_test, only_a_new_job_takes_its_creation_as_start_and_stop) {
  const char* const js = R"({"name":"N","info":{},"qty":1,"start_at":"2024-03-05 14:07:09","stop_at":"2024-03-05 15:07:09"})";
  job_new(json(js));
  project_new(json(js));
  session_new(json(js));
  EXPECT_GT(this_job_info()->start_at, 1709647629);
  EXPECT_GT(this_job_info()->stop_at, 1709647629 + 3600);
  EXPECT_EQ(this_project_info()->start_at, 1709647629);
  EXPECT_EQ(this_session_info()->stop_at, 1709647629 + 3600);
  EXPECT_EQ(rows("SELECT start_at FROM job9;"), std::vector<std::string>{"2024-03-05 14:07:09"})
      << "the row keeps the inserted stamps until the next sync";
}

// The second create finds the name and updates its row, but the job and project ids stay 4 and 7
// as first inserted, so a run that joins the session cannot move it to another job.
TEST_F(current_record_test, a_session_remembers_its_job_and_project_from_its_insert) {
  const char* const first = R"({"name":"2024-03-05 14:07:09","info":{},"qty":{"qty":0,"ctrl":0},"jid":4,"pid":7})";
  const char* const second = R"({"name":"2024-03-05 14:07:09","info":{},"qty":{"qty":0,"ctrl":0},"jid":9,"pid":9})";
  const std::int64_t rowid = session_new(json(first));
  EXPECT_EQ(session_new(json(second)), rowid) << "two runs in one second share their session";
  EXPECT_EQ(rows("SELECT jid, pid FROM session9;"), std::vector<std::string>{"4|7"});
  EXPECT_EQ(settings_get_int64("last_session_id", -1), rowid);
}

// A crash right after the answer must not lose the record: its rowid is in the file, as another
// program reads it, when the create returns; a file that cannot take it fails the create, which
// leaves the current record as it was, in memory, in the setting and, once the file can be written
// again, in the file, so that a restart opens it again.
TEST_F(current_record_test, a_new_record_is_remembered_in_the_settings_file_when_its_create_returns) {
  const std::string in_the_file = "SELECT value FROM settings WHERE name = ";
  const struct {
    const char* kind;
    const char* setting;
    std::function<std::int64_t(const Json::Value&)> create;
    std::function<std::optional<std::int64_t>()> current;
    std::function<std::optional<std::int64_t>()> open;
  } kinds[] = {
      {"job", "last_job_id", job_new, [] { return rowid_of(this_job_info()); }, job_open},
      {"project", "last_project_id", project_new, [] { return rowid_of(this_project_info()); }, project_open},
      {"session", "last_session_id", session_new, [] { return rowid_of(this_session_info()); }, session_open},
  };
  // The store waits 5 s for a file another connection writes; the test makes it give up sooner.
  sqlite3_busy_timeout(settings_db(), 100);
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.kind);
    const std::string setting_in_the_file = in_the_file + "'" + kind.setting + "';";
    const std::int64_t kept = kind.create(json(R"({"name":"R1","info":{},"qty":1})"));
    // Reads the file from outside the store, so a value that the store holds only in memory would
    // not pass.
    EXPECT_EQ(sqlite_scalar(settings_file(), setting_in_the_file), std::to_string(kept));

    // Holds the write lock of the settings file from another connection, so that the store's own
    // write cannot get through while the lock lives.
    auto lock = std::make_unique<write_lock_holder>(settings_file());
    ASSERT_TRUE(lock->holds());
    EXPECT_THAT(refusal_of([&] { kind.create(json(R"({"name":"R2","info":{},"qty":1})")); }),
                ::testing::MatchesRegex(fmt::format("2 The {} \"R2\" is not remembered in the settings file: "
                                                    ".*locked.*",
                                                    kind.kind)));
    // The failed create must not have made R2 current, nor have left its rowid in the setting that
    // the store answers from.
    EXPECT_EQ(kind.current(), kept);
    EXPECT_EQ(settings_get_int64(kind.setting, -1), kept);
    EXPECT_EQ(lock->query(setting_in_the_file), sqlite_rows{{std::to_string(kept)}});
    // Gives up the lock, so that the flush can write what is still waiting. Nothing may stay
    // unwritten, and the file must name R1 and not R2.
    lock.reset();
    ASSERT_EQ(settings_db_flush().unwritten, 0u);
    EXPECT_EQ(sqlite_scalar(settings_file(), setting_in_the_file), std::to_string(kept));
    // Opening goes by the remembered rowid, as after a restart, and must come back to R1.
    EXPECT_EQ(kind.open(), kept);
  }
}

// Row 4 has broken JSON as its info and row 5 a text where the quantity belongs. Neither these nor
// a rowid without a row may raise an error out of the open. They give an empty answer and no
// current job, and only row 3 opens.
TEST_F(current_record_test, opening_leaves_no_current_record_for_a_row_it_cannot_have) {
  exec("INSERT INTO job9 (rowid, name, info) VALUES (3, 'J3', '{}');");
  exec("INSERT INTO job9 (rowid, name, info) VALUES (4, 'bad json', '{');");
  exec("INSERT INTO job9 (rowid, name, info, qty) VALUES (5, 'bad qty', '{}', '\"x\"');");
  const struct {
    std::optional<std::int64_t> setting;  // nothing: never stored
    std::optional<std::int64_t> opened;
  } cases[] = {{std::nullopt, std::nullopt}, {-1, std::nullopt}, {9, std::nullopt},
               {4, std::nullopt},            {5, std::nullopt},  {3, 3}};
  // The case without a setting has to come first, since a setting stored by a later case is not
  // taken away again. The -2 merely marks that case in a failure message.
  for (const auto& c : cases) {
    if (c.setting) settings_set_int64("last_job_id", *c.setting);
    EXPECT_EQ(job_open(), c.opened) << (c.setting ? *c.setting : -2);
    EXPECT_EQ(this_job_info().has_value(), c.opened.has_value()) << (c.setting ? *c.setting : -2);
  }
  // Opening is silent: even the case that succeeds does not fire the change signal.
  EXPECT_EQ(job_changes, 0);
}

TEST_F(current_record_test, opening_a_row_it_cannot_read_says_so_and_the_start_goes_on) {
  const log_capture log;
  exec("INSERT INTO session9 (rowid, name, info) VALUES (2, 'S', '{\"open\":');");
  settings_set_int64("last_session_id", 2);
  session_new(json(R"({"name":"earlier","info":{},"qty":0})"));
  // The create just before moved the setting to its own row, so it is pointed back at the broken
  // row 2. The session named earlier is still current here, and the failed open must clear it and
  // not leave it in place.
  settings_set_int64("last_session_id", 2);
  EXPECT_EQ(session_open(), std::nullopt);
  EXPECT_FALSE(this_session_info());
  EXPECT_NE(log.text().find("The session of row 2 is not opened: bad json: "), std::string::npos) << log.text();
  // With the row gone, the setting points at nothing, which ends in the same empty answer. No
  // project was remembered at all, and opening one is no error either.
  exec("DELETE FROM session9 WHERE rowid = 2;");
  EXPECT_EQ(session_open(), std::nullopt);
  EXPECT_EQ(project_open(), std::nullopt);
}

TEST_F(current_record_test, counting_changes_only_the_record_in_memory_until_its_sync) {
  // Counting, starting and syncing without a current job must do nothing, so callers need not
  // check for one first.
  job_pass_incr();
  job_start();
  job_sync();
  job_device_socket_code("S1", "Socket2", 3);
  EXPECT_FALSE(this_job_info()) << "without a current job nothing happens";

  job_new(json(R"({"name":"J1","info":{},"qty":500})"));
  job_pass_incr();
  job_pass_incr();
  job_fail_incr();
  // The seconds may also go down: 10 and then -5 leave 5.
  job_used_incr(10);
  job_used_incr(-5);
  job_device_socket_code("S1", "Socket2", 3);
  job_device_socket_code("S1", "Socket2", 3);
  job_device_socket_code("S1", "Socket1", -1);
  // The row still shows the values from its insert, because none of the calls above writes to the
  // table.
  EXPECT_EQ(rows("SELECT pass, fail, used, counter FROM job9;"), std::vector<std::string>{"0|0|0|null"});
  const auto job = *this_job_info();
  EXPECT_EQ(job.pass, 2);
  EXPECT_EQ(job.fail, 1);
  EXPECT_EQ(job.used, 5);
  EXPECT_EQ(job.counter, json(R"({"S1":{"Socket1":{"-1":1},"Socket2":{"3":2}},"any":{"-1":1,"3":2}})"));

  // Spoils the start in the row, so the sync has to write it to pass. The expected text takes the
  // start from the copy made before the stop, and the stop from the record as it is after it.
  exec("UPDATE job9 SET start_at = '2000-01-01 00:00:00';");
  job_stop();
  job_sync();
  EXPECT_EQ(rows("SELECT pass, fail, used, counter, start_at, stop_at FROM job9;"),
            std::vector<std::string>{"2|1|5|{\"S1\":{\"Socket1\":{\"-1\":1},\"Socket2\":{\"3\":2}},\"any\":{\"-1\":1,"
                                     "\"3\":2}}|" +
                                     utc_time_string(job.start_at) + "|" + utc_time_string(this_job_info()->stop_at)});
  // Resetting lets go of the current job but keeps its row.
  job_reset();
  EXPECT_FALSE(this_job_info());
  EXPECT_EQ(count_rows("job9"), 1);
}

TEST_F(current_record_test, a_sync_writes_the_row_only_when_the_record_changed_since_the_last_committed_one) {
  job_new(json(R"({"name":"J1","info":{},"qty":500})"));
  job_pass_incr();
  job_sync();
  const char* const select = "SELECT pass, used FROM job9;";
  EXPECT_EQ(rows(select), std::vector<std::string>{"1|0"});

  // A row a sync would write unchanged is left as it is (here: changed behind the job's back).
  exec("UPDATE job9 SET used = 99;");
  // The record equals what was last synced, so the sync leaves the row alone and the planted 99
  // stays. An update would have set it to 0.
  job_sync();
  EXPECT_EQ(rows(select), std::vector<std::string>{"1|99"});

  // A sync rolled back stored nothing: the next one writes.
  job_pass_incr();
  {
    sqlite_transaction rolled_back(db_s_handle());
    // The block ends without a commit, which undoes this sync. The job must not take its second
    // pass as stored, or the next sync would skip it.
    job_sync();
  }
  EXPECT_EQ(rows(select), std::vector<std::string>{"1|99"});
  job_sync();
  EXPECT_EQ(rows(select), std::vector<std::string>{"2|0"});

  // A record made current again, by opening or by a new one of the same name, is written whole.
  exec("UPDATE job9 SET used = 99;");
  // Opening takes used 99 from the row. Pass is then changed behind the job, and the sync puts
  // back the 2 it holds, because an opened record does not count as synced yet.
  job_open();
  exec("UPDATE job9 SET pass = 5;");
  job_sync();
  EXPECT_EQ(rows(select), std::vector<std::string>{"2|99"});
  // Creating the known name again keeps the counts 2 and 99, as the object names neither. The next
  // sync must write once more, which overwrites the planted 7.
  job_new(json(R"({"name":"J1","info":{},"qty":500})"));
  exec("UPDATE job9 SET pass = 7;");
  job_sync();
  EXPECT_EQ(rows(select), std::vector<std::string>{"2|99"});
}

// A sync in place leaves the row's name as it stands; each kind's row ends as a whole sync leaves
// it, found by its name through the name's index, and a rolled-back one leaves its change to the next.
TEST_F(current_record_test, a_sync_in_place_ends_with_the_row_a_whole_sync_leaves) {
  // Describes one kind by its table, its calls and the row it must end with, so that one loop can
  // put the three kinds through the same steps.
  struct kind_case {
    const char* table;
    std::function<std::int64_t(const Json::Value&)> make;
    std::function<void()> count;
    std::function<void()> sync_whole;
    std::function<void()> sync_in_place;
    // The columns compared: a new job takes the clock's time as its start and stop.
    const char* columns;
    // The row after two rounds of counting. The project's 5 seconds become 10 and the session's -1
    // becomes -2.
    const char* end;
  };
  const kind_case kinds[] = {
      {"job9", job_new, [] { job_pass_incr(); job_device_socket_code("S1", "A1", 3); }, job_sync, job_sync_in_place,
       "info, qty, counter, pass, fail, used", R"({"a":1}|{"ctrl":0,"qty":500}|{"S1":{"A1":{"3":2}},"any":{"3":2}}|2|0|0)"},
      {"project9", project_new, [] { project_fail_incr(); project_used_incr(5); }, project_sync,
       project_sync_in_place, "info, qty, counter, pass, fail, used, start_at, stop_at",
       R"({"a":1}|{"ctrl":0,"qty":500}|null|0|2|10|2024-03-05 10:00:00|2024-03-05 11:00:00)"},
      {"session9", session_new, [] { session_pass_incr(); session_used_incr(-1); }, session_sync,
       session_sync_in_place, "info, qty, counter, pass, fail, used, start_at, stop_at",
       R"({"a":1}|{"ctrl":0,"qty":500}|null|2|0|-2|2024-03-05 10:00:00|2024-03-05 11:00:00)"},
  };
  for (const kind_case& kind : kinds) {
    for (const auto* sync : {&kind.sync_whole, &kind.sync_in_place}) {
      // Each way of syncing gets a record name of its own and so a new row. With one shared name,
      // the second way would go on counting on the row of the first.
      const std::string name = sync == &kind.sync_whole ? "whole" : "in place";
      const std::int64_t rowid = kind.make(json(R"({"name":")" + name +
                                                R"(","info":{"a":1},"qty":500,"start_at":"2024-03-05 10:00:00",)"
                                                R"("stop_at":"2024-03-05 11:00:00"})"));
      kind.count();
      (*sync)();
      kind.count();
      {
        // Undoes the sync of the second round. The one after the block must notice and write the
        // change again, or the row would stay at the first round's counts.
        sqlite_transaction rolled_back(db_s_handle());
        (*sync)();
      }
      (*sync)();
      const std::string table = kind.table;
      EXPECT_EQ(rows("SELECT " + std::string(kind.columns) + " FROM " + table + " WHERE rowid = " +
                     std::to_string(rowid) + ";"),
                std::vector<std::string>{kind.end})
          << table << ", " << name;
      // Finding the row by its name shows that the name column and its index still agree after
      // syncs that leave the name out.
      EXPECT_EQ(rows("SELECT rowid FROM " + table + " WHERE name = '" + name + "';"),
                std::vector<std::string>{std::to_string(rowid)})
          << table << ", " << name;
    }
  }
  EXPECT_EQ(rows("PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
}

// Every sync stores the info, qty and counter the record holds at that moment, whether the step
// before it changed them, only the counts, or the record that is current.
TEST_F(current_record_test, each_sync_stores_the_json_columns_held_at_that_moment) {
  const char* const select = "SELECT name, info, qty, counter, pass FROM job9 ORDER BY name;";
  job_new(json(R"({"name":"J1","info":{"a":1},"qty":500})"));
  job_device_socket_code("S1", "Socket1", 0);
  job_sync();
  // Only the pass count changes here, so the sync has to leave the JSON columns as full as they
  // were before.
  job_pass_incr();
  job_sync();
  EXPECT_EQ(rows(select), std::vector<std::string>{R"(J1|{"a":1}|{"ctrl":0,"qty":500}|{"S1":{"Socket1":{"0":1}},"any":{"0":1}}|1)"});

  job_device_socket_code("S1", "Socket1", 4);
  job_sync();
  EXPECT_EQ(rows(select).at(0),
            R"(J1|{"a":1}|{"ctrl":0,"qty":500}|{"S1":{"Socket1":{"0":1,"4":1}},"any":{"0":1,"4":1}}|1)");

  // The known name takes a new info and quantity but keeps its counter and its one pass, so the
  // next pass makes 2.
  job_new(json(R"({"name":"J1","info":{"b":2},"qty":{"qty":7,"ctrl":1}})"));
  job_pass_incr();
  job_sync();
  EXPECT_EQ(rows(select).at(0),
            R"(J1|{"b":2}|{"ctrl":1,"qty":7}|{"S1":{"Socket1":{"0":1,"4":1}},"any":{"0":1,"4":1}}|2)");

  // Changes the row behind the job and opens it again. The sync must store the info and the empty
  // counter just read, not the texts of the syncs before. The pass count goes on from the stored 2
  // to 3.
  exec(R"(UPDATE job9 SET info = '{"c":3}', counter = NULL;)");
  job_open();
  job_pass_incr();
  job_sync();
  EXPECT_EQ(rows(select).at(0), R"(J1|{"c":3}|{"ctrl":1,"qty":7}|null|3)");

  // Another job becomes current, and nothing of J1's info or counter may turn up in its row.
  job_new(json(R"({"name":"J2","info":{},"qty":1})"));
  job_pass_incr();
  job_sync();
  EXPECT_EQ(rows(select).at(1), R"(J2|{}|{"ctrl":0,"qty":1}|null|1)");
}

// A code changes one site's part of the counter; each sync of each kind stores the whole counter
// as it stands, whichever sites the codes before it went to, also once another record is current.
TEST_F(current_record_test, each_sync_stores_the_counter_of_every_site_as_it_stands) {
  // Neighbouring codes go to different sites, so a sync that refreshed just the last changed site
  // would miss something. The site named any shares its member with the totals.
  const struct {
    const char* site;
    const char* socket;
    std::int32_t code;
  } codes[] = {{"B1", "S1", 0}, {"A2", "S3", 0}, {"B1", "S1", 0}, {"any", "S1", 4}, {"C1", "S2", -1}, {"A2", "S3", 7}};
  // The second name repeats the codes on new records, which shows that nothing kept from the first
  // pair gets into their rows.
  for (const char* name : {"J1", "J2"}) {
    job_new(json(fmt::format(R"({{"name":"{}","info":{{"a":1}},"qty":500}})", name)));
    session_new(json(fmt::format(R"({{"name":"{}","info":{{}},"qty":500}})", name)));
    for (const auto& code : codes) {
      SCOPED_TRACE(fmt::format("{}: {} {} {}", name, code.site, code.socket, code.code));
      job_device_socket_code(code.site, code.socket, code.code);
      session_device_socket_code(code.site, code.socket, code.code);
      job_sync();
      session_sync();
      const std::string where = fmt::format(" WHERE name = '{}';", name);
      // Compares the row with the record in memory after each single code, so a failure points at
      // the first code that was not stored.
      EXPECT_EQ(rows("SELECT counter FROM job9" + where).at(0), json_to_string(this_job_json()["counter"]));
      EXPECT_EQ(rows("SELECT counter FROM session9" + where).at(0), json_to_string(session_info_json()["counter"]));
      EXPECT_EQ(rows("SELECT info FROM job9" + where).at(0), R"({"a":1})");
    }
  }
}

// Two equal codes raise one number to 2, both under the device and socket and under any, instead
// of adding a second entry.
TEST_F(current_record_test, socket_codes_count_under_device_socket_and_any) {
  session_new(json(R"({"name":"S","info":{},"qty":0})"));
  session_device_socket_code("S1", "Socket2", 3);
  session_device_socket_code("S1", "Socket2", 3);
  EXPECT_EQ(json_to_string(this_session_info()->counter), R"({"S1":{"Socket2":{"3":2}},"any":{"3":2}})");
}

TEST_F(current_record_test, the_json_form_shows_32_bit_counts_and_full_stamps) {
  job_new(json(R"({"name":"J1","info":{"k":"v"},"qty":{"qty":20,"ctrl":1},"pass":2147483653,"fail":-1})"));
  job_start();
  const Json::Value form = this_job_json();
  const auto job = *this_job_info();
  EXPECT_EQ(form.getMemberNames(), (std::vector<std::string>{"counter", "fail", "info", "name", "pass", "qty", "rowid",
                                                             "start_at", "start_at_t", "stop_at", "stop_at_t", "used"}));
  // The count 2147483653 is 5 above 2 to the power of 31. Cut to 32 bits it becomes 2147483653 -
  // 4294967296 = -2147483643, while the record itself keeps the full number.
  EXPECT_EQ(form["pass"], -2147483643);
  EXPECT_EQ(form["fail"], -1);
  EXPECT_EQ(form["qty"], json(R"({"qty":20,"ctrl":1})"));
  EXPECT_EQ(form["info"], json(R"({"k":"v"})"));
  EXPECT_EQ(form["start_at"], utc_time_string(job.start_at));
  EXPECT_EQ(form["start_at_t"].asInt64(), job.start_at);
  EXPECT_EQ(job_get(job.rowid)["pass"], -2147483643) << "the stored 64-bit count";
  // A rowid without a row gives null and not an error.
  EXPECT_TRUE(job_get(job.rowid + 1).isNull());

  session_new(json(R"({"name":"S","info":{},"qty":0,"jid":5,"pid":6})"));
  const Json::Value session = session_info_json();
  EXPECT_EQ(session["jid"], 5);
  EXPECT_EQ(session["pid"], 6);
  // Nothing was counted since the create, so the answer read from the row and the one from memory
  // must be the same.
  EXPECT_EQ(session_info_json_by_id(this_session_info()->rowid), session);
  session_reset();
  EXPECT_TRUE(session_info_json().isNull());
}

TEST_F(current_record_test, the_job_list_puts_each_row_at_its_rowid) {
  for (int rowid = 1; rowid <= 5; ++rowid) {
    // Rows 2 and 5 start within the day asked for, the others a year earlier. All five stop within
    // that day, so a list chosen by the stop, or by any overlap, would hold too many.
    const bool inside = rowid == 2 || rowid == 5;
    exec("INSERT INTO job9 (rowid, name, info, start_at, stop_at) VALUES (" + std::to_string(rowid) + ", 'J" +
         std::to_string(rowid) + "', '{}', '" + (inside ? "2024-03-05 10:00:00" : "2023-01-01 10:00:00") +
         "', '2024-03-05 11:00:00');");
  }
  const Json::Value list = jobs_to_json("2024-03-05 00:00:00", "2024-03-06 00:00:00");
  // The highest rowid found is 5, so the array needs the places 0 to 5. The places without a
  // matching row stay null, and a reader has to skip them.
  ASSERT_EQ(list.size(), 6u);
  for (const Json::ArrayIndex empty : {0u, 1u, 3u, 4u}) EXPECT_TRUE(list[empty].isNull()) << empty;
  EXPECT_EQ(list[2]["name"], "J2");
  EXPECT_EQ(list[5]["name"], "J5");
  // Nothing found gives an empty array and not null.
  EXPECT_EQ(jobs_to_json("2025-01-01 00:00:00", "2025-02-01 00:00:00"), Json::Value(Json::arrayValue));
  EXPECT_EQ(projects_to_json("2024-03-05 00:00:00", "2024-03-06 00:00:00"), Json::Value(Json::arrayValue));
}

TEST_F(current_record_test, the_session_list_appends_at_most_100_in_the_order_of_the_table) {
  {
    // One transaction around the 150 inserts saves a commit for each of them. Without the commit
    // at the end the rows would be gone with the block.
    sqlite_transaction many(db_s_handle());
    for (int i = 0; i < 150; ++i)
      exec("INSERT INTO session9 (name, info, pass, start_at, stop_at) VALUES ('S" + std::to_string(i) + "', '{}', " +
           std::to_string(i % 7) + ", '2024-03-05 10:00:00', '2024-03-05 11:00:00');");
    many.commit();
  }
  const auto rowids = session_rowids_between("2024-03-05 00:00:00", "2024-03-06 00:00:00");
  const Json::Value list = sessions_get("2024-03-05 00:00:00", "2024-03-06 00:00:00");
  ASSERT_EQ(list.size(), 100u);
  // The rowids of the range give the order to expect, and the list must be their first 100,
  // without gaps and without being sorted by the differing pass counts.
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]["rowid"].asInt64(), rowids.at(i));
}

TEST_F(current_record_test, a_reader_of_the_current_record_sees_it_where_it_stands) {
  int calls = 0;
  const auto count_call = [&calls](const project_info_t&) { ++calls; };
  // Without a current project the answer is false and the function is not called, so it need not
  // deal with an empty record.
  EXPECT_FALSE(project_records::read_current(count_call));
  EXPECT_EQ(calls, 0) << "no current project, no call";

  project_new(json(R"({"name":"P1","info":{"device":"D1"},"qty":1})"));
  project_pass_incr();
  EXPECT_TRUE(project_records::read_current([](const project_info_t& project) {
    EXPECT_EQ(project.name, "P1");
    EXPECT_EQ(project.info["device"], "D1");
    EXPECT_EQ(project.pass, 1) << "the record in memory, not its row";
  }));

  // What the reader raises passes on, and the kind is free again afterwards.
  EXPECT_THROW(project_records::read_current([](const project_info_t&) { throw std::runtime_error("reader"); }),
               std::runtime_error);
  // Would hang or fail if the exception had left the kind locked. The count shows that the record
  // can still be changed as well as read.
  project_pass_incr();
  EXPECT_TRUE(project_records::read_current(count_call));
  EXPECT_EQ(calls, 1);
  // One pass from before the exception and one from after it: the reader that threw has changed
  // nothing.
  EXPECT_EQ(this_project_info()->pass, 2);
  project_reset();
  EXPECT_FALSE(project_records::read_current(count_call));
  EXPECT_EQ(calls, 1);
}

// The slot runs inside job_new, so by the time the signal fires the new job must already be
// current and free to read. If the create still held the kind's lock, the read would block, and if
// it fired too early, the slot would see the job before.
TEST_F(current_record_test, a_slot_of_the_change_signal_may_read_the_current_record) {
  std::vector<std::string> seen;
  // Declared after the list it writes to, so it is destroyed first and the slot is off the signal
  // while the list still exists.
  const boost::signals2::scoped_connection reading = sig_job_changed.connect([&] {
    // As the media's job-name source does.
    job_records::read_current([&](const job_info_t& job) { seen.push_back(job.name); });
  });
  job_new(json(R"({"name":"J1","info":{},"qty":1})"));
  job_new(json(R"({"name":"J2","info":{},"qty":1})"));
  EXPECT_EQ(seen, (std::vector<std::string>{"J1", "J2"}));
}

}  // namespace
