// The JSON form of a planned quantity, as the record tables store it.
#include "base/json_utils.h"
#include "records/quantity.h"

#include <gtest/gtest.h>

namespace {

TEST(quantity, its_json_holds_both_members_as_32_bit_integers) {
  const struct {
    quantity q;
    const char* json;
  } cases[] = {
      {{250, qty_ctrl_fail}, R"({"ctrl":1,"qty":250})"},
      {{0, qty_ctrl_pass}, R"({"ctrl":0,"qty":0})"},
      {{2147483648LL, qty_ctrl_both}, R"({"ctrl":2,"qty":-2147483648})"},
      {{(1LL << 32) + 7, qty_ctrl_pass}, R"({"ctrl":0,"qty":7})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_to_string(qty_to_json(c.q)), c.json);
}

}  // namespace
