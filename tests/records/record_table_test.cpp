// The rows of jobs, projects and sessions in a real sessions8.db: what a record becomes in its row
// and back, lookups by name, and the lists of a time range.
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "records_fixture.h"
#include "store/db_s.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace {

// Seconds since 1970 in UTC: midnight of that day is 1709596800, and 14 h 7 min 9 s add 50829.
constexpr std::int64_t k_2024_03_05_14_07_09 = 1709647629;

// The process's time zone for one test; the records must not care.
class time_zone {
public:
  // The old value is copied into a string before setenv, because the pointer from getenv need not
  // survive a change of the environment. tzset then makes the C library take up the new zone.
  explicit time_zone(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // An unset TZ and an empty one mean different things to the C library, so a variable that was
  // absent is removed again instead of being set to "".
  ~time_zone() {
    if (m_old) setenv("TZ", m_old->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  // Empty when TZ was not set at construction.
  std::optional<std::string> m_old;
};

// Leaves rowid alone, so a test that updates must fill it in from job_rowid_by_name or start from
// a loaded job.
job_info_t job_named(const std::string& name, std::int64_t start_at = k_2024_03_05_14_07_09,
                     std::int64_t stop_at = k_2024_03_05_14_07_09 + 3600) {
  job_info_t job;
  job.name = name;
  job.info = Json::Value(Json::objectValue);
  job.start_at = start_at;
  job.stop_at = stop_at;
  return job;
}

class record_table_test : public records_test {};

TEST_F(record_table_test, a_job_reads_back_as_written_in_any_time_zone) {
  // Tokyo is nine hours ahead of UTC, so a conversion through local time would store 23:07:09
  // instead of 14:07:09. The object lives to the end of the test and so covers the insert as well
  // as the load.
  const time_zone tokyo("Asia/Tokyo");
  job_info_t job = job_named("J1");
  job.info["customer"] = "Ängström";
  job.qty = {500, qty_ctrl_both};
  job.counter = json(R"({"S1":{"Socket2":{"3":2}},"any":{"3":2}})");
  job.pass = 7;
  job.fail = 2;
  job.used = 60;
  job_insert(job);
  EXPECT_EQ(job.rowid, 0) << "the insert sets no rowid";

  EXPECT_EQ(rows("SELECT name, info, qty, counter, pass, fail, used, start_at, stop_at FROM job9;"),
            std::vector<std::string>{"J1|{\"customer\":\"\\u00c4ngstr\\u00f6m\"}|{\"ctrl\":2,\"qty\":500}|"
                                     "{\"S1\":{\"Socket2\":{\"3\":2}},\"any\":{\"3\":2}}|7|2|60|"
                                     "2024-03-05 14:07:09|2024-03-05 15:07:09"});
  const auto rowid = job_rowid_by_name("J1");
  ASSERT_TRUE(rowid);
  const auto loaded = job_load(*rowid);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->rowid, *rowid);
  EXPECT_EQ(loaded->name, "J1");
  EXPECT_EQ(loaded->info, job.info);
  EXPECT_EQ(loaded->qty, job.qty);
  EXPECT_EQ(loaded->counter, job.counter);
  EXPECT_EQ(loaded->pass, 7);
  EXPECT_EQ(loaded->fail, 2);
  EXPECT_EQ(loaded->used, 60);
  EXPECT_EQ(loaded->start_at, job.start_at);
  EXPECT_EQ(loaded->stop_at, job.stop_at);
  // The test never sets ts, so its value cannot be written down here; the loaded number is
  // compared with the text in the row instead.
  EXPECT_EQ(utc_time_string(loaded->ts), rows("SELECT ts FROM job9;").at(0));
}

// A missing member reads as 0 or qty_ctrl_pass, and so does JSON null. 500.0 passes as a whole
// number, and 5000000000 shows that reading keeps more than 32 bits.
TEST_F(record_table_test, a_stored_quantity_reads_as_a_number_or_an_object) {
  const struct {
    const char* stored;  // SQL text of the qty column
    quantity read;
  } cases[] = {
      {"DEFAULT", {0, qty_ctrl_pass}},
      {"'{\"qty\":500}'", {500, qty_ctrl_pass}},
      {"'{\"qty\":20,\"ctrl\":1}'", {20, qty_ctrl_fail}},
      {"'{}'", {0, qty_ctrl_pass}},
      {"'null'", {0, qty_ctrl_pass}},
      {"'500.0'", {500, qty_ctrl_pass}},
      {"'{\"qty\":5000000000}'", {5000000000LL, qty_ctrl_pass}},
  };
  for (const auto& c : cases) {
    // Each case reuses the name Q, and names are unique, so the row of the case before has to go
    // first.
    exec("DELETE FROM job9;");
    // DEFAULT is only a marker here: the column is left out of the insert, which makes the table's
    // own default apply.
    if (std::string(c.stored) == "DEFAULT") exec("INSERT INTO job9 (name, info) VALUES ('Q', '{}');");
    else exec(std::string("INSERT INTO job9 (name, info, qty) VALUES ('Q', '{}', ") + c.stored + ");");
    const auto loaded = job_load(*job_rowid_by_name("Q"));
    ASSERT_TRUE(loaded) << c.stored;
    EXPECT_EQ(loaded->qty, c.read) << c.stored;
  }
}

// Each case spoils one column and keeps the other two readable, so the exception can be traced to
// that column. The text "500" in quotes is valid JSON but a string, and 1.5 is a number but not a
// whole one.
TEST_F(record_table_test, a_row_whose_json_cannot_be_read_is_not_loaded) {
  const struct {
    const char* info;
    const char* qty;
    const char* counter;
  } cases[] = {
      {"{", "0", "null"},
      {"{}", "\"500\"", "null"},
      {"{}", "1.5", "null"},
      {"{}", "[1]", "null"},
      {"{}", "{\"qty\":\"many\"}", "null"},
      {"{}", "0", "{\"S1\":"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM job9;");
    sqlite_statement(db_s_handle(), "INSERT INTO job9 (name, info, qty, counter) VALUES ('B', ?, ?, ?);")
        .bind(1, c.info)
        .bind(2, c.qty)
        .bind(3, c.counter)
        .step();
    EXPECT_THROW(job_load(*job_rowid_by_name("B")), std::exception) << c.info << " " << c.qty << " " << c.counter;
  }
}

TEST_F(record_table_test, a_name_matches_byte_for_byte) {
  job_insert(job_named("J1"));
  job_insert(job_named(""));
  const struct {
    const char* name;
    bool found;
  } cases[] = {{"J1", true}, {"j1", false}, {"J1 ", false}, {"", true}, {"J", false}};
  for (const auto& c : cases) EXPECT_EQ(job_rowid_by_name(c.name).has_value(), c.found) << '"' << c.name << '"';
  // An unknown rowid gives an empty result, not the exception that an unreadable row causes.
  EXPECT_FALSE(job_load(999));
}

TEST_F(record_table_test, a_second_row_of_one_name_is_refused_and_the_table_stays) {
  job_insert(job_named("J1"));
  // The refused job starts at second 1, so had it replaced the stored row, the next check would
  // read a time in 1970.
  EXPECT_EQ(refusal_of([] { job_insert(job_named("J1", 1)); }).substr(0, 2), "2 ");
  EXPECT_EQ(rows("SELECT start_at FROM job9;"), std::vector<std::string>{"2024-03-05 14:07:09"});

  job_info_t copy = job_named("J2");
  // The copy carries the rowid of J1, yet its insert succeeds and makes a second row: inserting
  // ignores the rowid. The update does use it, and so tries to rename J1 to a name already taken.
  copy.rowid = *job_rowid_by_name("J1");
  job_insert(copy);
  EXPECT_EQ(refusal_of([&] { job_update(copy); }).substr(0, 2), "2 ") << "J2 is taken now";
  EXPECT_EQ(count_rows("job9"), 2);
}

TEST_F(record_table_test, a_time_before_1970_fails_before_the_row_is_written) {
  job_info_t early = job_named("E", -1);
  EXPECT_EQ(standard_error_of([&] { job_insert(early); }), "could not convert calendar time to UTC time");
  // This insert would be refused as a duplicate if the failed one had left a row named E.
  job_insert(job_named("E"));
  early.rowid = *job_rowid_by_name("E");
  EXPECT_EQ(standard_error_of([&] { job_update(early); }), "could not convert calendar time to UTC time");
  EXPECT_EQ(rows("SELECT start_at FROM job9;"), std::vector<std::string>{"2024-03-05 14:07:09"});
}

TEST_F(record_table_test, an_update_writes_the_row_of_its_rowid_only) {
  job_insert(job_named("J1"));
  job_insert(job_named("J2"));
  auto job = *job_load(*job_rowid_by_name("J2"));
  job.pass = 5;
  job.qty = {20, qty_ctrl_fail};
  job_update(job);
  EXPECT_EQ(rows("SELECT name, pass, qty FROM job9 ORDER BY rowid;"),
            (std::vector<std::string>{"J1|0|{\"ctrl\":0,\"qty\":0}", "J2|5|{\"ctrl\":1,\"qty\":20}"}));

  // An update for a rowid that is not in the table neither raises an error nor inserts a row.
  job.rowid = 999;
  job.name = "J3";
  job_update(job);
  EXPECT_EQ(count_rows("job9", "name = 'J3'"), 0);
}

TEST_F(record_table_test, a_session_keeps_the_job_and_project_it_was_inserted_with) {
  session_info_t session;
  session.name = "2024-03-05 14:07:09";
  session.start_at = session.stop_at = k_2024_03_05_14_07_09;
  session.jid = 41;  // no such job: the references are not enforced
  session.pid = 42;
  session_insert(session);
  auto loaded = *session_load(*session_rowid_by_name(session.name));
  EXPECT_EQ(loaded.jid, 41);
  EXPECT_EQ(loaded.pid, 42);

  // The changed pass proves that the update reached the row, while jid and pid stay at 41 and 42
  // because session_update does not write them.
  loaded.jid = 1;
  loaded.pid = 2;
  loaded.pass = 3;
  session_update(loaded);
  EXPECT_EQ(rows("SELECT pass, jid, pid FROM session9;"), std::vector<std::string>{"3|41|42"});
}

TEST_F(record_table_test, a_range_lists_the_rows_that_start_and_stop_inside_it_newest_first) {
  const struct {
    const char* name;
    const char* start_at;
    const char* stop_at;
    const char* ts;
  } stored[] = {
      {"inside", "2024-03-05 10:00:00", "2024-03-05 11:00:00", "2024-03-05 11:00:00"},
      {"on the bounds", "2024-03-05 00:00:00", "2024-03-06 00:00:00", "2024-03-06 00:00:00"},
      {"stops after", "2024-03-05 23:00:00", "2024-03-06 00:00:01", "2024-03-06 00:00:01"},
      {"started before", "2024-03-04 23:59:59", "2024-03-05 01:00:00", "2024-03-05 01:00:00"},
      {"no stop", "2024-03-05 12:00:00", nullptr, "2024-03-05 12:00:00"},
  };
  for (const auto& row : stored)
    sqlite_statement(db_s_handle(), "INSERT INTO job9 (name, info, start_at, stop_at, ts) VALUES (?, '{}', ?, ?, ?);")
        .bind(1, row.name)
        .bind(2, row.start_at)
        .bind(3, row.stop_at)
        .bind(4, row.ts)
        .step();
  const auto names_between = [](const std::string& lower, const std::string& upper) {
    std::vector<std::string> names;
    for (const auto rowid : job_rowids_between(lower, upper)) names.push_back(job_load(rowid)->name);
    return names;
  };
  // Both bounds are inclusive. The order does not follow the start: "on the bounds" starts at
  // 00:00, before "inside" at 10:00, and is still listed first.
  EXPECT_EQ(names_between("2024-03-05 00:00:00", "2024-03-06 00:00:00"),
            (std::vector<std::string>{"on the bounds", "inside"}));
  EXPECT_EQ(names_between("2024-03-05", "2024-03-06"), std::vector<std::string>{"inside"})
      << "the bare date 2024-03-06 sorts before every time of that day";
  // Reversed bounds are not swapped; they simply match nothing.
  EXPECT_TRUE(names_between("2024-03-06 00:00:00", "2024-03-05 00:00:00").empty());
  EXPECT_TRUE(names_between("2025-01-01 00:00:00", "2025-12-31 00:00:00").empty());
}

// Two orders are at work: the total of pass and fail decides which rows are kept, and the rowid
// decides how they are listed. The row for i = 0 has total 0 and is dropped, while i = 4 has 148
// and appears as rowid 5.
TEST_F(record_table_test, the_session_list_keeps_the_100_largest_newest_first) {
  std::vector<std::pair<long long, std::int64_t>> totals;  // (pass + fail, rowid)
  {
    sqlite_transaction many(db_s_handle());
    for (int i = 0; i < 150; ++i) {
      // A permutation of 0 .. 149, so that neither rowid nor insertion order gives the answer.
      const int total = (i * 37) % 150;
      // The times are the same in every row and lie inside the range, so only the limit of 100 can
      // leave a row out.
      sqlite_statement(db_s_handle(),
                       "INSERT INTO session9 (name, info, pass, fail, start_at, stop_at) VALUES (?, '{}', ?, ?, "
                       "'2024-03-05 10:00:00', '2024-03-05 11:00:00');")
          .bind(1, "S" + std::to_string(i))
          .bind(2, total / 2)
          .bind(3, total - total / 2)
          .step();
      // Rowids count up from 1 in the empty table, hence i + 1.
      totals.emplace_back(total, i + 1);
    }
    many.commit();
  }
  // Sorting through reverse iterators puts the largest total first. The totals 0 to 149 occur once
  // each, so the cut after 100 falls between 50 and 49 with no tie.
  std::sort(totals.rbegin(), totals.rend());
  std::vector<std::int64_t> expected;
  for (int i = 0; i < 100; ++i) expected.push_back(totals[i].second);
  std::sort(expected.rbegin(), expected.rend());

  EXPECT_EQ(session_rowids_between("2024-03-05 00:00:00", "2024-03-06 00:00:00"), expected);
}

}  // namespace
