// Time points (Boost.Date_Time ptime, no time zone, meant as UTC) to and from the program's time
// texts. Used by the period counters, the statistics, the parts' trail and the run's stamps.
// Stateless; callable from any thread.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <string>

// Whole seconds since 1970-01-01 00:00:00, truncated toward zero.
std::int64_t ptime_to_time_t(const boost::posix_time::ptime& t);
// "%F %T" of the whole seconds (utc_time_string): the time point's own calendar fields. A time
// point before 1970 throws std::runtime_error "could not convert calendar time to UTC time".
std::string ptime_to_text(const boost::posix_time::ptime& t);
// A date and a time separated by one blank, as the date-time library reads them: year-month-day
// (the month as a number or an English month name) and hours:minutes:seconds with an optional
// fraction. A text that is no such time raises BE_GENERIC naming the text and what is wrong with it.
boost::posix_time::ptime ptime_from_text(const std::string& text);
