#include "media/zio_automatic_tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct token_case {
  const char* text;
  std::vector<std::string> tokens;
};

TEST(split_step_tokens, digit_runs_stay_whole_and_every_other_character_stands_alone) {
  const token_case cases[] = {
      {"H10L", {"H", "10", "L"}},
      {"H 250, L", {"H", " ", "250", ",", " ", "L"}},
      {"h500l", {"h", "500", "l"}},
      {"X100", {"X", "100"}},
      {"", {}},
      {"100", {"100"}},
      {"99999999999", {"99999999999"}},           // too large for a pause, but one token
      {"H10L20H", {"H", "10", "L", "20", "H"}},
      {"HL", {"H", "L"}},
      {"\t5\t", {"\t", "5", "\t"}},
      {"-5", {"-", "5"}},                          // a sign is no part of a number
      {"1.5", {"1", ".", "5"}},
      {"007", {"007"}},
      {"\xc2\xb5", {"\xc2", "\xb5"}},              // a byte at a time, whatever it encodes
  };
  for (const auto& c : cases) EXPECT_EQ(split_step_tokens(c.text), c.tokens) << '"' << c.text << '"';
}

}  // namespace
