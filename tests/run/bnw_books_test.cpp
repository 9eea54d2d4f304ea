// The run's books written through: the records, the running values, the parts in flight, the
// period counters and the head's travel reach sessions8.db in one write, and a step that fails
// leaves the others stored.
#include "run_fixture.h"

#include "base/paths.h"
#include "base/ptime_utils.h"
#include "base/sqlite_utils.h"
#include "machine/Parcel.h"
#include "motion/mileage.h"
#include "records/bnw_counter.h"
#include "run/bnw_books.h"
#include "sqlite_faults.h"
#include "store/db_s.h"
#include "store/running.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace {

Json::Value record_json(const std::string& name) {
  Json::Value js;
  js["name"] = name;
  js["info"] = Json::objectValue;
  js["qty"] = 10;
  return js;
}

class books_test : public run_test {
protected:
  void SetUp() override {
    run_test::SetUp();
    job_new(record_json("job"));
    project_new(record_json("project"));
    session_new(record_json("session"));
    for (bnw_counter* counter : period_counters()) counter->load(boost::posix_time::second_clock::universal_time(), true);
  }

  // What a run changes in memory between two writes.
  static std::int64_t run_a_little() {
    bnw::count_result(0);
    running_set_string("head.direction", "IN");
    mileage::mileage_add_xy(0, 0, 30, 40);
    CParcel part;
    part.set_dest_socket("A1_S4_S1");
    return part.id();
  }
};

