// The motion-card binding: the simulated card chosen by comizoa_mounted "fake", its inputs at rest,
// its operations, the unbound table, and the real-card path against the test library "cmmsdk.dll"
// (complete, and lacking one operation).
#include "base/signals.h"
#include "motion_fixture.h"

#include <boost/thread/thread.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace {

int bound_slots() {
  int bound = 0;
#define COUNT_BOUND(name, result, parameters) bound += static_cast<bool>(api_comizoa._##name);
  COMIZOA_ENTRIES(COUNT_BOUND)
#undef COUNT_BOUND
  return bound;
}

// The channels the simulated card starts with at 1, by model.
struct rest_case {
  const char* model;
  std::vector<std::int32_t (*)()> on;
};

TEST_F(motion_test, the_simulated_card_starts_with_the_inputs_of_a_machine_at_rest) {
  const std::vector<rest_case> cases = {
      {"tx50",
       {conf_air_sensor_i, conf_door_sensor_i, conf_nozzle1_cylinder_sensor_i, conf_nozzle2_cylinder_sensor_i,
        conf_nozzle3_cylinder_sensor_i, conf_nozzle4_cylinder_sensor_i, conf_nozzle1_air_sensor_i,
        conf_nozzle2_air_sensor_i, conf_nozzle3_air_sensor_i, conf_nozzle4_air_sensor_i, conf_automatictray_ready_i,
        conf_tapeout_io_ready_i}},
      {"tx50e",
       {conf_air_sensor_i, conf_door_sensor_i, conf_nozzle1_cylinder_sensor_i, conf_nozzle2_cylinder_sensor_i,
        conf_nozzle1_air_sensor_i, conf_nozzle2_air_sensor_i, conf_automatictray_ready_i, conf_tapeout_io_ready_i}},
      {"tx20",
       {conf_air_sensor_i, conf_door_sensor_i, conf_nozzle1_air_sensor_i, conf_nozzle1_clamp_sensor_i,
        conf_automatictray_ready_i, conf_tapeout_io_ready_i}},
  };
  for (const rest_case& c : cases) {
    start_card(c.model);
    std::set<std::int32_t> expected;
    for (auto channel : c.on) expected.insert(channel());
    std::set<std::int32_t> found;
    for (std::int32_t channel = 0; channel < comizoa_sim::input_channels; ++channel)
      if (input(channel) == 1) found.insert(channel);
    EXPECT_EQ(found, expected) << c.model;
    EXPECT_TRUE(IsAirGood()) << c.model;
    EXPECT_TRUE(IsDoorClosed()) << c.model;
    comizoa_sim::control().reset();
    comizoa_uninit();
    log.reset();
    db_settings_close();
  }
}

TEST_F(motion_test, the_simulated_card_keeps_its_outputs_bit_by_bit) {
  start_card("tx50");
  EXPECT_EQ(api_comizoa._cmmDoPutOne(5, 1), 0);
  EXPECT_EQ(api_comizoa._cmmDoPutOne(6, 1), 0);
  EXPECT_EQ(output(5), 1);
  EXPECT_EQ(api_comizoa._cmmDoPutOne(5, 2), 0);
  EXPECT_EQ(output(5), 0);
  EXPECT_EQ(output(6), 1);
  // Beyond the one output word nothing is kept and nothing is read.
  EXPECT_EQ(api_comizoa._cmmDoPutOne(32, 1), 0);
  EXPECT_EQ(output(32), -1);
  EXPECT_EQ(api_comizoa._cmmDoPutOne(-1, 1), 0);
  EXPECT_EQ(output(-1), -1);
}

