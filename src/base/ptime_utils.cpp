#include "base/ptime_utils.h"

#include "base/botex.h"
#include "base/utils.h"

#include <boost/date_time/posix_time/time_parsers.hpp>
#include <fmt/format.h>

#include <exception>
#include <stdexcept>

namespace {

const boost::posix_time::ptime& epoch() {
  static const boost::posix_time::ptime start(boost::gregorian::date(1970, 1, 1));
  return start;
}

}  // namespace

std::int64_t ptime_to_time_t(const boost::posix_time::ptime& t) {
  return (t - epoch()).total_microseconds() / 1000000;
}

std::string ptime_to_text(const boost::posix_time::ptime& t) {
  // Truncation toward zero would turn the last second before 1970 into 1970 itself.
  if (t < epoch()) throw std::runtime_error("could not convert calendar time to UTC time");
  return utc_time_string(ptime_to_time_t(t));
}

boost::posix_time::ptime ptime_from_text(const std::string& text) {
  // The library's own failures range from a lexical cast to an index error of its splitting; the
  // caller (an API client, most often) needs to know which text was wrong.
  try {
    const boost::posix_time::ptime t = boost::posix_time::time_from_string(text);
    if (!t.is_special()) return t;
  } catch (const std::exception& e) {
    BOT_THROW(BE_GENERIC, fmt::format("\"{}\" is not a time \"YYYY-MM-DD HH:MM:SS\": {}", text, e.what()));
  }
  BOT_THROW(BE_GENERIC, fmt::format("\"{}\" is not a time \"YYYY-MM-DD HH:MM:SS\"", text));
}
