// The home probes and the homing of the head on the simulated card (and once on the test library):
// the rotation axis by model, the safety checks while axes home, the time-out with its emergency
// stop, a failing card, and the counters after homing.
#include "motion_fixture.h"

#include <fmt/format.h>

namespace {

// Passed only to probes of an axis that is held busy, so each time-out case ends after a tenth of
// a second; the other tests leave the limit at its default.
constexpr auto short_limit = std::chrono::milliseconds(100);

class home_test : public motion_test {
protected:
  // The card has to be running with its settings before the head is made on it. Air and door
  // checks are switched on because several tests trip them.
  std::shared_ptr<CZuHead> start_head(const std::string& model = "tx50") {
    start_card(model, "fake", "machine_air_ensure: true\nmachine_door_ensure: true\n");
    return make_head();
  }
  // The calls of the operations homing drives, in their order.
  std::vector<std::string> motion_calls() {
    // Taking the journal hands over the calls recorded so far, so callers keep this list and
    // filter it again instead of taking twice. Names match as prefixes: cmmHome also finds
    // cmmHomeMoveStart, cmmHomeIsBusy and cmmHomeMoveAllStart.
    std::vector<std::string> found;
    for (const auto& call : sim().take_calls())
      for (const char* name : {"cmmCfgSetSoftLimit", "cmmHome", "cmmSxStopEmg", "cmmStSetCount"})
        if (call.rfind(name, 0) == 0) found.push_back(call);
    return found;
  }
};

struct rotation_case {
  const char* model;
  // True where axis 3 must be homed ahead of axis 2.
  bool probes_r;
};

class rotation_home_test : public home_test, public testing::WithParamInterface<rotation_case> {};

TEST_P(rotation_home_test, the_rotation_axis_is_homed_before_z_on_the_models_that_need_it) {
  const auto head = start_head(GetParam().model);
  // The tx20 nozzle is a clamp nozzle of its own kind, without the cylinder sensor this one asks.
  if (std::string(GetParam().model) == "tx20") zu_nozzles_set({});
  sim().record_calls(true);
  EXPECT_EQ(raised_by([&] { head->ProbeHome(); }), "accepted");
  // Axis 2 is started and seen idle before axes 0 and 1 start together in one call. Simulated axes
  // are idle at the first question, so each is asked exactly once.
  std::vector<std::string> expected = {"cmmHomeMoveStart(2, 0)", "cmmHomeIsBusy(2, *)", "cmmHomeMoveAllStart(2, *, *)",
                                       "cmmHomeIsBusy(0, *)", "cmmHomeIsBusy(1, *)"};
  // The pair for axis 3 goes in front, which makes seven calls for tx20 and tx50e against five for
  // tx50.
  if (GetParam().probes_r) expected.insert(expected.begin(), {"cmmHomeMoveStart(3, 0)", "cmmHomeIsBusy(3, *)"});
  EXPECT_EQ(calls_starting(sim().take_calls(), "cmmHome"), expected);
  EXPECT_EQ(log_count("Probing r"), GetParam().probes_r ? 1u : 0u);
  EXPECT_EQ(log_count("Probing z"), 1u);
}

INSTANTIATE_TEST_SUITE_P(models, rotation_home_test,
                         testing::Values(rotation_case{"tx20", true}, rotation_case{"tx50e", true},
                                         rotation_case{"tx50", false}),
                         [](const auto& info) { return std::string(info.param.model); });

TEST_F(home_test, homing_lifts_the_soft_limits_probes_sets_them_back_and_zeroes_the_gantry_counters) {
  const auto head = start_head();
  // Three reported axes bound the counter work: two counters on each give the six cmmStSetCount
  // calls expected below.
  sim().set_axis_counts(3, 3);
  // Axes 0 and 2 start away from zero, so reading 0 afterwards proves the reset. The 4000 also
  // returns, in millimetres, as the first x signal.
  api_comizoa._cmmStSetCount(0, 0, 4000);
  api_comizoa._cmmStSetCount(2, 0, 700);
  std::vector<double> signalled;
  // The scoped connection is declared after the vector its slot fills, so it disconnects before
  // that vector is destroyed.
  boost::signals2::scoped_connection x(sig_head_x.connect([&](double value) { signalled.push_back(value); }));
  sim().record_calls(true);
  EXPECT_EQ(head->ProbeHome(), 0);
  const std::vector<std::string> calls = motion_calls();
  const std::vector<std::string> soft = calls_starting(calls, "cmmCfgSetSoftLimit");
  // The second argument is 0 while the limits are lifted and 1 when they are set back. All three
  // axes are lifted before the first is restored.
  EXPECT_EQ(soft, (std::vector<std::string>{"cmmCfgSetSoftLimit(0, 0, -10, 9999999)", "cmmCfgSetSoftLimit(1, 0, -10, 9999999)",
                                            "cmmCfgSetSoftLimit(2, 0, -10, 9999999)", "cmmCfgSetSoftLimit(0, 1, -500, 9999999)",
                                            "cmmCfgSetSoftLimit(1, 1, -500, 9999999)", "cmmCfgSetSoftLimit(2, 1, -500, 9999999)"}));
  // Counter 0 is zeroed on every axis before counter 1 on the first.
  EXPECT_EQ(calls_starting(calls, "cmmStSetCount"),
            (std::vector<std::string>{"cmmStSetCount(0, 0, 0)", "cmmStSetCount(1, 0, 0)", "cmmStSetCount(2, 0, 0)",
                                      "cmmStSetCount(0, 1, 0)", "cmmStSetCount(1, 1, 0)", "cmmStSetCount(2, 1, 0)"}));
  for (const int axis : {0, 1, 2}) EXPECT_EQ(position(axis), 0) << axis;
  // Once when x is homed, once with the rest after the reset.
  EXPECT_EQ(signalled, (std::vector<double>{head->axis_x()->millimetres(4000), 0}));

  const std::string text = log->text();
  const std::size_t before = text.find("axis counter(s):\naxis: 0 comm cnt: 0\naxis: 0 feed cnt: 0\n");
  const std::size_t after = text.find("axis counter after reset.\naxis: 0 comm cnt: 0\n");
  ASSERT_NE(before, std::string::npos) << text;
  // A missing text has to end the test here: npos is the largest size_t, so the order check below
  // would pass with it.
  ASSERT_NE(after, std::string::npos) << text;
  EXPECT_LT(before, after);
  EXPECT_EQ(log_count(" gen cnt: "), 6u) << "three axes, before and after";
}

TEST_F(home_test, homing_refuses_to_start_while_the_machine_is_not_safe_to_move) {
  struct guard_case {
    std::function<void(const comizoa_sim::controls&)> make_unsafe;
    // The exact text raised, which tells which check refused. Refusals and time-outs in these
    // tests begin with 1, failed card calls with 3.
    const char* message;
  };
  const guard_case cases[] = {
      {[](const comizoa_sim::controls& card) { card.set_axis_counts(4, 4), card.set_mio_status(1, 2); },
       "1 servo_ready() failed / Please check servo status."},
      {[](const comizoa_sim::controls&) { comizoa_sim::set_input(conf_door_sensor_i(), 0); }, "1 IsDoorClosed() failed / Please secure the door."},
      {[](const comizoa_sim::controls&) { comizoa_sim::set_input(conf_air_sensor_i(), 0); }, "1 IsAirGood() failed / Please check air supply."},
      {[](const comizoa_sim::controls&) { comizoa_sim::set_input(conf_nozzle2_cylinder_sensor_i(), 0); },
       "1 nozzle_ready() failed / Please check nozzle status."},
  };
  for (const guard_case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto head = start_head();
    // The fault comes after the head is made, so it is ProbeHome that has to notice it.
    c.make_unsafe(sim());
    sim().record_calls(true);
    EXPECT_EQ(raised_by([&] { head->ProbeHome(); }), c.message);
    // This covers the soft limits too: the checks must come before the limits are lifted, not just
    // before the first axis moves.
    EXPECT_TRUE(motion_calls().empty()) << "nothing is driven";
    // Card, head and nozzles are all dropped between cases, or one case's fault could answer for
    // the next.
    sim().reset();
    zu_head_set(nullptr);
    zu_nozzles_set({});
  }
}

TEST_F(home_test, a_probe_that_times_out_stops_axes_0_to_3_and_passes_its_text_on) {
  const auto head = start_head();
  // Axis 2 now stays busy until released, so the z probe can end only by its limit.
  sim().keep_homing(2, true);
  sim().record_calls(true);
  EXPECT_EQ(raised_by([&] { head->ProbeHome(short_limit); }), "1 Failed to probe z, timeout error.");
  const std::vector<std::string> calls = motion_calls();
  // Axis 3 is stopped as well, although tx50 does not home it.
  EXPECT_EQ(calls_starting(calls, "cmmSxStopEmg"),
            (std::vector<std::string>{"cmmSxStopEmg(0)", "cmmSxStopEmg(1)", "cmmSxStopEmg(2)", "cmmSxStopEmg(3)"}));
  EXPECT_TRUE(calls_starting(calls, "cmmHomeMoveAllStart").empty()) << "xy is not probed then";
  // A complete homing makes six of these calls, three to lift and three to set back; only the
  // first three happen here.
  EXPECT_EQ(calls_starting(calls, "cmmCfgSetSoftLimit").size(), 3u) << "the soft limits stay lifted";
  EXPECT_TRUE(calls_starting(calls, "cmmStSetCount").empty());

  sim().keep_homing(2, false);
  // One busy axis of the two is enough to time out the xy probe; axis 0 is left free.
  sim().keep_homing(1, true);
  EXPECT_EQ(raised_by([&] { head->probe_xy(short_limit); }), "1 Failed to probe xy, timeout error.");
  sim().keep_homing(1, false);
  sim().keep_homing(3, true);
  EXPECT_EQ(raised_by([&] { head->probe_r(short_limit); }), "1 Failed to probe r, timeout error.");
}

TEST_F(home_test, a_door_that_opens_while_an_axis_homes_ends_the_probe) {
  const auto head = start_head();
  sim().keep_homing(2, true);
  // With axis 2 held busy the probe cannot finish by itself, and the door text, unlike the
  // time-out text, shows which check ended it.
  comizoa_sim::set_input(conf_door_sensor_i(), 0);
  EXPECT_EQ(raised_by([&] { head->probe_z(); }), "1 IsDoorClosed() failed / Please secure the door.");
}

TEST_F(home_test, the_xy_probe_waits_for_both_axes_and_signals_x_before_y) {
  const auto head = start_head();
  sim().keep_homing(1, true);
  std::vector<std::string> signalled;
  boost::signals2::scoped_connection x(sig_head_x.connect([&](double) { signalled.push_back("x"); }));
  boost::signals2::scoped_connection y(sig_head_y.connect([&](double) { signalled.push_back("y"); }));
  sim().record_calls(true);
  // y is released only once the probe has found it busy.
  std::thread homed([&] {
    // Each poll takes calls out of the journal, so nothing after it can examine them; recording
    // must already be on when this thread starts.
    eventually([&] { return !calls_starting(sim().take_calls(), "cmmHomeIsBusy(1,").empty(); });
    sim().keep_homing(1, false);
  });
  head->probe_xy();
  homed.join();
  EXPECT_EQ(signalled, (std::vector<std::string>{"x", "y"}));
}

TEST_F(home_test, a_failing_card_call_of_a_probe_shows_the_cards_error_and_raises_it) {
  const auto head = start_head();
  // The second argument is the error code that reappears in brackets in the raised text; 0 lifts
  // the failure again.
  sim().fail_entry(comizoa_entry::cmmHomeIsBusy, 5);
  sim().record_calls(true);
  EXPECT_EQ(raised_by([&] { head->probe_z(); }), "3 simulated failure of cmmHomeIsBusy [5];");
  EXPECT_EQ(calls_starting(sim().take_calls(), "cmmErrShowLast"), std::vector<std::string>{"cmmErrShowLast(*)"});
  sim().fail_entry(comizoa_entry::cmmHomeIsBusy, 0);
  // The z probe works again, so ProbeHome gets as far as starting x and y, the first use of this
  // call.
  sim().fail_entry(comizoa_entry::cmmHomeMoveAllStart, 6);
  EXPECT_EQ(raised_by([&] { head->ProbeHome(); }), "3 simulated failure of cmmHomeMoveAllStart [6];");
}

TEST_F(home_test, counting_finished_axes_stops_at_the_first_failing_question_and_shows_the_cards_error) {
  start_head();
  // No homing was started, and idle axes count as done, hence 3.
  EXPECT_EQ(count_homing_done({0, 1, 2}), 3);
  // The first question is answered, the second and every later one fail.
  sim().fail_entry_after(comizoa_entry::cmmHomeIsBusy, comizoa_entry::cmmHomeIsBusy, 5);
  sim().record_calls(true);
  EXPECT_EQ(raised_by([] { count_homing_done({0, 1, 2}); }), "3 simulated failure of cmmHomeIsBusy [5];");
  std::vector<std::string> asked;
  for (const auto& call : sim().take_calls())
    if (call.rfind("cmmHomeIsBusy", 0) == 0 || call.rfind("cmmErrShowLast", 0) == 0) asked.push_back(call);
  // Axis 0 is answered, axis 1 fails and axis 2 is never asked; the error is shown once.
  EXPECT_EQ(asked, (std::vector<std::string>{"cmmHomeIsBusy(0, *)", "cmmHomeIsBusy(1, *)", "cmmErrShowLast(*)"}));
}

TEST_F(home_test, a_head_without_nozzles_homes_the_rotation_axis_and_signals_0_degrees) {
  const auto head = start_head("tx20");
  // The nozzles go only after the head is made, leaving the probe no nozzle to take an angle from.
  zu_nozzles_set({});
  std::vector<double> angles;
  boost::signals2::scoped_connection r1(sig_head_r1.connect([&](double angle) { angles.push_back(angle); }));
  head->probe_r();
  EXPECT_EQ(angles, std::vector<double>{0});
}

using real_card_test = motion_test;

TEST_F(real_card_test, the_head_homes_on_the_cards_library) {
  start_card("tx50", "card", "machine_air_ensure: true\nmachine_door_ensure: true\n");
  // The checks before homing need these inputs at 1; a 0 on the door, air or a cylinder sensor is
  // what makes them refuse.
  for (const std::int32_t channel : {conf_air_sensor_i(), conf_door_sensor_i(), conf_nozzle1_cylinder_sensor_i(),
                                     conf_nozzle2_cylinder_sensor_i(), conf_nozzle3_cylinder_sensor_i(),
                                     conf_nozzle4_cylinder_sensor_i()})
    sim().set_input(channel, 1);
  const auto head = make_head();
  api_comizoa._cmmStSetCount(1, 0, 250);
  EXPECT_EQ(head->ProbeHome(), 0);
  EXPECT_EQ(position(1), 0);
  // The time-out is tried after a homing that succeeded, on the same head.
  sim().keep_homing(2, true);
  EXPECT_EQ(raised_by([&] { head->ProbeHome(short_limit); }), "1 Failed to probe z, timeout error.");
}

}  // namespace