TEST_F(motion_test, stubbed_operations_return_0_and_leave_their_out_values) {
  start_card("tx50");
  cmm_long count = 77;
  EXPECT_EQ(api_comizoa._cmmStGetCount(0, 0, &count), 0);
  EXPECT_EQ(count, 77);
  cmm_long word = 77;
  EXPECT_EQ(api_comizoa._cmmDiGetMulti(0, 32, &word), 0);
  EXPECT_EQ(word, 77);
  EXPECT_EQ(api_comizoa._cmmDoGetMulti(0, 32, &word), 0);
  EXPECT_EQ(word, 77);
  cmm_long axes = 77;
  EXPECT_EQ(api_comizoa._cmmAdvGetNumAvailAxes(&axes), 0);
  EXPECT_EQ(axes, 77);
  EXPECT_EQ(api_comizoa._cmmStReadMioStatuses(2, &word), 0);
  EXPECT_EQ(word, 77);
  cmm_long code = 77;
  EXPECT_EQ(api_comizoa._cmmErrGetLastCode(&code), 0);
  EXPECT_EQ(code, 77);
  double speed = 7.5;
  EXPECT_EQ(api_comizoa._cmmStGetSpeed(1, 0, &speed), 0);
  EXPECT_EQ(speed, 7.5);
  EXPECT_EQ(api_comizoa._cmmErrParseAxis(12), 0);
  EXPECT_EQ(api_comizoa._cmmMstAll_AutoGetBuf(), nullptr);
  cmm_long done = 0;
  EXPECT_EQ(api_comizoa._cmmSxIsDone(0, &done), 0);
  EXPECT_EQ(done, 1);
  cmm_long busy = 1;
  EXPECT_EQ(api_comizoa._cmmHomeIsBusy(0, &busy), 0);
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(bound_slots(), comizoa_entry_count);
}

TEST_F(motion_test, simulated_moves_change_their_axes_and_tell_it) {
  start_card("tx50");
  std::atomic<int> updates{0};
  const boost::signals2::scoped_connection counting = sig_motion_update.connect([&] { ++updates; });

  EXPECT_EQ(api_comizoa._cmmSxMoveTo(2, 40.0, 1), 0);
  EXPECT_EQ(api_comizoa._cmmSxMove(2, 2.5, 1), 0);
  EXPECT_EQ(api_comizoa._cmmSxMoveStart(3, -4.0), 0);
  EXPECT_EQ(api_comizoa._cmmSxMoveToStart(4, 9.0), 0);
  double to[2] = {100.0, 200.0};
  EXPECT_EQ(api_comizoa._cmmIxLineTo(5, to, 1), 0);
  double by[2] = {1.0, -2.0};
  EXPECT_EQ(api_comizoa._cmmIxLine(7, by, 1), 0);
  EXPECT_EQ(updates, 6);

  const std::vector<double> expected = {101.0, 198.0, 42.5, -4.0, 9.0, 0.0, 0.0, 0.0};
  for (int axis = 0; axis < comizoa_sim::axes; ++axis) EXPECT_EQ(position(axis), expected[axis]) << axis;

  // A counter write sets the position and is no move.
  EXPECT_EQ(api_comizoa._cmmStSetCount(6, 1, 1234), 0);
  EXPECT_EQ(position(6), 1234.0);
  EXPECT_EQ(updates, 6);
  // Axes outside the card change nothing and read nothing.
  EXPECT_EQ(api_comizoa._cmmSxMoveTo(8, 1.0, 1), 0);
  EXPECT_EQ(position(8), -1.0);
}

// ---- timed moves ----

struct profile_case {
  const char* shape;
  double distance;
  comizoa_sim::speed_pattern pattern;
  std::optional<double> seconds;
};

