// The period counters on a real sessions8.db: the period of a time point, the rows they load and
// save, units per hour, and counting from several threads at once.
#include "base/json_utils.h"
#include "base/ptime_utils.h"
#include "base/sqlite_utils.h"
#include "records/bnw_counter.h"
#include "records_fixture.h"
#include "store/db_s.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>

#include <functional>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace pt = boost::posix_time;

// Drives the six period counters from the plain mapping of a time point to a period key up to
// loads and saves that race each other. A typical test loads a counter for a time point, changes
// its values in memory, saves, and compares the row read back through SQL with what values()
// reports. The cut hour, the number of shifts and the minimums for units per hour are settings, so
// a test that depends on one passes it to configure() first. Rows are compared as text, columns
// joined by a bar and JSON members in sorted order, so an expected string is tied to the order of
// its select list.
pt::ptime at(const char* text) { return ptime_from_text(text); }

class bnw_counter_test : public records_test {};

// With the cut at 8 and 3 shifts, shifts last 8 hours and begin at 08:00, 16:00 and 00:00. So
// 07:30 lies in the shift of 00:00 the same date, while its day is still the one before. With 5
// shifts the length is 24 / 5 rounded down, 4 hours, and the steps go on past the fifth: 07:30
// belongs to 04:00, the sixth step from 08:00.
TEST_F(bnw_counter_test, a_time_point_belongs_to_the_periods_that_begin_at_or_before_it) {
  const struct {
    const char* cut;
    const char* shifts;
    const char* t;
    // hourly, shiftly, daily, weekly, monthly, yearly
    std::array<const char*, 6> keys;
  } cases[] = {
      {"8", "3", "2024-03-05 07:30:00",  // a Tuesday before the cut
       {"2024-03-05 07:00:00", "2024-03-05 00:00:00", "2024-03-04 00:00:00", "2024-03-03 00:00:00",
        "2024-03-01 00:00:00", "2024-01-01 00:00:00"}},
      {"8", "3", "2024-03-05 08:00:00",
       {"2024-03-05 08:00:00", "2024-03-05 08:00:00", "2024-03-05 00:00:00", "2024-03-03 00:00:00",
        "2024-03-01 00:00:00", "2024-01-01 00:00:00"}},
      {"8", "3", "2024-03-05 23:59:59",
       {"2024-03-05 23:00:00", "2024-03-05 16:00:00", "2024-03-05 00:00:00", "2024-03-03 00:00:00",
        "2024-03-01 00:00:00", "2024-01-01 00:00:00"}},
      {"8", "3", "2024-03-03 03:00:00",  // a Sunday: weeks begin at midnight whatever the cut
       {"2024-03-03 03:00:00", "2024-03-03 00:00:00", "2024-03-02 00:00:00", "2024-03-03 00:00:00",
        "2024-03-01 00:00:00", "2024-01-01 00:00:00"}},
      {"0", "3", "2024-03-05 07:30:00",
       {"2024-03-05 07:00:00", "2024-03-05 00:00:00", "2024-03-05 00:00:00", "2024-03-03 00:00:00",
        "2024-03-01 00:00:00", "2024-01-01 00:00:00"}},
      {"8", "5", "2024-03-05 07:30:00",  // shifts of 4 hours from 08:00
       {"2024-03-05 07:00:00", "2024-03-05 04:00:00", "2024-03-04 00:00:00", "2024-03-03 00:00:00",
        "2024-03-01 00:00:00", "2024-01-01 00:00:00"}},
      {"8", "5", "2024-03-05 13:00:00",
       {"2024-03-05 13:00:00", "2024-03-05 12:00:00", "2024-03-05 00:00:00", "2024-03-03 00:00:00",
        "2024-03-01 00:00:00", "2024-01-01 00:00:00"}},
      {"8", "1", "2024-03-05 07:30:00",  // one shift: the day, keyed by its cut hour
       {"2024-03-05 07:00:00", "2024-03-04 08:00:00", "2024-03-04 00:00:00", "2024-03-03 00:00:00",
        "2024-03-01 00:00:00", "2024-01-01 00:00:00"}},
      {"8", "3", "2024-01-01 03:00:00",  // the day and the week still belong to the year before
       {"2024-01-01 03:00:00", "2024-01-01 00:00:00", "2023-12-31 00:00:00", "2023-12-31 00:00:00",
        "2024-01-01 00:00:00", "2024-01-01 00:00:00"}},
      {"8", "3", "2024-02-29 12:34:56.789",
       {"2024-02-29 12:00:00", "2024-02-29 08:00:00", "2024-02-29 00:00:00", "2024-02-25 00:00:00",
        "2024-02-01 00:00:00", "2024-01-01 00:00:00"}},
  };
  // The counters are built before the first configure() and serve all the cases, so the test also
  // shows that period_start goes by the settings in force at the call, not at construction.
  const bnw_counter_hourly hourly;
  const bnw_counter_shiftly shiftly;
  const bnw_counter_daily daily;
  const bnw_counter_weekly weekly;
  const bnw_counter_monthly monthly;
  const bnw_counter_yearly yearly;
  // The order must match that of the keys in each case, as one index walks both arrays.
  const std::array<const bnw_counter*, 6> counters{&hourly, &shiftly, &daily, &weekly, &monthly, &yearly};
  for (const auto& c : cases) {
    configure({{"shift_daily_cut", c.cut}, {"shift_daily_no", c.shifts}});
    for (std::size_t i = 0; i < counters.size(); ++i)
      EXPECT_EQ(counters[i]->period_start(at(c.t)), c.keys[i]) << c.t << " cut " << c.cut << " shifts " << c.shifts
                                                               << " counter " << i;
  }
}

