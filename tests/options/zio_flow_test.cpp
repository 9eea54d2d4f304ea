#include "options/zio_flow.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct flow_case {
  const char* name;
  std::uint32_t code;
};

constexpr flow_case nine_flows[] = {
    {"Tray-to-Tray", 0x10001},      {"Tray-to-TapeOut", 0x20001},   {"Tray-to-TubeOut", 0x40001},
    {"TapeIn-to-Tray", 0x10002},    {"TapeIn-to-TapeOut", 0x20002}, {"TapeIn-to-TubeOut", 0x40002},
    {"TubeIn-to-Tray", 0x10004},    {"TubeIn-to-TapeOut", 0x20004}, {"TubeIn-to-TubeOut", 0x40004},
};

TEST(zio_flow, every_flow_converts_to_its_code_and_back) {
  for (const auto& flow : nine_flows) {
    EXPECT_EQ(zio_flow_code(flow.name), flow.code) << flow.name;
    EXPECT_EQ(zio_flow_name(flow.code), flow.name) << flow.code;
  }
}

TEST(zio_flow, a_code_that_is_not_one_input_and_one_output_names_the_default_flow) {
  for (const std::uint32_t code : {0x3u, 0x10000u, 0x0u, 0x10008u, 0x30001u, 0xFFFFFFFFu})
    EXPECT_EQ(zio_flow_name(code), "Tray-to-Tray") << std::hex << code;
}

TEST(zio_flow, names_read_by_their_halves) {
  const flow_case cases[] = {
      {"tray-to-tray", 0x10001},          // both halves unknown: the trays
      {"Foo-to-Bar", 0x10001},            //
      {"TapeIn-to-Foo", 0x10002},         // unknown output: the tray
      {"A-to-B-to-TubeOut", 0x40001},     // the last "-to-" divides
      {"Tray", 0x10001},                  // no "-to-": the kinds named on either side
      {"TapeIn", 0x2},                    //
      {"TubeOut", 0x40000},               //
      {"", 0},                            //
      {"Tube", 0},                        //
      {"Tray-to-Tray ", 0x10001},         // a trailing blank makes the output unknown
      {"-to-", 0},                        // no group to match on either side
      {"-to-Tray", 0},                    // nothing before the only "-to-": no division
      {"TapeIn-to-", 0},                  // nothing after it
      {"TapeIn-to-TubeOut-to-", 0x10002}, // the last "-to-" with something after it divides
      {"-to-TapeIn-to-TubeOut", 0x40001}, //
      {"Tray-to--to-TubeOut", 0x40001},   //
      {"A-to-B", 0x10001},                // the shortest halves
  };
  for (const auto& c : cases) EXPECT_EQ(zio_flow_code(c.name), c.code) << '"' << c.name << '"';
}

}  // namespace
