// Time points to and from the program's time texts.
#include "base/botex.h"
#include "base/ptime_utils.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

namespace pt = boost::posix_time;
namespace greg = boost::gregorian;

pt::ptime at(int year, int month, int day, int hours, int minutes, int seconds, int microseconds = 0) {
  return pt::ptime(greg::date(year, month, day), pt::hours(hours) + pt::minutes(minutes) + pt::seconds(seconds) +
                                                     pt::microseconds(microseconds));
}

TEST(ptime_utils, a_time_point_gives_its_whole_seconds_and_its_own_calendar_fields) {
  const struct {
    pt::ptime t;
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {at(1970, 1, 1, 0, 0, 0, 999999), 0, "1970-01-01 00:00:00"},
      {at(1970, 1, 1, 0, 0, 1), 1, "1970-01-01 00:00:01"},
      {at(2024, 3, 5, 14, 7, 9, 500000), 1709647629, "2024-03-05 14:07:09"},
      {at(2024, 2, 29, 23, 59, 59), 1709251199, "2024-02-29 23:59:59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ptime_to_time_t(c.t), c.seconds) << c.text;
    EXPECT_EQ(ptime_to_text(c.t), c.text);
  }
}

TEST(ptime_utils, a_time_point_before_1970_has_no_text) {
  for (const pt::ptime& t : {at(1969, 12, 31, 23, 59, 59, 500000), at(1900, 1, 1, 0, 0, 0)}) {
    try {
      ptime_to_text(t);
      ADD_FAILURE() << pt::to_simple_string(t) << " was written";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "could not convert calendar time to UTC time");
    }
  }
}

TEST(ptime_utils, a_time_text_reads_as_the_date_time_library_reads_it) {
  const struct {
    const char* text;
    pt::ptime t;
  } cases[] = {
      {"2024-03-05 10:30:00", at(2024, 3, 5, 10, 30, 0)},
      {"2024-Mar-05 10:30:00.25", at(2024, 3, 5, 10, 30, 0, 250000)},
      {"2024-03-05 10:30", at(2024, 3, 5, 10, 30, 0)},
      {"1969-12-31 23:59:59", at(1969, 12, 31, 23, 59, 59)},
  };
  for (const auto& c : cases) EXPECT_EQ(ptime_from_text(c.text), c.t) << c.text;
}

TEST(ptime_utils, a_text_that_is_no_time_is_refused_with_its_text) {
  for (const char* text : {"", "2024-03-05", "yesterday", "2024-13-05 10:00:00", "2024-02-30 00:00:00",
                           "2024-03-05 10:30:00 and more", "not-a-date-time"}) {
    try {
      ptime_from_text(text);
      ADD_FAILURE() << '"' << text << "\" was read";
    } catch (const botex& e) {
      EXPECT_EQ(botex_code(e), BE_GENERIC);
      EXPECT_EQ(botex_info_of(e)["info"].asString().rfind(std::string("\"") + text + "\" is not a time", 0), 0u)
          << botex_info_of(e)["info"].asString();
    }
  }
}

}  // namespace
