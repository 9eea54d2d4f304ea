// The answers of the statistics queries over the period counters: the row of one period, the rows
// of all six periods of one time point, and the rows of one period kind over a time range. Each
// answer loads counters of its own (never the run's six), so asking for a period that has no row
// yet inserts its empty row.
//
// Called on the API server thread and by Lua callers; no lock of its own beyond the counters'.
// Database failures are BE_SQLITE; a stored breakdown that is not JSON is std::runtime_error.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/value.h>

#include <string>

// The row JSON (bnw_counter::row_json) of the period of that kind that holds the UTC time point,
// or null when no row can be had even after the insert.
Json::Value counters_hourly_json(const boost::posix_time::ptime& t);
Json::Value counters_shiftly_json(const boost::posix_time::ptime& t);
Json::Value counters_daily_json(const boost::posix_time::ptime& t);
Json::Value counters_weekly_json(const boost::posix_time::ptime& t);
Json::Value counters_monthly_json(const boost::posix_time::ptime& t);
Json::Value counters_yearly_json(const boost::posix_time::ptime& t);
// {"year", "month", "week", "day", "shift", "hourly"}: the six rows of one time point.
Json::Value counters_current_json(const boost::posix_time::ptime& t);

// The rows of the periods that hold start, start + 1 step, ... while before stop, in that order;
// start and stop are texts "YYYY-MM-DD HH:MM:SS" (ptime_from_text), and a start not before stop
// gives an empty array. Steps: 1 hour, 24 / shift_daily_no hours, 1 day, 7 days, 1 calendar month
// and 1 calendar year (a month step from the 31st lands on the next month's last day), so every
// month and year is listed once. BE_GENERIC, before any row is read or made, for a text that is no
// time, for a range of more than range_step_cap steps, and for a shift count outside 1 to 24.
Json::Value counters_hours_json(const std::string& start, const std::string& stop);
Json::Value counters_shifts_json(const std::string& start, const std::string& stop);
Json::Value counters_days_json(const std::string& start, const std::string& stop);
Json::Value counters_weeks_json(const std::string& start, const std::string& stop);
Json::Value counters_months_json(const std::string& start, const std::string& stop);
Json::Value counters_years_json(const std::string& start, const std::string& stop);

// Each step can insert a row, on the API server's one thread: a century of hours would be 876,000
// rows while every other client waits.
inline constexpr int range_step_cap = 10000;