// Both ends are checked: 0 and 25 lie just outside the limits, and 24 is still accepted. The
// message repeats the configured value, so a bad setting can be found from the text alone.
TEST_F(bnw_counter_test, a_shift_count_outside_1_to_24_is_refused_by_name) {
  const bnw_counter_shiftly shiftly;
  for (const char* shifts : {"0", "25", "-3"}) {
    configure({{"shift_daily_no", shifts}});
    EXPECT_EQ(refusal_of([&] { shiftly.period_start(at("2024-03-05 07:30:00")); }),
              std::string("1 shift_daily_no must lie between 1 and 24, not ") + shifts + ".");
  }
  // The setting still holds -3 from the loop, which the daily counter must not look at. No cut is
  // set in this test, and 07:30 falls on the same date only while the cut in force is 7 or
  // earlier.
  EXPECT_EQ(bnw_counter_daily().period_start(at("2024-03-05 07:30:00")), "2024-03-05 00:00:00")
      << "the other periods do not need it";
  // The upper limit gives shifts of one hour, so 07:30 belongs to the shift of 07:00.
  configure({{"shift_daily_no", "24"}});
  EXPECT_EQ(shiftly.period_start(at("2024-03-05 07:30:00")), "2024-03-05 07:00:00");
}

// What counts is where the period begins, not the time asked for. 1970-01-01 was a Thursday, so
// its week begins on 1969-12-28 and has no key, while the hour of the same noon begins at 12:00
// that day and has one.
TEST_F(bnw_counter_test, a_period_before_1970_has_no_key) {
  EXPECT_EQ(standard_error_of([] { bnw_counter_weekly().period_start(at("1970-01-01 12:00:00")); }),
            "could not convert calendar time to UTC time")
      << "the week of 1970-01-01 began on a Sunday in 1969";
  EXPECT_EQ(bnw_counter_hourly().period_start(at("1970-01-01 12:00:00")), "1970-01-01 12:00:00");
}

