// The tower light and its buzzer on the simulated card: the four outputs, the buzzer's own end
// after its length, a new setting cutting a buzz short, and the shutdown.
#include "motion/zu_alarm.h"
#include "motion_fixture.h"
#include "options/options.h"
#include "store/settings.h"

namespace {

class tower_light_test : public motion_test {
protected:
  void start_light(const char* buzz_option, const char* short_length = "1") {
    set_env("alarm_length_short", short_length);
    start_card("tx50");
    option_machine_buzz_set(buzz_option);
    alarm = std::make_shared<CBotAlarm>();
  }
  // Red, yellow, green and buzz as the card's outputs hold them.
  std::vector<std::int32_t> lamps() {
    return {output(conf_alarm_red_o()), output(conf_alarm_yellow_o()), output(conf_alarm_green_o()),
            output(conf_alarm_buzz_o())};
  }
  bool buzzing() { return output(conf_alarm_buzz_o()) == 1; }
  std::vector<std::string> buzz_writes() {
    std::vector<std::string> writes;
    const std::string buzz = "cmmDoPutOne(" + std::to_string(conf_alarm_buzz_o()) + ", ";
    for (const auto& call : sim().take_calls())
      if (call.rfind(buzz, 0) == 0) writes.push_back(call.substr(buzz.size(), 1));
    return writes;
  }
  void TearDown() override {
    alarm.reset();
    motion_test::TearDown();
  }

  std::shared_ptr<CBotAlarm> alarm;
};

TEST_F(tower_light_test, set_writes_the_four_outputs_in_order) {
  start_light("1");
  sim().record_calls(true);
  EXPECT_EQ(alarm->Set(false, false, true, false), 0);
  EXPECT_EQ(sim().take_calls(), (std::vector<std::string>{"cmmDoPutOne(20, 0)", "cmmDoPutOne(21, 0)",
                                                            "cmmDoPutOne(22, 1)", "cmmDoPutOne(23, 0)"}));
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{0, 0, 1, 0}));
  EXPECT_EQ(alarm->Set(true, true, false, false), 0);
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{1, 1, 0, 0}));
  sim().take_calls();
  EXPECT_EQ(alarm->Open(), 0);
  EXPECT_EQ(sim().take_calls(), (std::vector<std::string>{"cmmDoPutOne(21, 0)", "cmmDoPutOne(20, 0)",
                                                            "cmmDoPutOne(22, 0)", "cmmDoPutOne(23, 0)"}));
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{0, 0, 0, 0}));
}

TEST_F(tower_light_test, the_buzzer_ends_by_itself_after_its_length_and_the_lamp_stays) {
  start_light("1");
  alarm->Set(true, false, false, true);
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{1, 0, 0, 1}));
  ASSERT_TRUE(eventually([&] { return !buzzing(); }));
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{1, 0, 0, 0}));
  EXPECT_EQ(log_count("canceled?"), 0u);
}

TEST_F(tower_light_test, a_new_setting_mid_buzz_cancels_the_old_buzz_and_buzzes_its_full_length) {
  start_light("1", "2");
  sim().record_calls(true);
  alarm->Set(true, false, false, true);
  alarm->Set(false, true, false, true);
  ASSERT_TRUE(eventually([&] { return log_count("canceled?") == 1; }));
  EXPECT_TRUE(buzzing());
  ASSERT_TRUE(eventually([&] { return !buzzing(); }));
  // Only the second buzz's own timer switched the buzzer off, once.
  EXPECT_EQ(buzz_writes(), (std::vector<std::string>{"1", "1", "0"}));
  EXPECT_EQ(log_count("canceled?"), 1u);
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{0, 1, 0, 0}));
}

TEST_F(tower_light_test, the_buzz_length_follows_the_option) {
  // machine_buzz 0 takes alarm_length_no, 0 seconds: the buzz ends at once.
  start_light("0");
  alarm->Set(false, false, false, true);
  ASSERT_TRUE(eventually([&] { return !buzzing(); }));
  // A stored value out of range is refused after the outputs are written, and no timer runs.
  settings_set_int64("machine_buzz", 7);
  EXPECT_EQ(raised_by([&] { alarm->Set(true, false, false, true); }), "1 bad arguments.");
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{1, 0, 0, 1}));
}

TEST_F(tower_light_test, close_switches_everything_off_and_the_cancelled_buzz_only_logs) {
  start_light("2");
  alarm->Set(true, true, true, true);
  EXPECT_EQ(alarm->Close(), 0);
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{0, 0, 0, 0}));
  ASSERT_TRUE(eventually([&] { return log_count("canceled?") == 1; }));
  EXPECT_EQ(log_count("~CBotAlarm::Close"), 1u);
}

TEST_F(tower_light_test, a_light_that_goes_mid_buzz_is_not_kept_by_its_timer) {
  start_light("2");
  alarm->Set(false, false, false, true);
  const std::weak_ptr<CBotAlarm> watched = alarm;
  alarm.reset();
  EXPECT_TRUE(watched.expired());
  ASSERT_TRUE(eventually([&] { return log_count("canceled?") == 1; }));
  EXPECT_EQ(log_count("~CBotAlarm"), 1u);
}

TEST_F(tower_light_test, without_a_card_the_buzzer_does_nothing_and_the_lamps_are_refused) {
  start("tx50");
  alarm = std::make_shared<CBotAlarm>();
  EXPECT_EQ(alarm->Buzz(true), 0);
  EXPECT_EQ(raised_by([&] { alarm->Red(true); }), "1 _cmmDoPutOne == 0");
}

}  // namespace
