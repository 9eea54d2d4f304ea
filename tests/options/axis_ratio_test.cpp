// The text form of the speed triples, through the triple options and directly.
#include "log_capture.h"
#include "options_fixture.h"

#include "options/axis_ratio.h"
#include "options/options.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <string>

namespace {

// Triples given as text go through the option setters and getters and straight through the parser,
// checking the values, the errors and the log record of a wrong field count. The log capture spans
// a whole table, so this counter is read before and after a row and the difference is that row's
// own records.
std::size_t count_size_records(const std::string& log) {
  // The text includes a source line number, so moving that check within utils.cpp means changing
  // it here.
  const std::string record = "\"utils.cpp\":41 - check vs.size() == 3 failed. ";
  std::size_t count = 0;
  for (auto at = log.find(record); at != std::string::npos; at = log.find(record, at + 1)) ++count;
  return count;
}

TEST_F(options_test, speed_triples_parse_three_whole_numbers) {
  log_capture log;
  // The rows keep pointers into this string, so it must outlive them.
  const std::string lexical_error = boost::bad_lexical_cast().what();
  struct triple_case {
    const char* text;
    const char* result;  // read back, or the error
    // Independent of the outcome: "2 2 2 9" is recorded yet yields its first three numbers, while
    // "1 1x 1" throws without a record.
    bool size_record;
  };
  const triple_case cases[] = {
      {"0.12345 1 1", "0.123 1.000 1.000", false},
      {"1  0.5\t0.5", "1.000 0.500 0.500", false},
      {"2 2 2 9", "2.000 2.000 2.000", true},
      {"3 3 3 ", "3.000 3.000 3.000", true},
      {"0 0 0", "0.000 0.000 0.000", false},
      {"-1 1e1 +2", "-1.000 10.000 2.000", false},
      {" 1 1 1", lexical_error.c_str(), true},
      {"1 1 1\n", lexical_error.c_str(), false},
      {"1 1x 1", lexical_error.c_str(), false},
      {"1 1 1e", lexical_error.c_str(), false},
      {"0.5", lexical_error.c_str(), true},
      {"0.5 0.5", lexical_error.c_str(), true},
      {" ", lexical_error.c_str(), true},
  };
  for (const auto& c : cases) {
    // A known value first, so that a throwing set can be seen to leave it unchanged.
    option_motion_move_cfg_axis_z_set("4 4 4");
    const auto records_before = count_size_records(log.text());
    std::string result;
    try {
      option_motion_move_cfg_axis_z_set(c.text);
      result = option_motion_move_cfg_axis_z_get();
    } catch (const boost::bad_lexical_cast& e) {
      result = e.what();
      EXPECT_EQ(option_motion_move_cfg_axis_z_get(), "4.000 4.000 4.000") << c.text;
    }
    EXPECT_EQ(result, c.result) << '"' << c.text << '"';
    EXPECT_EQ(count_size_records(log.text()) - records_before, c.size_record ? 1u : 0u) << '"' << c.text << '"';
  }
  option_motion_move_cfg_axis_z_set("0.25 0.5 2");

  EXPECT_EQ(option_motion_move_cfg_axis_z_value(), axis_ratio_t(0.25, 0.5, 2.0));
}

// Under this locale a stream would read "0,5" as a half; the parser must still refuse it and
// accept "0.5".
struct decimal_comma : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST_F(options_test, triple_fields_read_as_whole_numbers_in_any_locale) {
  // The new locale owns the facet and deletes it.
  const auto previous = std::locale::global(std::locale(std::locale::classic(), new decimal_comma));
  struct field_case {
    const char* text;
    axis_ratio_t ratio;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Underflow is accepted, 1e-400 giving 0, whereas 1e999 below must throw.
  const field_case numbers[] = {
      {"0.5 0.25 2", {0.5, 0.25, 2.0}},  {"5. .5 +.5", {5.0, 0.5, 0.5}},   {"1E2 1e+1 -1.e1", {100.0, 10.0, -10.0}},
      {"inf -Infinity 1", {inf, -inf, 1}}, {"1e-400 00012 1", {0.0, 12.0, 1.0}},
  };
  for (const auto& c : numbers) EXPECT_EQ(axis_ratio_from_text(c.text), c.ratio) << c.text;
  // NaN never equals itself, so it cannot be a table row.
  EXPECT_TRUE(std::isnan(axis_ratio_from_text("nan 1 1").spd));
  for (const char* text : {"0,5 1 1", "0x10 1 1", "1 1e999 1", "1 + 1", "1 . 1", "1 infx 1", "1 1..2 1", "\n1 1 1"})
    EXPECT_THROW(axis_ratio_from_text(text), boost::bad_lexical_cast) << text;
  option_motion_cfg_axis_r_set("0.5 0.5 0.5");
  EXPECT_EQ(option_motion_cfg_axis_r_get(), "0.500 0.500 0.500");
  std::locale::global(previous);
}

}  // namespace
