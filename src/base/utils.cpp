#include "base/utils.h"

#include "base/botex.h"
#include "base/debug.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <locale.h>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <vector>

std::string utf8_to_ansi(const std::string& text) { return std::string(text.c_str()); }

std::string utc_time_string(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm broken{};
  if (seconds < 0 || gmtime_r(&t, &broken) == nullptr)
    throw std::runtime_error("could not convert calendar time to UTC time");
  char buffer[80] = {};
  if (std::strftime(buffer, sizeof buffer, "%F %T", &broken) == 0) {
    BOT_LOG(error) << "strftime size == 0";
    return {};
  }
  return buffer;
}

std::int64_t time_from_string(const std::string& text) {
  std::tm broken{};
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> std::get_time(&broken, "%Y-%m-%d %H:%M:%S");
  // A text that stops early leaves the fields it did not reach at zero. Like the original platform's
  // conversion, a result before 1970 (the all-zero time among them) reads as -1.
  const std::int64_t seconds = timegm(&broken);
  return seconds < 0 ? -1 : seconds;
}

std::string utc_date_string() {
  const std::string now = utc_now_string();
  return now.substr(0, now.find(' '));
}

std::string utc_now_string() { return utc_time_string(static_cast<std::int64_t>(std::time(nullptr))); }

std::string format_position_conf(const std::shared_ptr<zu_point_t>& point) {
  return fmt::format("{:.3f} {:.3f} {:.3f}", point->x, point->y, point->z);
}

std::shared_ptr<zu_point_t> parse_position_conf(const std::string& text) {
  std::vector<std::string> fields;
  boost::split(fields, text, boost::is_any_of(" \t"), boost::token_compress_on);
  if (fields.size() != 3) BOT_THROW(BE_GENERIC, "unexpected position conf");
  return std::make_shared<zu_point_t>(conv::stod(fields[0]), conv::stod(fields[1]), conv::stod(fields[2]));
}

int clamp_to_int(std::int64_t value) {
  constexpr std::int64_t low = std::numeric_limits<int>::min();
  constexpr std::int64_t high = std::numeric_limits<int>::max();
  return static_cast<int>(value < low ? low : value > high ? high : value);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

locale_t classic_c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

namespace conv {
namespace {

[[noreturn]] void invalid(const char* name) { throw std::invalid_argument(std::string("invalid ") + name + " argument"); }
[[noreturn]] void out_of_range(const char* name) { throw std::out_of_range(std::string(name) + " argument out of range"); }

std::int64_t parse_integer(const char* name, const std::string& text, std::size_t* index, int base,
                           std::int64_t low, std::int64_t high) {
  // The C library leaves the end pointer unset for any other base, so nothing could be counted.
  if (base != 0 && (base < 2 || base > 36)) invalid(name);
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = strtoll_l(begin, &end, base, classic_c_locale());
  if (end == begin) invalid(name);
  if (errno == ERANGE || value < low || value > high) out_of_range(name);
  if (index) *index = static_cast<std::size_t>(end - begin);
  return value;
}

}  // namespace

std::int32_t stoi(const std::string& text, std::size_t* index, int base) {
  return static_cast<std::int32_t>(parse_integer("stoi", text, index, base, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

std::int32_t stol(const std::string& text, std::size_t* index, int base) {
  return static_cast<std::int32_t>(parse_integer("stol", text, index, base, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

std::int64_t stoll(const std::string& text, std::size_t* index, int base) {
  return parse_integer("stoll", text, index, base, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max());
}

double stod(const std::string& text, std::size_t* index) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = strtod_l(begin, &end, classic_c_locale());
  if (end == begin) invalid("stod");
  if (errno == ERANGE) out_of_range("stod");
  if (index) *index = static_cast<std::size_t>(end - begin);
  return value;
}

}  // namespace conv
