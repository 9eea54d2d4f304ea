// The statistics answers over the period counters, on a real sessions8.db.
#include "base/ptime_utils.h"
#include "records/bnw_counter.h"
#include "records/counter_statistics.h"
#include "records_fixture.h"

#include <functional>
#include <vector>

namespace {

// Checks the JSON answers built over the period rows: one period, the six current ones, and lists
// over a range given as two texts. Asking is not a mere read, because a missing period gets its
// empty row, so the tests look at the tables as well as at the answers. A range is judged before
// it is walked, and a refused one must leave the tables it would have filled empty. Lists are cut
// down to their period keys, which lets a range be compared as a plain list of strings.
class counter_statistics_test : public records_test {
protected:
  static std::vector<std::string> keys_of(const Json::Value& rows) {
    std::vector<std::string> keys;
    for (const auto& row : rows) keys.push_back(row["clear"].asString());
    return keys;
  }
};

TEST_F(counter_statistics_test, asking_for_a_period_without_a_row_makes_its_empty_row_once) {
  const auto t = ptime_from_text("2024-03-05 10:30:00");
  const Json::Value row = counters_hourly_json(t);
  EXPECT_EQ(row.getMemberNames(), (std::vector<std::string>{"clear", "counter", "fail", "pass", "rowid", "used"}));
  EXPECT_EQ(row["clear"], "2024-03-05 10:00:00");
  EXPECT_TRUE(row["counter"].isNull());
  EXPECT_EQ(row["pass"], 0);
  EXPECT_EQ(row["fail"], 0);
  EXPECT_EQ(row["used"], 0);
  EXPECT_EQ(rows("SELECT rowid, clear FROM counter_hourly;"),
            std::vector<std::string>{row["rowid"].asString() + "|2024-03-05 10:00:00"});
  // 10:59 lies in the same hour as 10:30, so the second question must find the row the first one
  // made instead of adding another.
  EXPECT_EQ(counters_hourly_json(ptime_from_text("2024-03-05 10:59:00"))["rowid"], row["rowid"]);
  EXPECT_EQ(count_rows("counter_hourly"), 1);
}

TEST_F(counter_statistics_test, a_period_answers_what_the_last_run_saved) {
  bnw_counter_daily run;
  run.load(ptime_from_text("2024-03-05 10:30:00"), true);
  run.pass_incr();
  run.add_socket_code("S1", "A1", 0);
  run.save();
  // Asks for another time of the same day and through no shared counter object, so the values can
  // come only from the row the run saved.
  const Json::Value day = counters_daily_json(ptime_from_text("2024-03-05 23:00:00"));
  EXPECT_EQ(day["pass"], 1);
  EXPECT_EQ(day["counter"], json(R"({"S1":{"A1":{"0":1}},"any":{"0":1}})"));
}

// 07:30 lies before the cut at 8, so the day is 2024-03-04 while the shift, which began at
// midnight, carries the date of the 5th.
TEST_F(counter_statistics_test, the_current_periods_are_the_six_rows_of_one_time_point) {
  configure({{"shift_daily_cut", "8"}, {"shift_daily_no", "3"}});
  const Json::Value current = counters_current_json(ptime_from_text("2024-03-05 07:30:00"));
  const struct {
    const char* member;
    const char* key;
    const char* table;
  } periods[] = {
      {"year", "2024-01-01 00:00:00", "counter_yearly"},   {"month", "2024-03-01 00:00:00", "counter_monthly"},
      {"week", "2024-03-03 00:00:00", "counter_weekly"},   {"day", "2024-03-04 00:00:00", "counter_daily"},
      {"shift", "2024-03-05 00:00:00", "counter_shiftly"}, {"hourly", "2024-03-05 07:00:00", "counter_hourly"},
  };
  EXPECT_EQ(current.size(), 6u);
  for (const auto& period : periods) {
    EXPECT_EQ(current[period.member]["clear"], period.key) << period.member;
    EXPECT_EQ(count_rows(period.table, std::string("clear = '") + period.key + "'"), 1) << period.table;
  }
}

// The walk goes from the start in whole steps while the time is before the stop, and each step
// names the period it falls in. Shifts from 07:00 step by 8 hours to 15:00 and 23:00, which gives
// the shifts of 00:00, 08:00 and 16:00. Days from 07:00 begin with the 4th, since 07:00 is before
// the cut. A month after January 31 must land in February and not skip it, and a year after
// February 29 must land in 2025.
TEST_F(counter_statistics_test, a_range_lists_the_period_of_each_step_before_its_stop) {
  configure({{"shift_daily_cut", "8"}, {"shift_daily_no", "3"}});
  using range = std::function<Json::Value(const std::string&, const std::string&)>;
  const struct {
    range list;
    const char* start;
    const char* stop;
    std::vector<std::string> keys;
  } cases[] = {
      {counters_hours_json, "2024-03-05 10:30:00", "2024-03-05 12:00:00",
       {"2024-03-05 10:00:00", "2024-03-05 11:00:00"}},
      {counters_hours_json, "2024-03-05 12:00:00", "2024-03-05 12:00:00", {}},
      {counters_hours_json, "2024-03-05 13:00:00", "2024-03-05 12:00:00", {}},
      {counters_shifts_json, "2024-03-05 07:00:00", "2024-03-05 23:30:00",
       {"2024-03-05 00:00:00", "2024-03-05 08:00:00", "2024-03-05 16:00:00"}},
      {counters_days_json, "2024-03-05 07:00:00", "2024-03-07 00:00:00", {"2024-03-04 00:00:00", "2024-03-05 00:00:00"}},
      {counters_weeks_json, "2024-03-05 00:00:00", "2024-03-13 00:00:00", {"2024-03-03 00:00:00", "2024-03-10 00:00:00"}},
      {counters_months_json, "2024-01-01 00:00:00", "2024-03-15 00:00:00",
       {"2024-01-01 00:00:00", "2024-02-01 00:00:00", "2024-03-01 00:00:00"}},
      {counters_months_json, "2024-01-31 12:00:00", "2024-04-01 00:00:00",
       {"2024-01-01 00:00:00", "2024-02-01 00:00:00", "2024-03-01 00:00:00"}},
      {counters_years_json, "2023-01-01 00:00:00", "2025-06-01 00:00:00",
       {"2023-01-01 00:00:00", "2024-01-01 00:00:00", "2025-01-01 00:00:00"}},
      {counters_years_json, "2024-02-29 00:00:00", "2026-01-01 00:00:00",
       {"2024-01-01 00:00:00", "2025-01-01 00:00:00"}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.list(c.start, c.stop)), c.keys) << c.start << " to " << c.stop;
}

// From 2024-01-01 to 2025-02-20 16:00 there are 416 days and 16 hours, exactly 10000 hours, which
// is still accepted. One second more lets a step at 16:00:00 fall before the stop and makes 10001.
// Refusing before the first row matters because the walk creates a row for each missing hour.
TEST_F(counter_statistics_test, a_range_of_too_many_steps_is_refused_before_any_row) {
  EXPECT_EQ(refusal_of([] { counters_hours_json("2023-01-01 00:00:00", "2024-12-31 00:00:00"); }),
            "1 The range from 2023-01-01 00:00:00 to 2024-12-31 00:00:00 holds more than 10000 hours; ask for a "
            "shorter one.");
  EXPECT_EQ(count_rows("counter_hourly"), 0);
  EXPECT_EQ(refusal_of([] { counters_hours_json("2024-01-01 00:00:00", "2025-02-20 16:00:01"); }).substr(0, 15),
            "1 The range fro")
      << "10,001 hours";
  EXPECT_EQ(count_rows("counter_hourly"), 0);

  const Json::Value most = counters_hours_json("2024-01-01 00:00:00", "2025-02-20 16:00:00");
  EXPECT_EQ(most.size(), 10000u);
  // The stop itself is not part of the range, so the last of the 10000 hours begins at 15:00.
  EXPECT_EQ(most[9999]["clear"], "2025-02-20 15:00:00");
  EXPECT_EQ(count_rows("counter_hourly"), 10000);
}

// Either end may be the unreadable one. Were the second text read only after the walk had begun,
// the rows made by then would stay behind.
TEST_F(counter_statistics_test, a_range_that_cannot_be_read_is_refused_before_any_row) {
  EXPECT_EQ(refusal_of([] { counters_days_json("yesterday", "2024-03-05 00:00:00"); }).rfind("1 \"yesterday\" is not a time", 0),
            0u);
  EXPECT_EQ(refusal_of([] { counters_days_json("2024-03-01 00:00:00", "2024-03-32 00:00:00"); })
                .rfind("1 \"2024-03-32 00:00:00\" is not a time", 0),
            0u);
  // The texts are fine here and the setting is what fails, so the shift count too has to be
  // checked before a row is made.
  configure({{"shift_daily_no", "0"}});
  EXPECT_EQ(refusal_of([] { counters_shifts_json("2024-03-01 00:00:00", "2024-03-02 00:00:00"); }),
            "1 shift_daily_no must lie between 1 and 24, not 0.");
  EXPECT_EQ(count_rows("counter_daily") + count_rows("counter_shiftly"), 0);
}

}  // namespace
