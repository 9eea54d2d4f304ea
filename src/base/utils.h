// Small shared helpers: time texts, position texts, the classic locale and the text-to-number
// conversions. Stateless; callable from any thread.
//
// Times in stored data are UTC whatever the process's time zone, and numbers are written and read
// in the classic "C" form whatever global locale is installed (fmt and the conversions below, never
// printf or streams, which follow the locale).
#pragma once

#include "base/zu_point.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <locale.h>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// Texts are UTF-8 throughout; only an embedded NUL cuts the text, as the window functions would.
std::string utf8_to_ansi(const std::string& text);

// "%F %T" of a time in seconds since 1970 UTC; std::runtime_error
// "could not convert calendar time to UTC time" when it cannot be broken down.
std::string utc_time_string(std::int64_t seconds);
// Reads "%Y-%m-%d %H:%M:%S" as UTC (the texts the program writes are UTC); -1 when nothing matches
// or the time lies before 1970.
std::int64_t time_from_string(const std::string& text);
// The current time as "%F %T" UTC.
std::string utc_now_string();
// The current UTC date as "%F", the name of a day's folder of damaged database files.
std::string utc_date_string();

// Sleeps the calling thread until the steady clock has passed now + ms, sleeping again for what is
// left when it wakes early; 0 or less returns at once. The wall clock plays no part.
void sleep_ms(std::int64_t ms);

// "%.3f %.3f %.3f" of x, y and z, in the classic locale.
std::string format_position_conf(const std::shared_ptr<zu_point_t>& point);
// Exactly three numbers separated by blanks or tabs; BE_GENERIC "unexpected position conf" otherwise.
std::shared_ptr<zu_point_t> parse_position_conf(const std::string& text);

// What `parse` makes of the text, the parse done again only when the text differs from the last one
// this thread gave it: the head reads its limits and offsets as configuration texts at every move,
// and those texts seldom change. A text that fails is not kept, so it fails every time.
template <auto parse>
auto parsed_while_unchanged(const std::string& text) {
  struct kept_parse {
    std::string text;
    std::decay_t<decltype(parse(text))> value{};
    bool kept = false;
  };
  thread_local kept_parse last;
  if (!last.kept || last.text != text) {
    last.kept = false;
    last.value = parse(text);
    last.text = text;
    last.kept = true;
  }
  return last.value;
}

// Counters kept in 64 bits meet interfaces of int: the value limited to the range of int.
int clamp_to_int(std::int64_t value);
// a + b and a - b held at the limits of int64 instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

// The classic "C" locale, made once and never freed, for the *_l functions (strtod_l, strtoll_l)
// that read stored numbers: a global locale installed for the translations never changes them.
locale_t classic_c_locale();

// One number as a whole, as a strict lexical cast takes it ("1.5", "-2e3", "inf"), but always read
// in the classic locale: stored numbers have a decimal point whatever locale the translations
// install. boost::bad_lexical_cast for anything else (an empty field, text after the number, a
// field ending in "+", "-", "e" or "E") and for a number too large for a double.
double strict_double(const std::string& field);

// Standard Base64 (RFC 4648 alphabet, completed with "=" to a multiple of four, no line breaks).
std::string base64_encode(std::string_view bytes);
// The bytes of a Base64 text, the padding's zero bits dropped; BE_GENERIC "invalid base64 text."
// for a character outside the alphabet, a "=" before the end, or a text cut inside a byte.
std::string base64_decode(std::string_view text);

// Text-to-number conversions with the widths and error texts of the original platform: `int` and
// `long` are 32-bit, and failures throw std::invalid_argument("invalid stoi argument") or
// std::out_of_range("stoi argument out of range") (likewise stol, stoll, stod). Leading white space
// is skipped and text after the number is ignored, as with the standard functions; `index`
// receives the number of characters used. A base other than 0 or 2 to 36 is an invalid argument.
namespace conv {
std::int32_t stoi(const std::string& text, std::size_t* index = nullptr, int base = 10);
std::int32_t stol(const std::string& text, std::size_t* index = nullptr, int base = 10);
std::int64_t stoll(const std::string& text, std::size_t* index = nullptr, int base = 10);
double stod(const std::string& text, std::size_t* index = nullptr);

// The lenient conversions of the C library (atof, atoi, atoll), in the classic locale: leading
// white space skipped, the longest leading number taken and the rest ignored, 0 for a text without
// one; never a failure. An integer beyond the type's range is held at its limit (the C functions
// leave that undefined), a decimal beyond the double's range is an infinity.
double atof(const std::string& text);
std::int32_t atoi(const std::string& text);
std::int64_t atoll(const std::string& text);
}  // namespace conv
