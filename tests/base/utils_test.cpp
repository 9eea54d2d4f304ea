// The shared helpers: text-to-number conversions, UTC time texts in a non-UTC zone, position texts
// under a foreign global locale, JSON texts and the SQLite failure texts of a real statement.
#include "base/botex.h"
#include "base/json_utils.h"
#include "base/locale.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "test_env.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/locale/generator.hpp>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <json/writer.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>
#include <locale>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- conversions --------------------------------------------------------------------------------

// The value as text, or the kind and text of the exception.
std::string converted(const std::function<std::string()>& convert) {
  // Both kinds derive from std::logic_error and are told apart by the prefix, so one string
  // comparison in a table row covers value, kind and text. An exception of another type passes
  // through and fails the test.
  try {
    return convert();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid_argument: ") + e.what();
  } catch (const std::out_of_range& e) {
    return std::string("out_of_range: ") + e.what();
  }
}

// Lets a table row choose the conversion by name. A name that matches none of the three integer
// ones ends at stod, which takes no base, so base is ignored there. The {} format writes the
// shortest text that reads back as the same double, so 2500.0 becomes "2500".
std::string convert(const std::string& function, const std::string& text, std::size_t* used, int base = 10) {
  if (function == "stoi") return std::to_string(conv::stoi(text, used, base));
  if (function == "stol") return std::to_string(conv::stol(text, used, base));
  if (function == "stoll") return std::to_string(conv::stoll(text, used, base));
  return fmt::format("{}", conv::stod(text, used));
}

TEST(conversions, values_and_error_texts) {
  struct row {
    const char* function;
    const char* text;
    const char* result;
    std::size_t used;  // characters read, for the rows that give a value
  };
  // stol is held to 32 bits: 2147483647 passes and 3000000000 is out of range, although a 64-bit
  // long could hold it. The integer conversions stop at the first character that is no digit, so
  // "-5.9" gives -5 after two characters.
  const row rows[] = {
      {"stol", "12abc", "12", 2},
      {"stol", "abc", "invalid_argument: invalid stol argument", 0},
      {"stol", "", "invalid_argument: invalid stol argument", 0},
      {"stol", "3000000000", "out_of_range: stol argument out of range", 0},
      {"stol", "-2147483648", "-2147483648", 11},
      {"stol", "2147483647", "2147483647", 10},
      {"stol", "-2147483649", "out_of_range: stol argument out of range", 0},
      {"stol", "  \t42", "42", 5},
      {"stol", "+7 ", "7", 2},
      {"stoi", "2147483648", "out_of_range: stoi argument out of range", 0},
      {"stoi", "x1", "invalid_argument: invalid stoi argument", 0},
      {"stoi", "-5.9", "-5", 2},
      {"stoll", "3000000000", "3000000000", 10},
      {"stoll", "9223372036854775807", "9223372036854775807", 19},
      {"stoll", "9223372036854775808", "out_of_range: stoll argument out of range", 0},
      {"stoll", "-", "invalid_argument: invalid stoll argument", 0},
      {"stod", "1.5", "1.5", 3},
      {"stod", " 2.5e3mm", "2500", 6},
      {"stod", "-0.125", "-0.125", 6},
      {"stod", "1e400", "out_of_range: stod argument out of range", 0},
      {"stod", "-1e400", "out_of_range: stod argument out of range", 0},
      {"stod", "one", "invalid_argument: invalid stod argument", 0},
      {"stod", ".", "invalid_argument: invalid stod argument", 0},
  };
  for (const auto& r : rows) {
    // The count includes leading blanks: "  \t42" reads three of them and two digits, which makes
    // 5. It starts at 0 and has to be 0 still after a conversion that throws.
    std::size_t used = 0;
    EXPECT_EQ(converted([&] { return convert(r.function, r.text, &used); }), r.result) << r.function << "(" << r.text << ")";
    EXPECT_EQ(used, r.used) << r.function << "(" << r.text << ")";
  }
}

TEST(conversions, the_lenient_ones_take_the_leading_number_and_never_fail) {
  struct row {
    const char* text;
    std::int32_t as_int;
    std::int64_t as_int64;
    double as_double;
  };
  // A value too large is clamped to the nearest end of the type and does not wrap: 3000000000
  // becomes 2147483647 as a 32-bit integer and stays whole as a 64-bit one. An exponent counts for
  // the double alone, so "+2e1" is 2 as an integer and 20 as a double.
  const row rows[] = {
      {"12.5mm", 12, 12, 12.5},
      {"abc", 0, 0, 0.0},
      {"", 0, 0, 0.0},
      {"  -3x", -3, -3, -3.0},
      {"+2e1", 2, 2, 20.0},
      {"3000000000", 2147483647, 3000000000, 3e9},
      {"-3000000000", -2147483648, -3000000000, -3e9},
      {"99999999999999999999", 2147483647, 9223372036854775807, 1e20},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(conv::atoi(r.text), r.as_int) << r.text;
    EXPECT_EQ(conv::atoll(r.text), r.as_int64) << r.text;
    EXPECT_EQ(conv::atof(r.text), r.as_double) << r.text;
  }
  // A NaN is unequal to itself, so it cannot stand in the table above. An overflow gives infinity
  // here, where conv::stod throws out_of_range.
  EXPECT_TRUE(std::isnan(conv::atof("nan")));
  EXPECT_TRUE(std::isinf(conv::atof("1e400")));
}