TEST_F(bnw_counter_test, a_run_counts_into_the_row_of_the_period_it_began_in) {
  bnw_counter_hourly first;
  // With create set, the load itself inserts the row, with zero counts and a null breakdown, so
  // the run has a rowid before it has counted anything.
  first.load(at("2024-03-05 10:50:00"), true);
  // Kept as a copy, so that its rowid can still be compared after the counter has moved on.
  const counter_values empty = first.values();
  EXPECT_GT(empty.rowid, 0);
  EXPECT_EQ(rows("SELECT rowid, clear, counter, pass, fail, used FROM counter_hourly;"),
            std::vector<std::string>{std::to_string(empty.rowid) + "|2024-03-05 10:00:00|null|0|0|0"});

  first.pass_incr();
  first.pass_incr();
  first.fail_incr();
  for (int second = 0; second < 1800; ++second) first.used_incr();
  // Each code counts twice, once under its device and socket and once under any. Code 3 comes from
  // S1/A2 and from S2/B1, so any ends with 2 for it, while -1 came once and stands at 1 in both
  // places.
  first.add_socket_code("S1", "A2", 3);
  first.add_socket_code("S2", "B1", 3);
  first.add_socket_code("S1", "A2", -1);
  EXPECT_EQ(count_rows("counter_hourly", "pass > 0"), 0) << "nothing reaches the row before the save";
  first.save();
  EXPECT_EQ(rows("SELECT clear, counter, pass, fail, used FROM counter_hourly;"),
            std::vector<std::string>{R"(2024-03-05 10:00:00|{"S1":{"A2":{"-1":1,"3":1}},"S2":{"B1":{"3":1}},)"
                                     R"("any":{"-1":1,"3":2}}|2|1|1800)"});

  // A fresh counter asked for the last second of the same hour must find the saved row and take up
  // its counts. A second row here would split one hour in two.
  bnw_counter_hourly second;
  second.load(at("2024-03-05 10:59:59"), true);
  EXPECT_EQ(second.values().rowid, empty.rowid);
  EXPECT_EQ(second.values().pass, 2);
  EXPECT_EQ(second.values().counter, first.values().counter);

  // One second later the hour is another one. The counter is reused on purpose: the load has to
  // drop the 2 passes and the breakdown it held, or the next save would carry them into the 11:00
  // row.
  second.load(at("2024-03-05 11:00:00"), true);
  EXPECT_NE(second.values().rowid, empty.rowid);
  EXPECT_TRUE(second.values().counter.isNull());
  EXPECT_EQ(second.values().pass, 0);
  EXPECT_EQ(count_rows("counter_hourly"), 2);
}

// Rowid -1 marks a period without a row. The key is still worked out, and counting in memory still
// works, but the save has no row to write and must not insert one.
TEST_F(bnw_counter_test, a_load_without_create_leaves_a_missing_period_missing) {
  bnw_counter_daily daily;
  daily.load(at("2024-03-05 10:00:00"), false);
  EXPECT_EQ(daily.values().rowid, -1);
  EXPECT_EQ(daily.values().clear, "2024-03-05 00:00:00");
  daily.pass_incr();
  daily.save();
  EXPECT_EQ(count_rows("counter_daily"), 0);

  // A counter that was not loaded holds no period at all, and its save must leave the table alone
  // just the same.
  bnw_counter_yearly never_loaded;
  never_loaded.save();
  EXPECT_EQ(count_rows("counter_yearly"), 0);
}

TEST_F(bnw_counter_test, a_save_writes_the_row_only_when_the_values_differ_from_the_last_committed_save) {
  bnw_counter_hourly counter;
  counter.load(at("2024-03-05 10:50:00"), true);
  counter.pass_incr();
  counter.save();
  const char* const select = "SELECT pass, used FROM counter_hourly;";
  EXPECT_EQ(rows(select), std::vector<std::string>{"1|0"});

  // A row a save would write unchanged is left as it is (here: changed behind the counter's back).
  exec("UPDATE counter_hourly SET used = 99;");
  // The counter holds the values it last saved, so this save has nothing to do. The 99 that
  // survives shows that no update ran, since an update would have put used back to 0.
  counter.save();
  EXPECT_EQ(rows(select), std::vector<std::string>{"1|99"});

  // A save rolled back stored nothing: the next one writes.
  counter.pass_incr();
  {
    // The transaction is not committed, so leaving the block undoes the save made inside it. A
    // counter that took its values as stored at the save itself would skip the next one and lose
    // the second pass.
    sqlite_transaction rolled_back(db_s_handle());
    counter.save();
  }
  EXPECT_EQ(rows(select), std::vector<std::string>{"1|99"});
  counter.save();
  // The save writes the row's values together, so the 99 planted earlier gives way to the 0 held
  // in memory.
  EXPECT_EQ(rows(select), std::vector<std::string>{"2|0"});

  // After a load the first save writes what was loaded.
  exec("UPDATE counter_hourly SET used = 99;");
  // The load takes pass 2 and used 99 from the row. Pass is then changed behind the counter, and
  // the save puts the 2 back, because loaded values do not count as already saved.
  counter.load(at("2024-03-05 10:50:00"), true);
  exec("UPDATE counter_hourly SET pass = 5;");
  counter.save();
  EXPECT_EQ(rows(select), std::vector<std::string>{"2|99"});
}

