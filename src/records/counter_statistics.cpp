#include "records/counter_statistics.h"

#include "base/botex.h"
#include "base/ptime_utils.h"
#include "records/bnw_counter.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace {

namespace pt = boost::posix_time;

template <class COUNTER>
Json::Value row_of(const pt::ptime& t) {
  COUNTER counter;
  counter.load(t, true);
  return counter.values().rowid < 0 ? Json::Value() : counter.row_json();
}

// The n-th step of a list: a time point, or +infinity past the last date the calendar holds.
using step_rule = pt::ptime (*)(const pt::ptime& start, int n, int hours);

pt::ptime hours_step(const pt::ptime& start, int n, int hours) {
  return start + pt::hours(static_cast<std::int64_t>(hours) * n);
}

// Counted from start each time, so that a month step that had to shorten the day (from the 31st)
// does not carry that into the later months.
pt::ptime months_step(const pt::ptime& start, int n, int months) {
  const boost::gregorian::date day = start.date();
  const int total = (day.month() - 1) + months * n;
  const int year = day.year() + total / 12;
  if (year > 9999) return pt::ptime(pt::pos_infin);
  const int month = total % 12 + 1;
  const int last = boost::gregorian::gregorian_calendar::end_of_month_day(year, month);
  return pt::ptime(boost::gregorian::date(year, month, std::min<int>(day.day(), last)), start.time_of_day());
}

struct range_kind {
  const char* unit;  // what a step is called in the refusal
  step_rule step;
  int size;          // hours or months per step; 0 for a shift, read from the configuration
};

// Every time point of the list, before any row is touched.
std::vector<pt::ptime> steps_of(const range_kind& kind, const std::string& start_text, const std::string& stop_text) {
  const int size = kind.size ? kind.size : shift_length_hours();
  const pt::ptime start = ptime_from_text(start_text);
  const pt::ptime stop = ptime_from_text(stop_text);
  std::vector<pt::ptime> steps;
  for (int n = 0; n <= range_step_cap; ++n) {
    const pt::ptime t = kind.step(start, n, size);
    if (!(t < stop)) return steps;
    steps.push_back(t);
  }
  BOT_THROW(BE_GENERIC, fmt::format("The range from {} to {} holds more than {} {}; ask for a shorter one.",
                                    start_text, stop_text, range_step_cap, kind.unit));
}

template <class COUNTER>
Json::Value range_of(const range_kind& kind, const std::string& start, const std::string& stop) {
  Json::Value rows(Json::arrayValue);
  for (const pt::ptime& t : steps_of(kind, start, stop)) rows.append(row_of<COUNTER>(t));
  return rows;
}

}  // namespace

Json::Value counters_hourly_json(const pt::ptime& t) { return row_of<bnw_counter_hourly>(t); }
Json::Value counters_shiftly_json(const pt::ptime& t) { return row_of<bnw_counter_shiftly>(t); }
Json::Value counters_daily_json(const pt::ptime& t) { return row_of<bnw_counter_daily>(t); }
Json::Value counters_weekly_json(const pt::ptime& t) { return row_of<bnw_counter_weekly>(t); }
Json::Value counters_monthly_json(const pt::ptime& t) { return row_of<bnw_counter_monthly>(t); }
Json::Value counters_yearly_json(const pt::ptime& t) { return row_of<bnw_counter_yearly>(t); }

Json::Value counters_current_json(const pt::ptime& t) {
  Json::Value current(Json::objectValue);
  current["year"] = counters_yearly_json(t);
  current["month"] = counters_monthly_json(t);
  current["week"] = counters_weekly_json(t);
  current["day"] = counters_daily_json(t);
  current["shift"] = counters_shiftly_json(t);
  current["hourly"] = counters_hourly_json(t);
  return current;
}

Json::Value counters_hours_json(const std::string& start, const std::string& stop) {
  return range_of<bnw_counter_hourly>({"hours", hours_step, 1}, start, stop);
}
Json::Value counters_shifts_json(const std::string& start, const std::string& stop) {
  return range_of<bnw_counter_shiftly>({"shifts", hours_step, 0}, start, stop);
}
Json::Value counters_days_json(const std::string& start, const std::string& stop) {
  return range_of<bnw_counter_daily>({"days", hours_step, 24}, start, stop);
}
Json::Value counters_weeks_json(const std::string& start, const std::string& stop) {
  return range_of<bnw_counter_weekly>({"weeks", hours_step, 24 * 7}, start, stop);
}
Json::Value counters_months_json(const std::string& start, const std::string& stop) {
  return range_of<bnw_counter_monthly>({"months", months_step, 1}, start, stop);
}
Json::Value counters_years_json(const std::string& start, const std::string& stop) {
  return range_of<bnw_counter_yearly>({"years", months_step, 12}, start, stop);
}