TEST(conversions, other_bases) {
  // Base 0 takes the base from the prefix, so "0x10" is 16. The 32-bit limit of stol holds in
  // other bases too: hexadecimal 80000000 is 2147483648, one more than the largest value.
  EXPECT_EQ(conv::stoi("ff", nullptr, 16), 255);
  EXPECT_EQ(conv::stol("0x10", nullptr, 0), 16);
  EXPECT_EQ(conv::stoll("777", nullptr, 8), 511);
  EXPECT_EQ(converted([] { return std::to_string(conv::stol("80000000", nullptr, 16)); }),
            "out_of_range: stol argument out of range");
}

TEST(conversions, a_base_outside_0_and_2_to_36_is_an_invalid_argument) {
  for (const std::string function : {"stoi", "stol", "stoll"}) {
    for (const int base : {-1, 1, 37, 100}) {
      // "12" would be a good number, so the base is the sole reason for the refusal. The 99 is a
      // value the conversion would not write for a text of two characters; finding it again shows
      // the count was left alone.
      std::size_t used = 99;
      EXPECT_EQ(converted([&] { return convert(function, "12", &used, base); }),
                "invalid_argument: invalid " + function + " argument") << function << " base " << base;
      EXPECT_EQ(used, 99u) << function << " base " << base;
    }
  }
}

TEST(strict_double, takes_a_number_as_a_whole_and_nothing_else) {
  struct number_case {
    const char* text;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Too small and too large are treated differently: "1e-400" is taken as 0, while "1e999" is
  // among the refused texts below.
  const number_case numbers[] = {
      {"0", 0},         {"-12", -12},     {"+3.25", 3.25},  {"5.", 5},         {".5", 0.5},      {"-.5e-3", -0.0005},
      {"1E2", 100},     {"2e+1", 20},     {"007", 7},       {"inf", inf},      {"-INF", -inf},   {"Infinity", inf},
      {"1e-400", 0},
  };
  for (const auto& c : numbers) EXPECT_EQ(strict_double(c.text), c.value) << c.text;
  // NaN is taken in either case, with a sign and with letters, digits or underscores in
  // parentheses, and is checked by isnan because no equality holds for it.
  for (const char* text : {"nan", "NaN", "-nan", "nan()", "NAN(abc_12)"})
    EXPECT_TRUE(std::isnan(strict_double(text))) << text;
  // Blanks at either end, hexadecimal, a type suffix and an unfinished exponent are refused. In
  // "nan\bx)" the byte 0x08 stands where the parenthesis belongs; lower-casing by setting bit 0x20
  // would turn it into '(', which is 0x28.
  for (const char* text : {"", "+", "-", ".", "+.", "e1", ".e1", "1e", "1e+", "1e-", "1.2.3", "1..2", " 1", "1 ", "1,5",
                           "0x10", "1e999", "-1e999", "infinit", "infinityy", "inf1", "nan(", "nan(-)", "nan(a))",
                           "nan\bx)", "nanx", "1f", "--1", "+-1", "1e2.5", "\n1"})
    EXPECT_THROW(strict_double(text), boost::bad_lexical_cast) << '"' << text << '"';
}

// ---- a foreign global locale --------------------------------------------------------------------

// Decimal comma and dot grouping, as a German user locale would have.
struct comma_numbers : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The string holds the number 3 as a character, not the digit '3': groups of three digits, so
  // 1234.5 would print as "1.234,5".
  std::string do_grouping() const override { return "\3"; }
};

class comma_locale_test : public ::testing::Test {
protected:
  // The global locale belongs to the whole process, so the previous one is saved here and put back
  // in TearDown. The new locale takes ownership of the facet and deletes it with its last copy.
  void SetUp() override { m_saved = std::locale::global(std::locale(std::locale::classic(), new comma_numbers)); }
  void TearDown() override { std::locale::global(m_saved); }

private:
  std::locale m_saved;
};

TEST_F(comma_locale_test, stored_numbers_stay_classic) {
  // A stream takes the global locale at its construction, so this one shows whether SetUp had its
  // effect; without that the checks below would pass for no reason.
  std::ostringstream probe;
  probe << 1.5;
  ASSERT_EQ(probe.str(), "1,5") << "the foreign locale is not in force";

  EXPECT_EQ(format_position_conf(std::make_shared<zu_point_t>(1.5, -2.25, 1234.5)), "1.500 -2.250 1234.500");
  const auto point = parse_position_conf("1.5 2.25 3");
  EXPECT_EQ(point->x, 1.5);
  EXPECT_EQ(point->y, 2.25);
  EXPECT_EQ(conv::stod("0.5"), 0.5);
  // With dot grouping the text would mean 1234. The classic reading stops at the dot and gives 1.
  EXPECT_EQ(conv::stol("1.234"), 1);
  EXPECT_EQ(conv::atof("0.5"), 0.5);
  EXPECT_EQ(time_from_string("2024-11-28 14:37:22"), 1732804642);
  EXPECT_EQ(json_to_string(Json::Value(1.5)), "1.5");
}

// The program's own global locale (boost.locale, as the translations install it) for a German user.
TEST(generated_locale, stored_numbers_and_json_stay_classic) {
  // std::locale::global returns the locale it replaces, which the last line restores. The checks
  // are EXPECT and not ASSERT, so a mismatch does not leave the test before that line.
  const std::locale saved = std::locale::global(boost::locale::generator()("de_DE.UTF-8"));
  EXPECT_EQ(format_position_conf(std::make_shared<zu_point_t>(1.5, 2, 3)), "1.500 2.000 3.000");
  EXPECT_EQ(parse_position_conf("1.5 2 3")->x, 1.5);
  const Json::Value read = string_to_json("{\"a\":1.5,\"b\":12345}");
  EXPECT_EQ(read["a"].asDouble(), 1.5);
  EXPECT_EQ(json_to_string(read), "{\"a\":1.5,\"b\":12345}");
  std::locale::global(saved);
}

// ---- time texts ---------------------------------------------------------------------------------