// A save in place leaves the row's key as it stands; the row ends as a whole save leaves it, its key
// still found through the key's index, and a rolled-back one leaves its values to the next.
TEST_F(bnw_counter_test, a_save_in_place_ends_with_the_row_a_whole_save_leaves) {
  // Both kinds of save go through the same steps, so a difference between the two end rows can
  // come only from the kind of save.
  const auto save_whole = [](bnw_counter& counter) { counter.save(); };
  const auto save_in_place = [](bnw_counter& counter) { counter.save_in_place(); };
  std::vector<std::vector<std::string>> ends;
  for (const auto& save : {std::function<void(bnw_counter&)>(save_whole), std::function<void(bnw_counter&)>(save_in_place)}) {
    // Each round starts from an empty table, or the second would load the row of the first and
    // count on top of it.
    exec("DELETE FROM counter_hourly;");
    bnw_counter_hourly counter;
    counter.load(at("2024-03-05 10:50:00"), true);
    counter.pass_incr();
    counter.add_socket_code("S1", "A2", 3);
    save(counter);
    counter.fail_incr();
    counter.used_incr();
    {
      // This undoes the save that carries the fail and the second of use. Only the repeat after
      // the block can bring them into the row, which is why the end shows 1 for both.
      sqlite_transaction rolled_back(db_s_handle());
      save(counter);
    }
    save(counter);
    ends.push_back(rows("SELECT clear, counter, pass, fail, used FROM counter_hourly;"));
    bnw_counter_hourly reader;
    // Looks the row up by its key without creating it, so a key that could not be found would show
    // as rowid -1. 10:00 and 10:50 share the key of 10:00.
    reader.load(at("2024-03-05 10:00:00"), false);
    EXPECT_EQ(reader.values().rowid, counter.values().rowid);
    // SQLite compares the indexes with the table here, which would reveal an index entry that no
    // longer fits its row.
    EXPECT_EQ(rows("PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
  }
  EXPECT_EQ(ends.at(0), std::vector<std::string>{R"(2024-03-05 10:00:00|{"S1":{"A2":{"3":1}},"any":{"3":1}}|1|1|1)"});
  EXPECT_EQ(ends.at(1), ends.at(0));
}

// Every save stores the breakdown the counter holds at that moment, whether the step before it
// changed the breakdown, only the counts, or the period held.
TEST_F(bnw_counter_test, each_save_stores_the_breakdown_held_at_that_moment) {
  bnw_counter_hourly counter;
  const char* const select = "SELECT clear, counter, pass FROM counter_hourly ORDER BY clear;";
  counter.load(at("2024-03-05 10:00:00"), true);
  counter.add_socket_code("S1", "A1", 0);
  counter.save();
  // Only a count changes before this save. The breakdown must still be in the row afterwards, and
  // not be emptied because nothing touched it.
  counter.pass_incr();
  counter.save();
  EXPECT_EQ(rows(select),
            std::vector<std::string>{R"(2024-03-05 10:00:00|{"S1":{"A1":{"0":1}},"any":{"0":1}}|1)"});

  counter.add_socket_code("S1", "A1", 7);
  counter.save();
  // Moves the same counter to a period without codes. Its row must hold null, not the breakdown of
  // 10:00 that was saved just before.
  counter.load(at("2024-03-05 11:00:00"), true);
  counter.pass_incr();
  counter.save();
  EXPECT_EQ(rows(select), (std::vector<std::string>{
                              R"(2024-03-05 10:00:00|{"S1":{"A1":{"0":1,"7":1}},"any":{"0":1,"7":1}}|1)",
                              "2024-03-05 11:00:00|null|1",
                          }));

  // Going back to the first hour takes the pass count of 1 and both codes from the row, so the
  // save ends with 2 passes and the breakdown unchanged.
  counter.load(at("2024-03-05 10:30:00"), true);
  counter.pass_incr();
  counter.save();
  EXPECT_EQ(rows(select).at(0), R"(2024-03-05 10:00:00|{"S1":{"A1":{"0":1,"7":1}},"any":{"0":1,"7":1}}|2)");
}

// A result changes one site's part of the breakdown; each save stores the whole breakdown as it
// stands, whichever sites the codes before it went to, and a load starts from the row's own.
TEST_F(bnw_counter_test, each_save_stores_the_breakdown_of_every_site_as_it_stands) {
  bnw_counter_daily counter;
  const char* const select = "SELECT counter FROM counter_daily ORDER BY clear;";
  // The sites alternate, so that a save follows a change to a site other than the last one. The
  // site named any falls on the member that also holds the totals, so one code changes that member
  // in two ways.
  const struct {
    const char* site;
    const char* socket;
    std::int32_t code;
  } codes[] = {{"B1", "S1", 0}, {"A2", "S3", 0}, {"B1", "S1", 0}, {"any", "S1", 4},
               {"C1", "S2", -1}, {"A2", "S3", 7}, {"B1", "S2", 0}};
  // The first round starts from a new row, the second reloads that row and counts the same codes
  // on top of it.
  for (const bool reload : {false, true}) {
    counter.load(at("2024-03-05 10:00:00"), true);
    for (const auto& code : codes) {
      SCOPED_TRACE(fmt::format("{} {} {}{}", code.site, code.socket, code.code, reload ? " after a load" : ""));
      counter.add_socket_code(code.site, code.socket, code.code);
      counter.save();
      EXPECT_EQ(rows(select).at(0), json_to_string(counter.values().counter));
    }
  }
  // B1, S1 and code 0 occur twice in the list and the list runs twice, which makes 4. A result of
  // 2 would mean that the reload had lost what was stored.
  EXPECT_EQ(counter.values().counter["B1"]["S1"]["0"].asInt64(), 4);
}

// The text breaks off after the first member name. The load has to fail rather than take it for an
// empty breakdown, which a later save would write over the row. Only the start of the message is
// compared, as the rest is the parser's own wording.
TEST_F(bnw_counter_test, a_stored_breakdown_that_is_no_json_fails_the_load) {
  exec("INSERT INTO counter_monthly (clear, counter) VALUES ('2024-03-01 00:00:00', '{\"S1\":');");
  bnw_counter_monthly monthly;
  EXPECT_EQ(standard_error_of([&] { monthly.load(at("2024-03-05 10:00:00"), true); }).rfind("bad json: ", 0), 0u);
}

// The rate is count * 3600 / seconds, so 30 units in 1800 seconds give 60. Falling below either
// minimum gives 0, as 99 units do against a minimum of 100, while meeting it exactly is enough.
// With both minimums at 0, zero or negative seconds must still give 0 instead of a division by
// zero or a negative rate.
TEST_F(bnw_counter_test, units_per_hour_need_the_minimums_and_some_time) {
  const struct {
    const char* minimal_pass;
    const char* minimal_used;
    double count;
    double seconds;
    double uph;
  } cases[] = {
      {"20", "60", 100, 3600, 100.0}, {"100", "60", 99, 3600, 0},  {"20", "3600", 100, 1800, 0},
      {"0", "0", 100, 0, 0},          {"0", "0", 5, -60, 0},       {"0", "0", 30, 1800, 60.0},
  };
  for (const auto& c : cases) {
    configure({{"uph_minimal_pass", c.minimal_pass}, {"uph_minimal_used", c.minimal_used}});
    EXPECT_DOUBLE_EQ(calc_uph(c.count, c.seconds), c.uph) << c.count << " in " << c.seconds;
  }
}

TEST_F(bnw_counter_test, codes_and_seconds_from_many_threads_during_saves_are_all_counted) {
  // The run's own counter, as the sites' workers, the timer tick and the job thread share it.
  bnw_counter& counter = hourly_counter;
  // Loading before the threads start puts the shared counter on this test's row, with zero counts
  // to compare against.
  counter.load(at("2024-03-05 10:00:00"), true);
  constexpr int k_threads = 8;
  constexpr int k_rounds = 400;
  // One place for each worker and one for this thread, so the saves begin together with the
  // counting instead of after some workers are done.
  std::latch go(k_threads + 1);
  std::vector<std::thread> workers;
  for (int w = 0; w < k_threads; ++w)
    workers.emplace_back([&counter, &go, w] {
      go.arrive_and_wait();
      for (int i = 0; i < k_rounds; ++i) {
        // The remainders by 4 and by 3 combine to 12 different places for each worker, while the
        // totals under any are hit by all 8 threads at once.
        counter.add_socket_code("S" + std::to_string(w), "Socket" + std::to_string(i % 4), i % 3);
        counter.used_incr();
        if (w == 0) counter.pass_incr();
      }
    });
  go.arrive_and_wait();
  for (int save = 0; save < 50; ++save) counter.save();
  for (auto& worker : workers) worker.join();
  // The last of the 50 saves may have run while workers were still counting, so one more after the
  // joins brings the row up to the final values.
  counter.save();

  // The same counts made by one thread. Of 400 rounds, code 0 falls on 134 and codes 1 and 2 on
  // 133 each, so any ends at 1072, 1064 and 1064.
  Json::Value expected(Json::objectValue);
  for (int w = 0; w < k_threads; ++w)
    for (int i = 0; i < k_rounds; ++i) {
      // The brackets create missing members as null, and null reads as 0, so the first round at a
      // place gives 1.
      Json::Value& socket = expected["S" + std::to_string(w)]["Socket" + std::to_string(i % 4)][std::to_string(i % 3)];
      socket = socket.asInt64() + 1;
      Json::Value& any = expected["any"][std::to_string(i % 3)];
      any = any.asInt64() + 1;
    }
  const counter_values values = counter.values();
  EXPECT_EQ(values.used, k_threads * k_rounds);
  EXPECT_EQ(values.pass, k_rounds);
  EXPECT_EQ(values.counter, expected);
  EXPECT_EQ(rows("SELECT pass, used FROM counter_hourly;"),
            std::vector<std::string>{std::to_string(k_rounds) + "|" + std::to_string(k_threads * k_rounds)});
  EXPECT_EQ(json(rows("SELECT counter FROM counter_hourly;").at(0)), expected);
}

// Both loads may find the period missing and try to insert it. Neither may fail, and both must end
// on the same row. Every hour of the day is a new missing period, which gives the race 24 chances
// to show itself.
TEST_F(bnw_counter_test, two_loads_of_one_missing_period_at_once_make_one_row) {
  constexpr int k_hours = 24;
  for (int hour = 0; hour < k_hours; ++hour) {
    const pt::ptime t = at("2024-03-05 00:30:00") + pt::hours(hour);
    bnw_counter_hourly run_start;
    bnw_counter_hourly query;
    std::latch go(2);
    std::string run_start_load;
    std::string query_load;
    std::thread first([&] {
      go.arrive_and_wait();
      // Catches a failure inside the thread and keeps its text, since an exception that leaves a
      // thread ends the whole program. The strings are read after the joins, so they need no lock.
      run_start_load = refusal_of([&] { run_start.load(t, true); });
    });
    std::thread second([&] {
      go.arrive_and_wait();
      query_load = refusal_of([&] { query.load(t, true); });
    });
    first.join();
    second.join();
    EXPECT_EQ(run_start_load, "accepted") << hour;
    EXPECT_EQ(query_load, "accepted") << hour;
    EXPECT_EQ(run_start.values().rowid, query.values().rowid) << hour;
  }
  // A duplicate row in any hour would push the count above 24.
  EXPECT_EQ(count_rows("counter_hourly"), k_hours);
}

}  // namespace
