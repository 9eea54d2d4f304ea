// The machine-safety supervision: the flag and its once-a-second servo re-check on the shared I/O
// service, the air and door checks and the motion-I/O status dump, on the simulated card.
#include "motion_fixture.h"

#include <fmt/format.h>

namespace {

TEST_F(motion_test, at_bootstrap_the_machine_is_not_safe_and_no_recheck_runs) {
  start_card("tx50");
  EXPECT_FALSE(is_machine_safe());
  start_machine_safe_update();
  EXPECT_FALSE(is_machine_safe());
  stop_machine_safe_update();
  EXPECT_EQ(log_count("Entered into:start_machine_safe_update"), 1u);
  EXPECT_EQ(log_count("machine_safe_update"), 2u) << "only the trace scope's two lines";
}

TEST_F(motion_test, a_safe_machine_is_rechecked_every_second_until_stopped) {
  start_card("tx50");
  sim().set_axis_counts(4, 4);
  set_machine_safe(true);
  start_machine_safe_update();
  EXPECT_TRUE(is_machine_safe());
  ASSERT_TRUE(eventually([&] { return log_count("machine_safe_update count: 0") == 1; }));
  stop_machine_safe_update();
  ASSERT_TRUE(eventually([&] { return log_count("machine_safe_update canceled?") == 1; }));
  EXPECT_TRUE(is_machine_safe());
  EXPECT_EQ(log_count("machine is not safe."), 0u);
}

TEST_F(motion_test, a_servo_alarm_clears_the_flag_once_and_ends_the_chain) {
  start_card("tx50");
  sim().set_axis_counts(4, 4);
  set_machine_safe(true);
  start_machine_safe_update();
  sim().set_mio_status(2, 2);
  ASSERT_TRUE(eventually([&] { return log_count("machine is not safe.") == 1; }));
  EXPECT_FALSE(is_machine_safe());
  const std::string text = log->text();
  const std::size_t servo = text.find("Servo 2: 0b10\n I/O:  0  1  2");
  ASSERT_NE(servo, std::string::npos) << text;
  EXPECT_LT(servo, text.find("machine is not safe."));
  EXPECT_EQ(log_count("Servo "), 1u);

  // An alarm-free card does not make the machine safe again; only a new homing does.
  sim().set_mio_status(2, 0);
  EXPECT_TRUE(motion_servo_check());
  EXPECT_FALSE(is_machine_safe());
  stop_machine_safe_update();
  EXPECT_EQ(log_count("machine is not safe."), 1u);
}

TEST_F(motion_test, stopping_while_a_tick_is_pending_cancels_it_once) {
  start_card("tx50");
  set_machine_safe(true);
  start_machine_safe_update();
  stop_machine_safe_update();
  ASSERT_TRUE(eventually([&] { return log_count("machine_safe_update canceled?") == 1; }));
  // A start drops the stopped chain and begins a new one.
  start_machine_safe_update();
  stop_machine_safe_update();
  ASSERT_TRUE(eventually([&] { return log_count("machine_safe_update canceled?") == 2; }));
  EXPECT_EQ(log_count("machine_safe_update count:"), 0u);
}

TEST_F(motion_test, the_servo_check_counts_a_silent_card_as_an_alarm) {
  start_card("tx50");
  EXPECT_TRUE(motion_servo_check()) << "no axes, no alarm";
  sim().set_axis_counts(3, 3);
  EXPECT_TRUE(motion_servo_check());
  sim().set_mio_status(1, (1 << 18) | 1);
  EXPECT_TRUE(motion_servo_check()) << "ready and servo on are no alarm";

  sim().fail_entry(comizoa_entry::cmmStReadMioStatuses, -20);
  EXPECT_FALSE(motion_servo_check());
  EXPECT_EQ(log_count("Servo 0: the card does not tell its status: simulated failure of cmmStReadMioStatuses [-20];"), 1u);
  sim().fail_entry(comizoa_entry::cmmStReadMioStatuses, 0);
  sim().fail_entry(comizoa_entry::cmmAdvGetNumAvailAxes, -21);
  EXPECT_FALSE(motion_servo_check());
  EXPECT_EQ(log_count("Servo check: the card does not tell its axes: simulated failure of cmmAdvGetNumAvailAxes [-21];"),
            1u);
}

TEST_F(motion_test, a_failing_card_on_a_tick_makes_the_machine_unsafe) {
  start_card("tx50");
  set_machine_safe(true);
  start_machine_safe_update();
  sim().fail_entry(comizoa_entry::cmmAdvGetNumAvailAxes, -21);
  ASSERT_TRUE(eventually([&] { return log_count("machine is not safe.") == 1; }));
  EXPECT_FALSE(is_machine_safe());
}

TEST_F(motion_test, air_and_door_need_a_one_on_their_input_when_watched) {
  struct sensor_case {
    const char* watch_key;
    bool (*check)();
    std::int32_t (*channel)();
  };
  for (const sensor_case& c : {sensor_case{"machine_air_ensure", IsAirGood, conf_air_sensor_i},
                               sensor_case{"machine_door_ensure", IsDoorClosed, conf_door_sensor_i}}) {
    set_env(c.watch_key, "false");
    start("tx50");
    EXPECT_TRUE(c.check()) << c.watch_key << ": unwatched, no card needed";
    set_env(c.watch_key, "true");
    conf_init();
    EXPECT_EQ(raised_by([&] { c.check(); }), fmt::format("1 _cmmDiGetOne == 0")) << c.watch_key;
    comizoa_init();
    EXPECT_TRUE(c.check()) << c.watch_key;
    for (const cmm_long state : {0, 2}) {
      sim().set_input(c.channel(), state);
      EXPECT_FALSE(c.check()) << c.watch_key << " " << state;
    }
    comizoa_sim::control().reset();
    comizoa_uninit();
    log.reset();
    db_settings_close();
  }
}

TEST_F(motion_test, the_status_dump_lists_the_io_words_and_the_axis_flags) {
  start_card("tx50");
  const std::string header = "\n I/O:  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 "
                             "28 29 30 31";
  const std::string zeros = std::string(32 * 3, ' ');
  std::string no_bits;
  for (int i = 0; i < 32; ++i) no_bits += "  0";
  const std::vector<const char*> flags = {"RDY", "ALM", "ELP", "ELN", "ORG", "DIR", "RSV1", "PCS", "ERC",
                                          "EZ",  "LTC", "SD",  "INP", "DRP", "DRN", "STA", "STP",  "SVON"};
  std::string no_axes = header + "\n  DI:" + no_bits + "\n  DO:" + no_bits + "\n" + fmt::format("{:<15}", "Axis");
  for (const char* flag : flags) no_axes += "\n" + fmt::format("{:<15}", flag);
  EXPECT_EQ(motion_io_status(), no_axes);

  sim().set_axis_counts(2, 2);
  sim().set_mio_status(1, (1 << 1) | (1 << 11) | (1 << 18) | (1 << 10));
  const std::string dump = motion_io_status();
  EXPECT_NE(dump.find("\nAxis             0  1\nRDY              0  0\nALM              0  1\nELP"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("\nEZ               0  0\nLTC              0  1\nSD "), std::string::npos) << dump;
  EXPECT_EQ(dump.substr(dump.size() - 22), "\nSVON             0  1");
}

}  // namespace