TEST(timed_card, a_move_takes_its_trapezoid_or_its_triangle_from_distance_speed_and_ramps) {
  const double nan = std::nan("");
  const profile_case cases[] = {
      {"trapezoid: 0.1 s up and down, 9.9 s at speed", 100000, {10000, 100000, 100000}, 10.1},
      {"the sign of the distance does not count", -100000, {10000, 100000, 100000}, 10.1},
      {"unequal ramps: 1 s up, 2 s down, 1.5 s at speed", 3000, {1000, 1000, 500}, 4.5},
      {"the ramps just fill the distance", 1500, {1000, 1000, 500}, 3.0},
      {"triangle: peaks at 200 before the speed", 300, {1e6, 100, 200}, 3.0},
      {"short equal ramps: twice the root of distance over acceleration", 100, {10000, 100000, 100000},
       2 * std::sqrt(0.001)},
      {"no distance takes nothing, whatever the pattern", 0, {}, 0.0},
      {"no speed", 10, {0, 100, 100}, std::nullopt},
      {"a negative acceleration", 10, {100, -100, 100}, std::nullopt},
      {"a deceleration that is no number", 10, {100, 100, nan}, std::nullopt},
      {"an endless distance", std::numeric_limits<double>::infinity(), {100, 100, 100}, std::nullopt},
  };
  for (const profile_case& c : cases) {
    const std::optional<double> seconds = comizoa_sim::move_seconds(c.distance, c.pattern);
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.shape;
    if (c.seconds) {
      EXPECT_NEAR(*seconds, *c.seconds, 1e-9) << c.shape;
    }
  }
}

// Millisecond moves: 1e6 pulses a second, ramps of 1e8 per second squared.
constexpr comizoa_sim::speed_pattern quick{1e6, 1e8, 1e8};

double seconds_of(double distance, const comizoa_sim::speed_pattern& pattern) {
  return comizoa_sim::move_seconds(distance, pattern).value();
}

TEST_F(motion_test, timed_moves_take_their_profile_as_the_card_was_given_it_and_are_logged) {
  const std::string log_path = (tmpdir / "moves.log").string();
  set_env(comizoa_sim::timed_card_variable, log_path.c_str());
  start_card("tx50");
  const comizoa_sim::speed_pattern slower_y{5e5, 1e8, 5e7};
  give_pattern(0, quick);
  give_pattern(1, slower_y);
  give_pattern(2, quick);
  give_pattern(3, quick);

  EXPECT_EQ(api_comizoa._cmmSxMoveTo(2, 4000.0, 1), 0);
  EXPECT_EQ(done_of(2), 1) << "a move given wait returns at its end";
  double to[2] = {3000.0, 2500.0};
  EXPECT_EQ(api_comizoa._cmmIxLineTo(0, to, 1), 0);
  EXPECT_EQ(api_comizoa._cmmSxMove(2, -1000.0, 1), 0);
  // A started move on an axis still moving begins where the one before ends.
  EXPECT_EQ(api_comizoa._cmmSxMoveToStart(3, 20000.0), 0);
  EXPECT_EQ(api_comizoa._cmmSxMoveTo(3, 0.0, 1), 0);
  EXPECT_EQ(done_of(3), 1);
  cmm_long line_done = -1;
  EXPECT_EQ(api_comizoa._cmmIxIsDone(0, &line_done), 0);
  EXPECT_EQ(line_done, 1);

  const std::vector<comizoa_sim::logged_move> moves = comizoa_sim::read_move_log(log_path);
  ASSERT_EQ(moves.size(), 5u);
  const struct {
    std::vector<int> axes;
    double seconds;
  } expected[] = {
      {{2}, seconds_of(4000, quick)},
      {{0, 1}, std::max(seconds_of(3000, quick), seconds_of(2500, slower_y))},
      {{2}, seconds_of(1000, quick)},
      {{3}, seconds_of(20000, quick)},
      {{3}, seconds_of(20000, quick)},
  };
  for (std::size_t i = 0; i < moves.size(); ++i) {
    EXPECT_EQ(moves[i].axes, expected[i].axes) << i;
    EXPECT_NEAR(moves[i].seconds, expected[i].seconds, 1e-9) << i;
    if (i > 0) {
      EXPECT_GE(moves[i].start, moves[i - 1].start) << i;
    }
  }
  EXPECT_GT(expected[1].seconds, seconds_of(3000, quick)) << "the line took the slower y";
  EXPECT_GE(moves[4].start + 1e-6, moves[3].start + moves[3].seconds);
  const std::vector<double> at = {3000.0, 2500.0, 3000.0, 0.0, 0.0};
  for (int axis = 0; axis < 5; ++axis) EXPECT_EQ(position(axis), at[axis]) << axis;
}