TEST_F(books_test, what_a_run_changed_reaches_the_file_in_one_write) {
  const std::int64_t part = run_a_little();
  bnw::books_persist();
  EXPECT_EQ(rows("SELECT pass FROM job9;"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT pass FROM project9;"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT pass FROM session9;"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT pass FROM counter_hourly;"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT pass FROM counter_yearly;"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'head.direction';"), std::vector<std::string>{"IN"});
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'mileage_xy';"), std::vector<std::string>{"50"});
  EXPECT_EQ(rows("SELECT dest_socket FROM parcel WHERE rowid = " + std::to_string(part) + ";"),
            std::vector<std::string>{"A1_S4_S1"});
}

TEST_F(books_test, a_step_that_fails_is_raised_after_the_others_are_stored) {
  run_a_little();
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON counter_hourly BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  try {
    bnw::books_persist();
    ADD_FAILURE() << "the refused counter went unnoticed";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_SQLITE);
  }
  EXPECT_EQ(rows("SELECT pass FROM job9;"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT pass FROM counter_yearly;"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT pass FROM counter_hourly;"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'head.direction';"), std::vector<std::string>{"IN"});
}

TEST_F(books_test, a_write_that_cannot_commit_leaves_everything_to_be_written_again) {
  run_a_little();
  {
    // Another connection holds the file: the write waits its time out and commits nothing.
    write_lock_holder other(path_work() / "sessions8.db");
    ASSERT_TRUE(other.holds());
    EXPECT_THROW(bnw::books_persist(), botex);
  }
  EXPECT_EQ(rows("SELECT count(*) FROM running WHERE name = 'head.direction';"), std::vector<std::string>{"0"});
  bnw::books_persist();
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'head.direction';"), std::vector<std::string>{"IN"});
}

TEST_F(books_test, the_step_books_write_only_what_changed_since_they_last_committed) {
  const std::int64_t part = run_a_little();
  bnw::step_books_persist();
  const std::string part_row = "SELECT dest_socket FROM parcel WHERE rowid = " + std::to_string(part) + ";";
  EXPECT_EQ(rows(part_row), std::vector<std::string>{"A1_S4_S1"});
  // The part counted in each record's row alike.
  const char* const counted_rows[] = {"job9", "project9", "session9", "counter_hourly"};
  for (const char* table : counted_rows)
    EXPECT_EQ(rows(std::string("SELECT pass FROM ") + table + ";"), std::vector<std::string>{"1"}) << table;

  // Rows changed behind the books' back show what they write: with nothing changed in memory, none.
  const char* const tamper =
      "DELETE FROM parcel; UPDATE job9 SET pass = 99; UPDATE project9 SET pass = 99; "
      "UPDATE session9 SET pass = 99; UPDATE counter_hourly SET pass = 99;";
  exec(tamper);
  bnw::step_books_persist();
  EXPECT_EQ(rows("SELECT count(*) FROM parcel;"), std::vector<std::string>{"0"});
  for (const char* table : counted_rows)
    EXPECT_EQ(rows(std::string("SELECT pass FROM ") + table + ";"), std::vector<std::string>{"99"}) << table;

  // What changed is written, and only that: the part, the records and counters that counted.
  CParcel(part).set_device_socket("A1_S4_S2");
  bnw::count_result(0);
  bnw::step_books_persist();
  EXPECT_EQ(rows("SELECT socket FROM parcel WHERE rowid = " + std::to_string(part) + ";"),
            std::vector<std::string>{"A1_S4_S2"});
  for (const char* table : counted_rows)
    EXPECT_EQ(rows(std::string("SELECT pass FROM ") + table + ";"), std::vector<std::string>{"2"}) << table;

  // The session exit writes every part in memory, changed or not.
  exec("DELETE FROM parcel;");
  bnw::books_persist();
  EXPECT_EQ(rows(part_row), std::vector<std::string>{"A1_S4_S1"});
}

// The step books set a stored part's changed columns where its row stands; the row ends as the
// session exit's whole write leaves it, and the indexes of its times find it at their new values.
TEST_F(books_test, a_part_updated_in_place_ends_as_a_whole_write_leaves_it) {
  const std::int64_t part = run_a_little();
  bnw::step_books_persist();
  CParcel handle(part);
  handle.pick_at(ptime_from_text("2024-03-05 10:00:00"));
  handle.set_device_socket("A1_S4_S2");
  handle.set_status_code(0);
  bnw::step_books_persist();
  handle.place_at(ptime_from_text("2024-03-05 11:00:00"));
  bnw::step_books_persist();

  const std::string id = std::to_string(part);
  const std::string row =
      "SELECT code, embed, mark, source, dest_socket, pick_at, in_nid, socket, start_at, stop_at, place_at, out_nid, "
      "dest_slot, sink, sid FROM parcel WHERE rowid = " + id + ";";
  const std::vector<std::string> in_place = rows(row);
  const parcel_info_t record = handle.info();
  EXPECT_EQ(rows("SELECT rowid FROM parcel INDEXED BY parcel_pick_at_index WHERE pick_at = '" + record.pick_at + "';"),
            std::vector<std::string>{id});
  EXPECT_EQ(rows("SELECT rowid FROM parcel INDEXED BY parcel_place_at_index WHERE place_at = '" + record.place_at + "';"),
            std::vector<std::string>{id});
  EXPECT_EQ(rows("PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
  bnw::books_persist();
  EXPECT_EQ(rows(row), in_place);
  EXPECT_EQ(rows("SELECT socket, code FROM parcel WHERE rowid = " + id + ";"), std::vector<std::string>{"A1_S4_S2|0"});
}

TEST_F(books_test, a_step_books_that_cannot_commit_leaves_its_parts_to_the_next) {
  const std::int64_t part = run_a_little();
  bnw::step_books_persist();
  CParcel(part).set_mark("changed");
  {
    write_lock_holder other(path_work() / "sessions8.db");
    ASSERT_TRUE(other.holds());
    EXPECT_THROW(bnw::step_books_persist(), botex);
  }
  const std::string mark = "SELECT mark FROM parcel WHERE rowid = " + std::to_string(part) + ";";
  EXPECT_EQ(rows(mark), std::vector<std::string>{""});
  bnw::step_books_persist();
  EXPECT_EQ(rows(mark), std::vector<std::string>{"changed"});
}

}  // namespace
