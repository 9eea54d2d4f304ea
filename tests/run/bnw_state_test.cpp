// The machine state and its tower lamps: each setter stores its state and lights what its
// configuration key names, word by word; without a tower light the state still changes.
#include "run_fixture.h"

namespace {

// Words are matched as plain substrings and by case: "greenyellow" has no separator yet gives {0,
// 1, 1, 0}, while "Red" lights nothing. A repeated word changes nothing, so "red;red" still reads
// 1 for red.
TEST_F(run_test, a_lamp_is_on_exactly_when_the_pattern_holds_its_word) {
  struct pattern_case {
    std::string pattern;
    std::vector<std::int32_t> lamps;  // red, yellow, green, buzz
  };
  const std::vector<pattern_case> cases = {
      {"", {0, 0, 0, 0}},
      {"red,buzz", {1, 0, 0, 1}},
      {"greenyellow", {0, 1, 1, 0}},
      {"Red", {0, 0, 0, 0}},
      {"red;red", {1, 0, 0, 0}},
      {"buzz green-yellow red", {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\"");
    configure_lamps("alarm_error_status: \"" + c.pattern + "\"\n");
    bnw::alarm_status_error();
    EXPECT_EQ(bnw::alarm_status(), bnw::ALARM_ERROR);
    EXPECT_EQ(lamps(), c.lamps);
  }
}

// Each key gets a different single lamp, so a setter reading another state's key would light the
// wrong position. Ready, for instance, must give {0, 0, 1, 0} and nothing else.
TEST_F(run_test, each_state_reads_its_own_key) {
  configure_lamps(
      "alarm_idle_status: \"red\"\nalarm_busy_status: \"yellow\"\nalarm_ready_status: \"green\"\n"
      "alarm_error_status: \"buzz\"\n");
  struct state_case {
    void (*set)();
    bnw::alarm_state state;
    std::vector<std::int32_t> lamps;
  };
  const std::vector<state_case> cases = {
      {bnw::alarm_status_idle, bnw::ALARM_IDLE, {1, 0, 0, 0}},
      {bnw::alarm_status_busy, bnw::ALARM_BUSY, {0, 1, 0, 0}},
      {bnw::alarm_status_ready, bnw::ALARM_READY, {0, 0, 1, 0}},
      {bnw::alarm_status_error, bnw::ALARM_ERROR, {0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    c.set();
    EXPECT_EQ(bnw::alarm_status(), c.state);
    EXPECT_EQ(lamps(), c.lamps);
  }
}

// No pattern is configured here, so the setters fall back on their defaults, under which ready and
// idle share the yellow lamp.
TEST_F(run_test, the_built_in_patterns_light_idle_yellow_busy_green_and_error_red_with_the_buzzer) {
  bnw::alarm_status_ready();
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{0, 1, 0, 0}));
  bnw::alarm_status_busy();
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{0, 0, 1, 0}));
  bnw::alarm_status_idle();
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{0, 1, 0, 0}));
  // Recording starts just before the error setter, so a buzzer write found in the list comes from
  // that call. The buzzer is checked by its write and not through lamps().
  comizoa_sim::control().record_calls(true);
  bnw::alarm_status_error();
  const auto calls = comizoa_sim::control().take_calls();
  EXPECT_EQ(lamps()[0], 1);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "cmmDoPutOne(" + std::to_string(conf_alarm_buzz_o()) + ", 1)"),
            calls.end());
}

TEST_F(run_test, without_a_tower_light_the_state_still_changes) {
  // Two different states are set in turn, so a value left over from the first call could not pass
  // the second check.
  zu_alarm_set(nullptr);
  bnw::alarm_status_error();
  EXPECT_EQ(bnw::alarm_status(), bnw::ALARM_ERROR);
  bnw::alarm_status_idle();
  EXPECT_EQ(bnw::alarm_status(), bnw::ALARM_IDLE);
}

}  // namespace
