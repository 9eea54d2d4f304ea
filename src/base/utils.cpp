/*
 * Turns times, positions, numbers and bytes into text and back, and holds integers within range
 * where a result would overflow. Current time passes through utc_now_string to utc_time_string,
 * which writes years up to 9999 by its own arithmetic and leaves later ones to the C library. The
 * strtod and strtoll calls share one "C" locale, built at first use by classic_c_locale, so the
 * process locale does not change what counts as a decimal point. The strict reader takes a whole
 * field or throws, while the conv readers stop at the first character that does not fit.
 */
#include "base/utils.h"

#include "base/botex.h"
#include "base/debug.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <locale.h>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

// Changes no byte, but the copy goes through a C string and so ends at the first NUL.
std::string utf8_to_ansi(const std::string& text) { return std::string(text.c_str()); }

namespace {

// The seconds of the years 1970 to 9999, whose "%F %T" text is always 19 characters.
constexpr std::int64_t k_seconds_of_day = 86400;
// An exclusive bound: day 2932896 is 9999-12-31, the last one with a four-digit year.
constexpr std::int64_t k_days_to_year_10000 = 2932897;

// Fills from the right, so short values get leading zeros: 7 with a count of 2 gives "07". Digits
// beyond the count are dropped and no terminator is written.
void put_digits(char* at, unsigned value, int count) {
  for (int i = count - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// "%F %T" of a time in those years, from the civil date of its day count (the days-to-date rule of
// the proleptic Gregorian calendar, in eras of 400 years): the books stamp rows and parts several
// times a part, and strftime with gmtime costs many times this.
std::string civil_time_text(std::int64_t seconds) {
  // Needs seconds of zero or more: division truncates towards zero, so a negative time would land
  // on the wrong day. utc_time_string rejects those first.
  const std::int64_t days = seconds / k_seconds_of_day;
  const auto second_of_day = static_cast<unsigned>(seconds % k_seconds_of_day);
  // Years are counted from March so that a leap day comes last in its year and shifts no other
  // month. For 2000-02-29, days is 11016 and shifted 730484, which gives era 4 and day_of_era
  // 146096, the last day of that era.
  const std::int64_t shifted = days + 719468;  // from 0000-03-01
  const std::int64_t era = shifted / 146097;
  const auto day_of_era = static_cast<unsigned>(shifted - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 - 1 is 145999, giving year 399, where without it the result would be
  // 400, a year past the era.
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // From March the month lengths repeat 31, 30, 31, 30, 31, which is 153 days in five months. Day
  // 365 of the example gives month 11, and 365 - 337 + 1 makes it the 29th.
  const unsigned month_from_march = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const unsigned month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year: 4 * 400 + 399 + 1 is 2000.
  const auto year = static_cast<unsigned>(era * 400 + year_of_era + (month <= 2 ? 1 : 0));
  std::string text("0000-00-00 00:00:00");
  // The offsets step over the separators already in the template.
  put_digits(text.data(), year, 4);
  put_digits(text.data() + 5, month, 2);
  put_digits(text.data() + 8, day, 2);
  put_digits(text.data() + 11, second_of_day / 3600, 2);
  put_digits(text.data() + 14, second_of_day / 60 % 60, 2);
  put_digits(text.data() + 17, second_of_day % 60, 2);
  return text;
}

}  // namespace

std::string utc_time_string(std::int64_t seconds) {
  if (seconds < 0) throw std::runtime_error("could not convert calendar time to UTC time");
  // From here on seconds is not negative, as civil_time_text requires.
  if (seconds < k_days_to_year_10000 * k_seconds_of_day) return civil_time_text(seconds);
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm broken{};
  // Fails when the year does not fit the int of std::tm.
  if (gmtime_r(&t, &broken) == nullptr) throw std::runtime_error("could not convert calendar time to UTC time");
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
  // Keeps the parsing independent of the global C++ locale, which a new stream would otherwise
  // take.
  in.imbue(std::locale::classic());
  in >> std::get_time(&broken, "%Y-%m-%d %H:%M:%S");
  // A text that stops early leaves the fields it did not reach at zero. Like the original platform's
  // conversion, a result before 1970 (the all-zero time among them) reads as -1.
  const std::int64_t seconds = timegm(&broken);
  return seconds < 0 ? -1 : seconds;
}

// The date is what stands before the first space, so a year of more than four digits is kept
// whole.
std::string utc_date_string() {
  const std::string now = utc_now_string();
  return now.substr(0, now.find(' '));
}

std::string utc_now_string() { return utc_time_string(static_cast<std::int64_t>(std::time(nullptr))); }

void sleep_ms(std::int64_t ms) {
  // A negative wait counts as zero. The steady clock keeps the wait unaffected by changes to the
  // system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(ms, 0));
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

// The point must not be null. Three decimals are kept, so 1.23456 is read back by
// parse_position_conf as 1.235.
std::string format_position_conf(const std::shared_ptr<zu_point_t>& point) {
  return fmt::format("{:.3f} {:.3f} {:.3f}", point->x, point->y, point->z);
}

namespace {

zu_point_t parsed_position(const std::string& text) {
  std::vector<std::string> fields;
  // A run of blanks separates once, but a blank at either end still makes an empty field: " 1 2 3"
  // splits into four and is refused.
  boost::split(fields, text, boost::is_any_of(" \t"), boost::token_compress_on);
  if (fields.size() != 3) BOT_THROW(BE_GENERIC, "unexpected position conf");
  return zu_point_t(conv::stod(fields[0]), conv::stod(fields[1]), conv::stod(fields[2]));
}

}  // namespace

// Each call returns a point of its own, so changing one does not alter another caller's.
std::shared_ptr<zu_point_t> parse_position_conf(const std::string& text) {
  return std::make_shared<zu_point_t>(parsed_while_unchanged<parsed_position>(text));
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The second text must be lower-case letters: setting bit 0x20 folds 'I' to 'i', and no character
// but a letter becomes a letter that way.
bool same_letters(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return (a | 0x20) == b; });
}

std::size_t skip_digits(std::string_view text, std::size_t at) {
  while (at < text.size() && is_digit(text[at])) ++at;
  // Returns the start unchanged when no digit is there, which is how is_strict_number detects an
  // empty run.
  return at;
}

// "inf", "infinity", "nan" or "nan(<word characters>)", in any case.
bool is_special_number(std::string_view text) {
  if (same_letters(text, "inf") || same_letters(text, "infinity") || same_letters(text, "nan")) return true;
  // The length test comes first because it keeps text[3] and the size() - 5 below in range.
  // "nan()" has exactly 5 characters and passes with an empty word.
  if (text.size() < 5 || !same_letters(text.substr(0, 3), "nan") || text[3] != '(' || text.back() != ')') return false;
  const std::string_view word = text.substr(4, text.size() - 5);
  return std::all_of(word.begin(), word.end(), is_word);
}

// A sign, then digits with a point somewhere and at least one digit, then an exponent with at least
// one digit; or a special number. Matched by hand: the motion options read their numbers at every
// move.
bool is_strict_number(std::string_view text) {
  std::size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (is_special_number(text.substr(at))) return true;
  const std::size_t whole_end = skip_digits(text, at);
  bool has_digits = whole_end > at;
  at = whole_end;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction_end = skip_digits(text, at + 1);
    // Digits on either side of the point are enough: "5." and ".5" pass, "." does not.
    has_digits = has_digits || fraction_end > at + 1;
    at = fraction_end;
  }
  if (!has_digits) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent_end = skip_digits(text, at);
    if (exponent_end == at) return false;
    at = exponent_end;
  }
  // Whatever is left over refuses the text, so "1 " and "0x10" fail.
  return at == text.size();
}

}  // namespace