TEST_F(motion_test, a_timed_card_reports_a_started_move_under_way_and_refuses_an_axis_without_a_pattern) {
  start_card("tx50");
  const std::string log_path = (tmpdir / "moves.log").string();
  sim().time_moves(log_path.c_str());
  // An hour's move: 3.6e6 pulses at 1000 a second, ramps of a millisecond.
  give_pattern(4, {1000, 1e6, 1e6});
  EXPECT_EQ(api_comizoa._cmmSxMoveToStart(4, 3.6e6), 0);
  EXPECT_EQ(done_of(4), 0);
  EXPECT_EQ(position(4), 3.6e6) << "the target, from the start";
  EXPECT_EQ(done_of(5), 1) << "the other axes are at rest";

  EXPECT_EQ(api_comizoa._cmmSxMove(5, 10.0, 1), comizoa_sim::move_refused);
  EXPECT_EQ(position(5), 0.0);
  EXPECT_EQ(raised_by([] { check_motion_result(api_comizoa._cmmSxMove(5, 10.0, 1)); }),
            fmt::format("3 simulated failure of cmmCfgSetSpeedPattern [{}];", comizoa_sim::move_refused));
  EXPECT_EQ(comizoa_sim::read_move_log(log_path).size(), 1u) << "a refused move is not logged";

  // Switched off, the card is at rest at once and its moves are instant and unlogged again.
  sim().time_moves(nullptr);
  EXPECT_EQ(done_of(4), 1);
  EXPECT_EQ(api_comizoa._cmmSxWaitDone(4, 1), 0);
  EXPECT_EQ(api_comizoa._cmmSxMove(5, 10.0, 1), 0);
  EXPECT_EQ(position(5), 10.0);
  EXPECT_EQ(comizoa_sim::read_move_log(log_path).size(), 1u);
}

TEST_F(motion_test, an_untimed_card_logs_nothing_and_an_empty_variable_leaves_it_untimed) {
  set_env(comizoa_sim::timed_card_variable, "");
  start_card("tx50");
  EXPECT_EQ(api_comizoa._cmmSxMoveToStart(4, 3.6e6), 0);
  EXPECT_EQ(done_of(4), 1);
  EXPECT_EQ(api_comizoa._cmmSxMove(5, 10.0, 1), 0) << "no pattern is needed";
  EXPECT_TRUE(comizoa_sim::read_move_log((tmpdir / "absent.log").string()).empty());
}

TEST(timed_card, a_log_line_it_cannot_read_is_passed_over) {
  const temp_dir dir;
  const std::string path = (dir.path() / "moves.log").string();
  std::ofstream(path) << "0.5 0,1 0.25\nbroken\n1.0 2 x\n1.5 , 0.1\n2.0 2,a 0.1\n3.0 2 0.125\n";
  const std::vector<comizoa_sim::logged_move> moves = comizoa_sim::read_move_log(path);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].axes, (std::vector<int>{0, 1}));
  EXPECT_EQ(moves[0].start, 0.5);
  EXPECT_EQ(moves[0].seconds, 0.25);
  EXPECT_EQ(moves[1].axes, std::vector<int>{2});
  EXPECT_EQ(moves[1].seconds, 0.125);
}