// Runs in a zone five hours east of UTC, so a local-time reading would be off by 18000 s.
class time_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    // The sign in a POSIX TZ text counts westward, so "ABC-5" lies five hours east of UTC. The C
    // library takes up the new value at tzset.
    set_env("TZ", "ABC-5");
    tzset();
  }
  void TearDown() override {
    temp_env_test::TearDown();
    // Called after the base class's teardown, so that the C library reads TZ as the environment
    // stands then.
    tzset();
  }
};

TEST_F(time_test, zone_is_in_force) {
  std::time_t t = 0;
  std::tm local{};
  localtime_r(&t, &local);
  // Second 0 is midnight in UTC and 5 o'clock here. If this fails, the other tests of the fixture
  // prove nothing about local time.
  EXPECT_EQ(local.tm_hour, 5);
}

TEST_F(time_test, utc_texts_of_calendar_times) {
  // In an order that repeats a second, goes back and steps over minute, day and year ends.
  struct row {
    std::int64_t seconds;
    const char* text;
  };
  const row rows[] = {
      {0, "1970-01-01 00:00:00"},
      {0, "1970-01-01 00:00:00"},
      {1732804642, "2024-11-28 14:37:22"},
      {1732804642, "2024-11-28 14:37:22"},
      {1732804643, "2024-11-28 14:37:23"},
      {1732804642, "2024-11-28 14:37:22"},
      {1732838399, "2024-11-28 23:59:59"},
      {1732838400, "2024-11-29 00:00:00"},
      {1735689599, "2024-12-31 23:59:59"},
      {1735689600, "2025-01-01 00:00:00"},
      {951782400, "2000-02-29 00:00:00"},
      {253402300799, "9999-12-31 23:59:59"},
      {1, "1970-01-01 00:00:01"},
  };
  for (const row& r : rows) EXPECT_EQ(utc_time_string(r.seconds), r.text) << r.seconds;
  for (const std::int64_t t : {std::int64_t{-1}, std::numeric_limits<std::int64_t>::max()}) {
    try {
      // A conversion that works comes right before the refused one, so a text left over from it
      // would be noticed: returning it instead of throwing ends at ADD_FAILURE.
      utc_time_string(1);
      utc_time_string(t);
      ADD_FAILURE() << t << " was converted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "could not convert calendar time to UTC time");
    }
  }
  // regex_match requires the whole text to fit the pattern, so anything before or after the time
  // would fail.
  EXPECT_TRUE(std::regex_match(utc_now_string(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

// The text of every second is the C library's broken-down time as strftime writes it: a spread of
// seconds over the years the text has four digits for, each day's ends and the years beyond.
TEST_F(time_test, utc_texts_are_the_c_librarys) {
  const auto library_text = [](std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm broken{};
    gmtime_r(&t, &broken);
    char text[80] = {};
    std::strftime(text, sizeof text, "%F %T", &broken);
    return std::string(text);
  };
  constexpr std::int64_t year_10000 = 253402300800;
  // The values lie on edges: 951868799 is the last second of 29 February 2000 and 951868800 the
  // first of March. From year_10000 on the year has five digits, and the text has to grow with it.
  std::vector<std::int64_t> seconds = {0, 86399, 86400, 951868799, 951868800, year_10000 - 1, year_10000,
                                       year_10000 + 86400 * 400, std::int64_t{1} << 40};
  // The step is no whole number of days, so the time of day moves along with the date. Each t adds
  // the midnight before it and the second before that. The first t is 98745, which gives 86400 and
  // 86399, so no time falls below 0.
  for (std::int64_t t = 86400 + 12345; t < year_10000; t += 12345677)
    for (const std::int64_t near : {t, t - t % 86400, t - t % 86400 - 1}) seconds.push_back(near);
  // ASSERT stops at the first difference; the loop runs over tens of thousands of seconds, and one
  // wrong rule could fail at a great many of them.
  for (const std::int64_t t : seconds) ASSERT_EQ(utc_time_string(t), library_text(t)) << t;
}

TEST_F(time_test, texts_read_back_as_utc) {
  struct row {
    const char* text;
    std::int64_t seconds;
  };
  // -1 is the answer for a text that is no time, and a time before 1970 gives the same, so callers
  // cannot tell the two apart. Text after the seconds is ignored.
  const row rows[] = {
      {"2024-11-28 14:37:22", 1732804642},
      {"1970-01-01 00:00:00", 0},
      {"1970-01-01 00:00:01 and more", 1},
      {"hello", -1},
      {"", -1},
      {" 14:37:22", -1},
      {"1969-12-31 23:59:59", -1},
  };
  for (const auto& r : rows) EXPECT_EQ(time_from_string(r.text), r.seconds) << r.text;
  for (const std::int64_t t : {std::int64_t{0}, std::int64_t{951782400}, std::int64_t{1732804642}})
    EXPECT_EQ(time_from_string(utc_time_string(t)), t);
}

// ---- position texts -----------------------------------------------------------------------------

TEST(sleep_ms, waits_at_least_its_time_and_nothing_for_none) {
  for (const std::int64_t ms : {0, -5}) {
    const auto start = std::chrono::steady_clock::now();
    sleep_ms(ms);
    // The 100 ms leave room for a busy machine. A negative time must count as none and not turn
    // into a huge unsigned wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << ms;
  }
  const auto start = std::chrono::steady_clock::now();
  sleep_ms(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(position_conf, formats_three_decimals) {
  EXPECT_EQ(format_position_conf(std::make_shared<zu_point_t>(1, -2.5, 30.125)), "1.000 -2.500 30.125");
  // The fourth and later decimals are lost by rounding, so a stored position is good to a
  // thousandth.
  EXPECT_EQ(format_position_conf(std::make_shared<zu_point_t>(0.12345, 1, 1)), "0.123 1.000 1.000");
}

TEST(position_conf, parses_three_numbers_between_blanks_and_tabs) {
  struct row {
    const char* text;
    double x, y, z;
  };
  // A run of blanks and tabs is one separator. Each field gives its leading number and the rest of
  // the field is ignored, so "1.5mm" is 1.5 and "1,5" is 1. The newline in the fourth row is no
  // separator but part of the last field.
  const row rows[] = {
      {"1 2 3", 1, 2, 3},
      {"1.5\t-2\t3e1", 1.5, -2, 30},
      {"1    2 \t\t 3", 1, 2, 3},
      {"1.5mm 2 3\n", 1.5, 2, 3},
      {"1,5 2 3", 1, 2, 3},
  };
  for (const auto& r : rows) {
    const auto point = parse_position_conf(r.text);
    EXPECT_EQ(point->x, r.x) << r.text;
    EXPECT_EQ(point->y, r.y) << r.text;
    EXPECT_EQ(point->z, r.z) << r.text;
  }
}

TEST(position_conf, refuses_other_field_counts) {
  // A blank at either end is refused although runs between the numbers are accepted, so callers
  // have to trim a text before they pass it.
  for (const char* text : {" 1 2 3", "1 2 3 ", "1 2", "1 2 3 4", "", "\t"}) {
    try {
      parse_position_conf(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const botex& e) {
      EXPECT_EQ(botex_code(e), BE_GENERIC);
      EXPECT_EQ(json_to_string(botex_info_of(e)), "{\"info\":\"unexpected position conf\"}");
    }
  }
}

// Texts read over and over (the travel limit at every move) answer each its own point, and a text
// that fails fails every time, also right after a good one and before it again.
TEST(position_conf, repeated_reads_answer_each_text_its_own_point) {
  struct read {
    const char* text;
    double x;  // NaN: refused
  };
  // NaN marks the rows to be refused, as none of the good rows has it for x. It has to be found
  // with isnan, because comparing it with == is false even against itself.
  const double refused = std::numeric_limits<double>::quiet_NaN();
  const read reads[] = {
      {"1 2 3", 1}, {"1 2 3", 1}, {"4 5 6", 4}, {"1 2 3", 1}, {"1 2", refused}, {"1 2", refused},
      {"1 2 3", 1}, {"a 2 3", refused}, {"1 2 3", 1}, {"1 2 3 ", refused}, {"7\t8 9", 7}, {"7\t8 9", 7},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.text);
    if (std::isnan(r.x)) {
      // The refusals differ in type: "1 2" has the wrong field count and gives a botex, while "a 2
      // 3" fails in the number conversion with std::invalid_argument.
      EXPECT_ANY_THROW(parse_position_conf(r.text));
      continue;
    }
    const auto point = parse_position_conf(r.text);
    EXPECT_EQ(point->x, r.x);
    // The good rows hold three consecutive numbers, so z follows from x: for "7\t8 9" it is 7 + 2
    // = 9.
    EXPECT_EQ(point->z, r.x + 2);
    point->x = -100;  // the caller's own copy
  }
}

TEST(position_conf, refuses_fields_that_are_no_numbers) {
  // With the right field count, a bad number surfaces as the standard exception of conv::stod and
  // not as a botex, so a caller that catches one kind misses the other.
  EXPECT_EQ(converted([] { return format_position_conf(parse_position_conf("a 2 3")); }),
            "invalid_argument: invalid stod argument");
  EXPECT_EQ(converted([] { return format_position_conf(parse_position_conf("1 2 1e999")); }),
            "out_of_range: stod argument out of range");
}

TEST(position_conf, round_trip_keeps_three_decimals) {
  // The text in between is "10.000 -0.001 100.000": the first number rounds down, the second away
  // from zero, and the third carries into a new digit.
  const auto point = parse_position_conf(format_position_conf(std::make_shared<zu_point_t>(10.00049, -0.0006, 99.9996)));
  EXPECT_DOUBLE_EQ(point->x, 10.0);
  EXPECT_DOUBLE_EQ(point->y, -0.001);
  EXPECT_DOUBLE_EQ(point->z, 100.0);
}

// ---- JSON texts ---------------------------------------------------------------------------------

// ---- Base64 ------------------------------------------------------------------------------------

TEST(base64, the_standard_vectors_both_ways) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  // Three bytes become four characters. A rest of one byte gives two characters and "==", a rest
  // of two gives three and "=", which the vectors go through in turn.
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
  // Zero bytes of the data are the data's, not the padding's.
  const std::string zeros("\xff\0\0\0\0", 5);
  // Five bytes are one group of three, "/wAA", and a rest of two, "AAA=". An A stands for six zero
  // bits, so the decoder has to go by the '=' to find the length and must not cut zeros off.
  EXPECT_EQ(base64_encode(zeros), "/wAAAAA=");
  EXPECT_EQ(base64_decode("/wAAAAA="), zeros);
  // Besides holding each byte value once, the 256 bytes are 85 groups of three and one byte over,
  // so the padded end is covered as well.
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  EXPECT_EQ(base64_decode(base64_encode(every_byte)), every_byte);
}

TEST(base64, texts_outside_the_alphabet_are_refused) {
  // Each text breaks a different rule: a foreign character, a blank inside, data after the
  // padding, and a lone character in the last group, whose six bits cannot fill a byte. A newline
  // at the end is refused too, so a text read from a line needs trimming first.
  for (const char* text : {"Zm9v!", "Zm 9v", "Zg=v", "Z===", "Zm9vY", "Zm9v\n"}) {
    try {
      base64_decode(text);
      ADD_FAILURE() << text;
    } catch (const botex& e) {
      EXPECT_EQ(botex_info_of(e)["info"].asString(), "invalid base64 text.") << text;
    }
  }
}

TEST(json_texts, compact_and_styled_forms) {
  EXPECT_EQ(json_to_string(Json::Value(Json::objectValue)), "{}");
  Json::Value value(Json::objectValue);
  value["b"] = 0.1;
  value["a"] = "é";
  // Assigning to an index turns the null member into an array.
  value["c"][0] = 1;
  value["c"][1] = true;
  // Members come out in name order, not in the order of assignment. The compact form escapes
  // characters beyond ASCII while the styled one keeps them as UTF-8, and 0.1 is written with 17
  // significant digits in both.
  EXPECT_EQ(json_to_string(value), "{\"a\":\"\\u00e9\",\"b\":0.10000000000000001,\"c\":[1,true]}");
  // The writer's default comment style puts every array over several lines.
  EXPECT_EQ(json_to_styled_string(value),
            "{\n\t\"a\" : \"é\",\n\t\"b\" : 0.10000000000000001,\n\t\"c\" : \n\t[\n\t\t1,\n\t\ttrue\n\t]\n}");
  EXPECT_EQ(json_to_string(Json::Value("text")), "\"text\"");
}

TEST(json_texts, one_member_object_is_written_as_the_writer_does) {
  const std::string nul_inside("a\0b", 3);
  for (const std::string& text : {std::string(), std::string("7"), std::string("say \"hi\" \\ / done"),
                                  std::string("tab\tline\nreturn\r\x01\x1f"), std::string("é and \xf0\x9f\x98\x80"),
                                  std::string("\xff broken"), nul_inside}) {
    Json::Value object(Json::objectValue);
    object["value"] = text;
    EXPECT_EQ(json_to_string_member("value", text), json_to_string(object)) << text;
  }
}

// Our compact text is the library writer's, byte for byte, with the settings it stands for.
TEST(json_texts, the_compact_text_is_the_library_writers) {
  // These two settings drop comments and put the text on one line. The builder's other settings
  // keep their defaults, which include escaping characters beyond ASCII.
  Json::StreamWriterBuilder library;
  library["commentStyle"] = "None";
  library["indentation"] = "";
  const std::string nul_inside("a\0b", 3);
  Json::Value nested(Json::objectValue);
  nested["z"] = Json::Value(Json::arrayValue);
  // Assigning index 2 makes an array of three whose first two elements are null, and the negative
  // zero has to keep its sign.
  nested["a"]["b"][2] = -0.0;
  nested["a"]["c"] = Json::Value(Json::objectValue);
  nested[nul_inside] = nul_inside;
  nested["é \"q\" \\ \x7f\x01"] = 1;
  nested[""] = Json::Value();
  Json::Value long_array(Json::arrayValue);
  for (int i = 0; i < 40; ++i) long_array.append(i % 3 == 0 ? Json::Value(i) : Json::Value("x"));
  Json::Value holes(Json::arrayValue);
  // Indexes 0 to 2 were never assigned and have to be written as null: [null,null,null,true].
  holes[3] = true;
  const Json::Value values[] = {
      Json::Value(),
      Json::Value(false),
      Json::Value(0),
      Json::Value(-1),
      Json::Value(Json::UInt(7)),
      Json::Value(Json::Int64(std::numeric_limits<std::int64_t>::max())),
      Json::Value(Json::Int64(std::numeric_limits<std::int64_t>::min())),
      Json::Value(Json::UInt64(std::numeric_limits<std::uint64_t>::max())),
      Json::Value(0.1),
      Json::Value(1e300),
      Json::Value(-2.5e-310),
      Json::Value(std::nan("")),
      Json::Value(std::numeric_limits<double>::infinity()),
      Json::Value(-std::numeric_limits<double>::infinity()),
      Json::Value(3.0),
      Json::Value(""),
      Json::Value("plain / text ~"),
      Json::Value(nul_inside),
      Json::Value("tab\tline\n\x1f \xf0\x9f\x98\x80 \xff broken"),
      Json::Value(Json::arrayValue),
      Json::Value(Json::objectValue),
      nested,
      long_array,
      holes,
      string_to_json(R"({"a": [1, [2, {"b": []}], {}], "c": {"d": "e"}} // note)"),
  };
  for (const Json::Value& value : values)
    EXPECT_EQ(json_to_string(value), Json::writeString(library, value)) << Json::writeString(library, value);
}

// Doubles are written as the library writes them, in the compact form and in the styled object of
// numbers: the edges of the format (exponents, subnormals, integers, signs, what is not finite) and
// a fixed spread of bit patterns over the whole range.
TEST(json_texts, doubles_are_written_as_the_library_writes_them) {
  std::vector<double> doubles = {0.0, -0.0, 1.0, -3.0, 0.1, 1.5, 123.456, -0.3125, 1e16, 1e17, 12345678901234567.0,
                                 1e21, 1e-5, 1e-4, 0.0001234, 5e-324, -2.5e-310, 2.2250738585072014e-308,
                                 1.7976931348623157e308, -1e300, 100000.0, 1e15 + 0.5, 9007199254740993.0,
                                 std::nan(""), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
  // A xorshift generator with a fixed start gives the same 2000 patterns in each run, so a failure
  // can be repeated. The start must not be zero, because shifts and exclusive ors would leave it
  // zero for good.
  std::uint64_t bits = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 2000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double value;
    // Copying the bytes takes the 64 bits as a double without breaking the aliasing rules. Some
    // patterns may be a NaN, an infinity or a subnormal.
    std::memcpy(&value, &bits, sizeof value);
    doubles.push_back(value);
  }
  Json::StreamWriterBuilder compact;
  compact["commentStyle"] = "None";
  compact["indentation"] = "";
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    const double value = doubles[i];
    // Pairs each value with one from elsewhere in the list, so that texts of different length meet
    // in one object: index 0 goes with index 3, which is 0.0 with -3.0.
    const double other = doubles[(i * 7 + 3) % doubles.size()];
    EXPECT_EQ(json_to_string(Json::Value(value)), Json::writeString(compact, Json::Value(value))) << value;
    Json::Value object(Json::objectValue);
    object["x"] = value;
    object["y"] = other;
    object["z"] = -value;
    const json_number_member members[] = {{"x", value}, {"y", other}, {"z", -value}};
    // The styled writer of the library is reached through json_to_styled_string, so this compares
    // the direct writing of numbers with the text of a Json::Value built from the same members.
    EXPECT_EQ(json_styled_numbers(members), json_to_styled_string(object)) << value;
  }
}

// Of names out of order, repeated or needing escapes, the styled numbers are still the value's text.
TEST(json_texts, styled_numbers_of_any_names_are_the_values_text) {
  const std::vector<std::vector<std::pair<std::string, double>>> objects = {
      {},
      {{"only", 2.0}},
      {{"z", 1.0}, {"a", 2.5}},
      {{"x", 1.0}, {"x", 2.0}},
      {{"", 0.5}, {"a", 1.0}},
      {{"\u00e9", 1.0}, {"tab\t", -1.0}, {"q\"\\", 3.0}},
  };
  for (const auto& members : objects) {
    Json::Value expected(Json::objectValue);
    // Assigning to the same name again overwrites it, so {"x", 1.0}, {"x", 2.0} leaves one member
    // of value 2. The direct writer has to drop the earlier one as well.
    for (const auto& [name, value] : members) expected[name] = value;
    // The names come from members, which outlives this vector, so they stay valid until the text
    // is written.
    std::vector<json_number_member> written;
    for (const auto& [name, value] : members) written.emplace_back(name, value);
    EXPECT_EQ(json_styled_numbers(written), json_to_styled_string(expected)) << json_to_styled_string(expected);
  }
}

// An object written member by member is the text of the value built with the same assignments:
// members in name order, the last of a repeated name counting, escapes as the writer makes them.
TEST(json_texts, an_object_written_member_by_member_is_the_values_text) {
  const std::string nul_inside("a\0b", 3);
  struct member_case {
    std::string name;
    Json::Value value;  // an object stands for a nested object text
  };
  Json::Value nested(Json::objectValue);
  nested["y"] = -1;
  nested["x"] = "é";
  std::vector<std::vector<member_case>> objects = {
      {},
      {{"b", true}, {"a", false}},
      {{"used", Json::Int64(std::numeric_limits<std::int64_t>::min())},
       {"used", Json::Int64(std::numeric_limits<std::int64_t>::max())},
       {"use", 0}},
      {{"S10", "Ready"}, {"S2", "tab\tline \"q\" \\"}, {"S1", nested}, {"", Json::Value()}},
      {{nul_inside, nul_inside}, {"a", 1}, {"é \x7f\x01", "\xff broken"}, {"ab", "\xf0\x9f\x98\x80"}},
      {{"qty", string_to_json(R"({"ctrl": 0, "qty": 5})")}, {"info", "plain"}, {"list", string_to_json("[1, [], {}]")},
       {"ratio", 0.1}, {"qty", nested}},
      {{"S1", nested}, {"S2", nested}, {"status", "Ready"}, {"used", true}},
      {{"b", nested}, {"a", Json::Value(Json::objectValue)}, {"b", string_to_json(R"({"z": 1, "y": {}, "z": 2})")}},
      // In name order up to a repeated last name.
      {{"a", 1}, {"ab", "x"}, {"b", nested}, {"b", 3}},
  };
  // Large objects, in reverse order and in order, each with a repeated name.
  for (const int count : {65, 200}) {
    // The names are padded to three digits so that their text order is the number order: m009
    // comes before m010. The late "m007" and "m001" repeat a name met long before, and the last
    // value given has to win at its sorted place.
    std::vector<member_case> reversed, in_order;
    for (int i = count; i > 0; --i) reversed.push_back({fmt::format("m{:03}", i), i});
    reversed.push_back({"m007", "again"});
    for (int i = 1; i <= count; ++i) in_order.push_back({fmt::format("m{:03}", i), i % 2 == 0});
    in_order.push_back({"m001", nested});
    objects.push_back(reversed);
    objects.push_back(in_order);
  }
  // Each object is written with nested objects as texts and again with them as object writers.
  const auto writer_of = [](const Json::Value& object) {
    json_object_text writer;
    // Just the outermost members are taken apart; an object inside one of them goes to add_value
    // as a whole.
    for (auto member = object.begin(); member != object.end(); ++member) writer.add_value(member.name(), *member);
    return writer;
  };
  for (const auto& members : objects) {
    Json::Value expected(Json::objectValue);
    json_object_text written;
    json_object_text with_writers;
    for (const auto& [name, value] : members) {
      expected[name] = value;
      // An object goes in as finished text on one side and as a writer of its own on the other.
      // Both have to come out like the text of the whole value.
      if (value.isObject()) {
        written.add_json(name, json_to_string(value));
        with_writers.add_object(name, writer_of(value));
        continue;
      }
      // The type chooses the adder that is tried. Null, arrays and 0.1 fit none of the typed ones
      // and fall to add_value, which with_writers uses for each member that is no object.
      if (value.isBool()) written.add_bool(name, value.asBool());
      else if (value.isInt64()) written.add_integer(name, value.asInt64());
      else if (value.isString()) written.add_string(name, value.asString());
      else written.add_value(name, value);
      with_writers.add_value(name, value);
    }
    EXPECT_EQ(written.text(), json_to_string(expected)) << json_to_string(expected);
    EXPECT_EQ(with_writers.text(), json_to_string(expected)) << json_to_string(expected);
  }
}

// A kept text is the value's text after every change its owner told of: a changed member is
// written again, the others are taken as they were, and a value that is no object is written whole.
TEST(json_texts, a_kept_text_is_the_values_text_after_each_change_told_of) {
  Json::Value value;
  json_kept_text kept;
  // The steps share value and kept and build on one another, so their order counts. The rule they
  // show: after replacing the whole value its owner calls clear(), and after touching one member
  // it calls changed() with that member's name at the top level, even if the change lies deeper.
  const struct {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"null", [] {}},
      {"an object of two members", [&] {
         value = string_to_json(R"({"S2":{"1":{"0":1}},"any":{"0":1}})");
         kept.clear();
       }},
      {"one member's count", [&] {
         value["S2"]["1"]["0"] = 2;
         kept.changed("S2");
       }},
      {"a member before the others", [&] {
         // "A1" sorts before "S2" and "any", so the new text has to be put in front of members
         // already written.
         value["A1"]["2"]["7"] = Json::Int64(1);
         kept.changed("A1");
       }},
      {"a member after the others, with escapes", [&] {
         value["z\\"]["é"] = "tab\t";
         kept.changed("z\\");
       }},
      {"two members at once", [&] {
         value["any"]["7"] = 1;
         value["S2"]["1"]["9"] = 1;
         kept.changed("any");
         kept.changed("S2");
       }},
      {"a member told of without a change", [&] { kept.changed("A1"); }},
      {"a member removed", [&] {
         // changed() also covers a removal: the name is no longer in the value, so its old text
         // has to disappear from the kept one.
         value.removeMember("A1");
         kept.changed("A1");
       }},
      {"a text instead of the object", [&] {
         value = "plain";
         kept.clear();
       }},
      {"an object again", [&] {
         value = string_to_json(R"({"A1":{"1":{"0":5}}})");
         kept.clear();
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(kept.text(value), json_to_string(value));
    // With nothing told of in between, the second request must give the same text and not add to
    // or use up the first.
    EXPECT_EQ(kept.text(value), json_to_string(value)) << "asked again";
  }
}

// What a reader made of a text: the value as json_to_string writes it, or "refused: " and the
// reader's errors.
std::string lenient_reading(const std::string& text) {
  try {
    return json_to_string(string_to_json(text));
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    // The message has the form "bad json: TEXT [ ERRORS ]". The text is cut off with the head and
    // the last two characters with the tail: for text x and error E that is 17 characters less 14
    // less 2, leaving "E".
    const std::string head = "bad json: " + text + " [ ";
    // rfind with position 0 can match at the start alone, so it serves as a starts-with test.
    EXPECT_EQ(message.rfind(head, 0), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - 2), " ]") << message;
    return "refused: " + message.substr(head.size(), message.size() - head.size() - 2);
  }
}

std::string strict_reading(const std::string& text) {
  // A syntax error does not throw here: the result converts to false, its value is null and the
  // errors are text. A good read has to leave errors empty.
  const json_read_result read = string_to_json_strict(text);
  if (read) {
    EXPECT_EQ(read.errors, "") << text;
    return json_to_string(read.value);
  }
  EXPECT_TRUE(read.value.isNull()) << text;
  return "refused: " + read.errors;
}

TEST(json_texts, the_lenient_and_the_strict_reader) {
  const std::string no_value_at_1 = "refused: * Line 1, Column 1\n  Syntax error: value, object or array expected.\n";
  // {"a":1} takes seven columns and the blank the eighth, so whatever follows is reported at
  // column 9.
  const std::string extra_at_9 = "refused: * Line 1, Column 9\n  Extra non-whitespace after JSON value.\n";
  struct row {
    std::string text;
    std::string lenient;
    std::string strict;
  };
  const row rows[] = {
      {R"({"a":[1,2]})", R"({"a":[1,2]})", R"({"a":[1,2]})"},
      {"7", "7", "7"},
      // Only what follows the first value tells the two apart.
      {"// a comment\n{\"a\":1} and the rest", R"({"a":1})",
       "refused: * Line 2, Column 9\n  Extra non-whitespace after JSON value.\n"},
      {R"({"a":1} {"a":2})", R"({"a":1})", extra_at_9},
      {R"({"a":1} })", R"({"a":1})", extra_at_9},
      {"{\"a\":1} // after\n", R"({"a":1})", R"({"a":1})"},
      {"[1,2,]", "[1,2]", "[1,2]"},
      {R"({"a":1,"a":2})", R"({"a":2})", R"({"a":2})"},
      {"\xEF\xBB\xBF{\"a\":1}", R"({"a":1})", R"({"a":1})"},
      {"", no_value_at_1, no_value_at_1},
      {"  \n", "refused: * Line 2, Column 1\n  Syntax error: value, object or array expected.\n",
       "refused: * Line 2, Column 1\n  Syntax error: value, object or array expected.\n"},
      {R"({"a":)", "refused: * Line 1, Column 6\n  Syntax error: value, object or array expected.\n",
       "refused: * Line 1, Column 6\n  Syntax error: value, object or array expected.\n"},
      {R"({"a":NaN})", "refused: * Line 1, Column 6\n  Syntax error: value, object or array expected.\n",
       "refused: * Line 1, Column 6\n  Syntax error: value, object or array expected.\n"},
      {"{'a':1}", "refused: * Line 1, Column 2\n  Missing '}' or object member name\n",
       "refused: * Line 1, Column 2\n  Missing '}' or object member name\n"},
      // The strict reader goes on after the failed value and finds the rest extra as well.
      {"nope", no_value_at_1, no_value_at_1 + "* Line 1, Column 2\n  Extra non-whitespace after JSON value.\n"},
  };
  const auto read_each = [](const row& r) {
    EXPECT_EQ(lenient_reading(r.text), r.lenient) << r.text;
    EXPECT_EQ(strict_reading(r.text), r.strict) << r.text;
  };
  // Forward, then backward: each text, a good one after a refusal included, reads as it does alone.
  std::for_each(std::begin(rows), std::end(rows), read_each);
  std::for_each(std::rbegin(rows), std::rend(rows), read_each);
}

// A thread makes its readers and writers on its first use, all from the same settings: threads that
// start together each get their kind's behaviour, the reader that stops after the first value, the
// one that refuses the rest, the writer that escapes and the one that writes UTF-8.
TEST(json_texts, new_threads_at_once_each_read_and_write_as_the_first_one_does) {
  Json::Value accented(Json::objectValue);
  accented["a"] = "é";
  const auto forms = [&accented] {
    return lenient_reading(R"({"a":1} {"a":2})") + "|" + strict_reading(R"({"a":1} {"a":2})") + "|" +
           json_to_string(accented) + "|" + json_to_styled_string(accented);
  };
  const std::string expected =
      "{\"a\":1}|refused: * Line 1, Column 9\n  Extra non-whitespace after JSON value.\n|{\"a\":\"\\u00e9\"}|"
      "{\n\t\"a\" : \"é\"\n}";
  constexpr int thread_count = 8;
  // Sized before the threads start, so each writes to an element of its own and the vector never
  // moves; no lock is needed for that.
  std::vector<std::string> seen(thread_count);
  {
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing i while the threads start.
    for (int i = 0; i < thread_count; ++i) threads.emplace_back([&seen, &forms, i] { seen[i] = forms(); });
    // Every thread is joined before the block ends, since destroying a joinable std::thread
    // terminates the program, and before seen is read below.
    for (auto& thread : threads) thread.join();
  }
  for (const std::string& each : seen) EXPECT_EQ(each, expected);
  EXPECT_EQ(forms(), expected);
}

// A text nested beyond the reader's limit raises from inside the reader; the reads after it are whole.
TEST(json_texts, a_read_after_one_nested_too_deep_is_whole) {
  const std::string deep(2000, '[');
  EXPECT_THROW(string_to_json(deep), std::exception);
  // The strict reader returns syntax errors in its result, but nesting too deep comes out of it as
  // an exception too, so its callers need to expect both.
  EXPECT_THROW(string_to_json_strict(deep), std::exception);
  EXPECT_EQ(json_to_string(string_to_json(R"({"a":[1]})")), R"({"a":[1]})");
  EXPECT_EQ(strict_reading("[[2]]"), "[[2]]");
}

// ---- SQLite failure texts -----------------------------------------------------------------------

struct memory_db {
  // A constructor cannot use ASSERT, which returns from the function, so a failed open is recorded
  // and the test goes on.
  memory_db() { EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK); }
  // Statements of the connection have to be finalized before this runs; otherwise sqlite3_close
  // refuses and the connection stays open.
  ~memory_db() { sqlite3_close(db); }
  sqlite3* db = nullptr;
};

TEST(sqlite_texts, statement_with_bound_values) {
  memory_db memory;
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(memory.db, "SELECT ?1, ?2, ?3", -1, &statement, nullptr), SQLITE_OK);
  sqlite3_bind_int(statement, 1, 42);
  // SQLITE_TRANSIENT makes SQLite take its own copy of the text at the bind, and -1 lets it find
  // the length by the terminating NUL.
  sqlite3_bind_text(statement, 2, "it's", -1, SQLITE_TRANSIENT);
  sqlite3_bind_double(statement, 3, 1.5);
  // The expanded text is SQL again, so the quote inside the bound text is doubled: it's becomes
  // 'it''s'.
  EXPECT_EQ(sqlite_sql_info(statement), "sql: SELECT ?1, ?2, ?3\nsql_expanded: SELECT 42, 'it''s', 1.5\n");
  sqlite3_finalize(statement);
  // A null statement still gives both headings, with nothing after them, so a failed prepare can
  // be logged the same way.
  EXPECT_EQ(sqlite_sql_info(nullptr), "sql: \nsql_expanded: \n");
}

TEST(sqlite_texts, error_of_the_connection) {
  memory_db memory;
  sqlite3_stmt* statement = nullptr;
  ASSERT_NE(sqlite3_prepare_v2(memory.db, "SELECT * FROM nowhere", -1, &statement, nullptr), SQLITE_OK);
  // A failed prepare leaves the handle null, so there is nothing to finalize before memory closes
  // the connection.
  EXPECT_EQ(statement, nullptr);
  // The message and both codes are taken from the connection, where a later SQLite call may
  // replace them, so they have to be read right after the failure. The primary and the extended
  // code are both 1 here.
  EXPECT_EQ(json_to_string(sqlite_error_info(memory.db)), "{\"info\":\"no such table: nowhere [1]/[1]\"}");
}

// ---- texts --------------------------------------------------------------------------------------

TEST(texts, untranslated_and_ansi) {
  // A text without a translation comes back as it is.
  EXPECT_EQ(translate_str("Machine exception found."), "Machine exception found.");
  // The conversion ends at the first NUL: of the five bytes two are left, although the string
  // passed in knows its full length.
  EXPECT_EQ(utf8_to_ansi(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(utf8_to_ansi("héllo"), "héllo");
}

}  // namespace