double strict_double(const std::string& field) {
  // Checked before conversion because strtod alone would skip leading blanks, accept hexadecimal
  // and ignore a tail.
  if (!is_strict_number(field)) throw boost::bad_lexical_cast();
  errno = 0;
  const double value = strtod_l(field.c_str(), nullptr, classic_c_locale());
  // ERANGE also reports results too small to hold, and those are accepted: "1e-400" passes while
  // "1e400" throws. A written "inf" sets no error and passes.
  if (errno == ERANGE && std::isinf(value)) throw boost::bad_lexical_cast();
  return value;
}

namespace {

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// '=' has no value here, so base64_decode strips the padding before it looks up digits.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    // A last group of n bytes is filled up with zero bits and gives n + 1 digits, then '='. The
    // single byte "M" (0x4d) makes the group 0x4d0000, digits 19 and 16, and so "TQ==".
    const std::size_t taken = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i)
      group = (group << 8) | (i < taken ? static_cast<unsigned char>(bytes[at + i]) : 0u);
    for (std::size_t i = 0; i < 4; ++i)
      text += i <= taken ? base64_alphabet[(group >> (18 - 6 * i)) & 0x3f] : '=';
  }
  return text;
}

std::string base64_decode(std::string_view text) {
  // At most two '=' are taken as padding, and none is required. A third stays among the digits and
  // is refused there.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view digits = text.substr(0, text.size() - padding);
  std::string bytes;
  bytes.reserve(digits.size() * 3 / 4);
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : digits) {
    const int value = base64_value(c);
    if (value < 0) BOT_THROW(BE_GENERIC, "invalid base64 text.");
    // Bits already written out stay above the held ones until they shift away, and the 0xff mask
    // below ignores them. For "TQ", 19 and 16 make 1232 with 12 bits held; shifted right by 4 that
    // is 77, "M".
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes += static_cast<char>((bits >> held) & 0xff);
    }
  }
  // One digit alone cannot finish a byte; the bits left over by two or three are the padding's.
  if (digits.size() % 4 == 1) BOT_THROW(BE_GENERIC, "invalid base64 text.");
  return bytes;
}