TEST_F(motion_test, only_fake_exactly_selects_the_simulated_card) {
  // From the file, since the environment's values lose their trailing blanks.
  for (const char* mounted : {"Fake", "fake ", "card", ""}) {
    start("tx50", "", fmt::format("comizoa_mounted : \"{}\"\n", mounted));
    EXPECT_EQ(conf_comizoa_mounted(), mounted);
    EXPECT_FALSE(comizoa_is_fake()) << mounted;
    const std::string refusal = raised_by(comizoa_init);
    EXPECT_EQ(refusal.rfind("1 CmmSDK.DLL is not found! code(", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("cmmsdk.dll: cannot open shared object file"), std::string::npos) << refusal;
    EXPECT_EQ(bound_slots(), 0) << mounted;
    EXPECT_NE(log->text().find("Entered into:RealLoad"), std::string::npos);
    log.reset();
    db_settings_close();
  }
}

TEST_F(motion_test, an_unbound_slot_is_refused_by_name_and_uninit_empties_the_table) {
  start("tx50");
  EXPECT_EQ(raised_by([] { api_comizoa._cmmSxWaitDone(0, 0); }), "1 _cmmSxWaitDone == 0");
  comizoa_init();
  EXPECT_EQ(bound_slots(), comizoa_entry_count);
  comizoa_uninit();
  EXPECT_EQ(bound_slots(), 0);
  cmm_long state = 0;
  EXPECT_EQ(raised_by([&] { api_comizoa._cmmDiGetOne(0, &state); }), "1 _cmmDiGetOne == 0");
}

TEST_F(motion_test, sleeping_is_skipped_on_the_simulated_card_and_interruptible_on_the_real_one) {
  start("tx50");
  sleep_unless_fake(std::chrono::hours(1));
  sleep_unless_fake(std::chrono::microseconds(0));

  set_env("comizoa_mounted", "card");
  conf_init();
  sleep_unless_fake(std::chrono::microseconds(0));
  sleep_unless_fake(std::chrono::microseconds(-5));
  bool interrupted = false;
  boost::thread sleeper([&] {
    try {
      sleep_unless_fake(std::chrono::hours(1));
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  sleeper.interrupt();
  ASSERT_TRUE(sleeper.try_join_for(boost::chrono::seconds(15)));
  EXPECT_TRUE(interrupted);
}

// ---- the card library ----
// ctest runs these two fixtures with the directory of the complete or of the lacking test library
// on LD_LIBRARY_PATH (tests/CMakeLists.txt), and every other test without it.

using real_card_test = motion_test;

TEST_F(real_card_test, the_library_is_loaded_by_name_and_drives_its_own_card) {
  start_card("tx50", "card");
  EXPECT_FALSE(comizoa_is_fake());
  EXPECT_EQ(bound_slots(), comizoa_entry_count);
  // The library's card starts with nothing: the rest inputs are the simulated card's only.
  EXPECT_FALSE(IsAirGood());
  sim().set_input(conf_air_sensor_i(), 1);
  EXPECT_TRUE(IsAirGood());
  EXPECT_EQ(api_comizoa._cmmDoPutOne(3, 1), 0);
  EXPECT_EQ(output(3), 1);
  cmm_long state = 0;
  comizoa_sim::di_get_one(conf_air_sensor_i(), &state);
  EXPECT_EQ(state, 0) << "the test program's own simulated card is untouched";

  // A failing operation reports the card's own error.
  sim().fail_entry(comizoa_entry::cmmCfgSetOutMode, -5);
  EXPECT_EQ(raised_by([] { check_motion_result(api_comizoa._cmmCfgSetOutMode(0, 4)); }),
            "3 simulated failure of cmmCfgSetOutMode [-5];");

  comizoa_uninit();
  EXPECT_EQ(bound_slots(), 0);
}

using lacking_card_test = motion_test;

TEST_F(lacking_card_test, a_library_lacking_an_operation_binds_nothing) {
  start("tx50", "card");
  EXPECT_EQ(raised_by(comizoa_init), "1 CmmSDK.DLL lacks the entry points: cmmSxWaitDone.");
  EXPECT_EQ(bound_slots(), 0);
  EXPECT_EQ(raised_by([] { api_comizoa._cmmGnDeviceLoad(1, nullptr); }), "1 _cmmGnDeviceLoad == 0");
  // Nothing was bound, so the shutdown has nothing to do.
  motion_uninit();
  comizoa_uninit();
}

}  // namespace