int clamp_to_int(std::int64_t value) {
  constexpr std::int64_t low = std::numeric_limits<int>::min();
  constexpr std::int64_t high = std::numeric_limits<int>::max();
  return static_cast<int>(value < low ? low : value > high ? high : value);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both signs agree, so the sign of b tells which end was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  // Taking away a negative number can only overflow upwards: 0 minus the lowest value gives the
  // highest.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

locale_t classic_c_locale() {
  // Built once, even when threads race to the first call, and kept for the life of the process.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

namespace conv {
namespace {

[[noreturn]] void invalid(const char* name) { throw std::invalid_argument(std::string("invalid ") + name + " argument"); }
[[noreturn]] void out_of_range(const char* name) { throw std::out_of_range(std::string(name) + " argument out of range"); }

// Leading blanks are skipped and reading stops at the first character that does not fit, with
// index counting everything consumed: " 42x" gives 42 and index 3. Base 0 goes by the prefix, so
// "0x1f" is 31.
std::int64_t parse_integer(const char* name, const std::string& text, std::size_t* index, int base,
                           std::int64_t low, std::int64_t high) {
  // The C library leaves the end pointer unset for any other base, so nothing could be counted.
  if (base != 0 && (base < 2 || base > 36)) invalid(name);
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll does not clear errno on success, so an old ERANGE would be taken for this call's.
  errno = 0;
  const long long value = strtoll_l(begin, &end, base, classic_c_locale());
  if (end == begin) invalid(name);
  // For stoll the bounds are the whole 64-bit range, so only ERANGE can reveal an overflow there.
  if (errno == ERANGE || value < low || value > high) out_of_range(name);
  if (index) *index = static_cast<std::size_t>(end - begin);
  return value;
}

}  // namespace

std::int32_t stoi(const std::string& text, std::size_t* index, int base) {
  return static_cast<std::int32_t>(parse_integer("stoi", text, index, base, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Holds to 32 bits even where the platform's long is wider.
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
  // Unlike strict_double, this also throws for a value too small to hold, such as "1e-400".
  if (errno == ERANGE) out_of_range("stod");
  if (index) *index = static_cast<std::size_t>(end - begin);
  return value;
}

// Does not throw on bad input: text without a number gives 0, and an overflow gives an infinity.
double atof(const std::string& text) { return strtod_l(text.c_str(), nullptr, classic_c_locale()); }

// Reads 64 bits first and then clamps, so "3000000000" gives 2147483647 instead of wrapping.
std::int32_t atoi(const std::string& text) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(atoll(text), std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// strtoll holds an overflow at LLONG_MIN or LLONG_MAX already.
std::int64_t atoll(const std::string& text) { return strtoll_l(text.c_str(), nullptr, 10, classic_c_locale()); }

}  // namespace conv
