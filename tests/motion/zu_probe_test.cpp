// Height probing of the head on the simulated card (and once on the test library): the contact at
// once and the simulated contact height, the five failures of the search each after the abort,
// the refusal before anything moves, and the ways out that stop z although the search did not
// choose them (a failed read or move, a nozzle that does not come up again).
#include "motion_fixture.h"

#include <fmt/format.h>

#include <cmath>

namespace {

// 1000 pulses a millimetre; safe_z 10, zero_z 0; the simulated contact at 0 unless a test says.
const std::string probe_yaml =
    "head_axis_x_pitch: 10\nhead_axis_y_pitch: 10\nhead_axis_z_pitch: 10\n"
    "head_axis_x_ppt: 10000\nhead_axis_y_ppt: 10000\nhead_axis_z_ppt: 10000\n"
    "physical_limit: 500 500 50\nsafe_z: 10\nzero_z: 0\nfake_autoheight_max: 0\n"
    "machine_air_ensure: true\nmachine_door_ensure: true\n";

const auto spot = std::make_shared<zu_point_t>(10, 10, 0);

// What the probe does to z and to nozzle 2, in its order: the descent, the stop, the valves and
// the cylinder, the z moves by their pulses.
std::vector<std::string> probe_steps(const std::vector<std::string>& calls) {
  const std::pair<std::string, std::string> names[] = {
      {"cmmSxVMoveStart(2, 1)", "descend"},
      {"cmmSxStopEmg(2)", "stop"},
      {fmt::format("cmmDoPutOne({}, 1)", conf_nozzle2_puff_o()), "puff"},
      {fmt::format("cmmDoPutOne({}, 1)", conf_nozzle2_suck_o()), "suck"},
      {fmt::format("cmmDoPutOne({}, 0)", conf_nozzle2_cylinder_o()), "up"},
      {fmt::format("cmmDoPutOne({}, 1)", conf_nozzle2_cylinder_o()), "down"},
  };
  const std::string puff_off = fmt::format("cmmDoPutOne({}, 0)", conf_nozzle2_puff_o());
  const std::string suck_off = fmt::format("cmmDoPutOne({}, 0)", conf_nozzle2_suck_o());
  const std::string z_move = "cmmSxMoveTo(2, ";
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Shut closes the puff valve, then the suck valve.
    if (calls[i] == puff_off && i + 1 < calls.size() && calls[i + 1] == suck_off) {
      steps.emplace_back("shut");
      ++i;
    } else if (calls[i].rfind(z_move, 0) == 0) {
      steps.push_back("z to " + calls[i].substr(z_move.size(), calls[i].find(',', z_move.size()) - z_move.size()));
    } else {
      for (const auto& [call, step] : names)
        if (calls[i] == call) steps.push_back(step);
    }
  }
  return steps;
}

// Preparation, descent, the simulated contact at `contact` pulses, the abort.
std::vector<std::string> stopped_after_contact(long contact = 0) {
  return {"suck", "puff",  "shut", "suck", "down",   "descend", fmt::format("z to {}", contact),
          "stop", "puff", "shut", "up",   "z to 0"};
}

class probe_test : public motion_test {
protected:
  // The simulated vacuum holds unless `sucked_max` is 0.
  std::shared_ptr<CZuHead> start_head(const char* sucked_max) {
    set_env("fake_nozzle_issucked_max", sucked_max);
    start_card("tx50", "fake", probe_yaml);
    auto head = make_head();
    set_machine_safe(true);
    sim().record_calls(true);
    return head;
  }
};

TEST_F(probe_test, a_contact_at_once_returns_the_z_reached_with_the_nozzle_up_at_zero_z) {
  set_env("fake_autoheight_max", "20");
  const auto head = start_head("-1");
  std::vector<double> z_signals;
  boost::signals2::scoped_connection listening(sig_head_z.connect([&](double z) { z_signals.push_back(z); }));
  double found = -1;
  EXPECT_EQ(head->probe_height(spot, 40, &found, 1), 0);
  EXPECT_EQ(probe_steps(sim().take_calls()), stopped_after_contact(std::lround(found * 1000)));
  EXPECT_GE(found, 0);
  EXPECT_LT(found, 20);
  EXPECT_EQ(position(2), 0);
  EXPECT_EQ(output(conf_nozzle2_suck_o()), 0);
  EXPECT_EQ(output(conf_nozzle2_puff_o()), 0);
  EXPECT_EQ(log_count("Using z_limit: 40"), 1u);
  ASSERT_FALSE(z_signals.empty());
  EXPECT_EQ(z_signals.back(), 0) << "the positions are raised at the end";
}

// Each check of the search fails from the first pass on, z and the nozzle are stopped and raised,
// then the failure is raised; the result is not written.
TEST_F(probe_test, every_failure_of_the_search_comes_after_the_abort) {
  const struct {
    const char* message;
    double z_limit;
    std::function<void(const comizoa_sim::controls&)> arrange;
  } cases[] = {
      {"Failed to probe height, z over limit.", 0, [](const auto&) {}},
      {"Failed to probe height, door is not secured.", 40,
       [](const auto& card) { card.set_input_after(comizoa_entry::cmmSxVMoveStart, conf_door_sensor_i(), 0); }},
      {"Failed to probe height, air is not good.", 40,
       [](const auto& card) { card.set_input_after(comizoa_entry::cmmSxVMoveStart, conf_air_sensor_i(), 0); }},
      {"Failed to probe height, servo error.", 40,
       [](const auto& card) {
         card.set_axis_counts(4, 4);
         card.fail_entry_after(comizoa_entry::cmmSxVMoveStart, comizoa_entry::cmmStReadMioStatuses, 3);
       }},
  };
  const auto head = start_head("0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    c.arrange(sim());
    double found = -1;
    EXPECT_EQ(raised_by([&] { head->probe_height(spot, c.z_limit, &found, 1); }), std::string("1 ") + c.message);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(probe_steps(sim().take_calls()), stopped_after_contact());
    EXPECT_EQ(position(2), 0);
    // The card at rest again for the next case.
    sim().reset();
    comizoa_init();
    sim().record_calls(true);
  }
}

TEST_F(probe_test, a_failing_readiness_check_refuses_without_motion) {
  const auto head = start_head("-1");
  comizoa_sim::set_input(conf_door_sensor_i(), 0);
  double found = -1;
  EXPECT_EQ(head->probe_height(spot, 40, &found, 1), -1);
  EXPECT_EQ(probe_steps(sim().take_calls()), std::vector<std::string>{});
  EXPECT_EQ(found, -1);
  EXPECT_EQ(raised_by([&] { head->probe_height(spot, 40, &found, 4); }),
            "1 There is no nozzle with index 4; the head has 4.");
}

TEST_F(probe_test, a_refused_simulated_move_during_the_descent_stops_z) {
  const auto head = start_head("0");
  sim().fail_entry_after(comizoa_entry::cmmSxVMoveStart, comizoa_entry::cmmSxMoveTo, 5);
  double found = -1;
  EXPECT_EQ(raised_by([&] { head->probe_height(spot, 40, &found, 1); }), "3 simulated failure of cmmSxMoveTo [5];");
  // The abort's own rise is refused too: logged, and the first failure is the one raised.
  EXPECT_EQ(probe_steps(sim().take_calls()), stopped_after_contact());
  EXPECT_EQ(log_count("stopping the height probe failed: "), 1u);
}

TEST_F(probe_test, a_nozzle_that_does_not_come_up_again_ends_the_wait_and_frees_the_head) {
  const auto head = start_head("-1");
  sim().set_input_after(comizoa_entry::cmmSxVMoveStart, conf_nozzle2_cylinder_sensor_i(), 0);
  double found = -1;
  EXPECT_EQ(raised_by([&] { head->probe_height(spot, 40, &found, 1, std::chrono::milliseconds(50)); }),
            "1 Nozzle 2 did not report raised after probing the height.");
  EXPECT_EQ(position(2), 0) << "stopped and raised before the wait";
  comizoa_sim::set_input(conf_nozzle2_cylinder_sensor_i(), 1);
  EXPECT_EQ(raised_by([&] { head->ZTo(1); }), "accepted") << "the head mutex is free";
}

using real_card_test = motion_test;

TEST_F(real_card_test, a_position_read_failing_during_the_descent_leaves_z_stopped) {
  start_card("tx50", "card", probe_yaml);
  const auto head = make_head();
  set_machine_safe(true);
  for (auto channel : {conf_air_sensor_i, conf_door_sensor_i, conf_nozzle1_cylinder_sensor_i,
                       conf_nozzle2_cylinder_sensor_i, conf_nozzle3_cylinder_sensor_i, conf_nozzle4_cylinder_sensor_i})
    sim().set_input(channel(), 1);
  sim().record_calls(true);
  sim().fail_entry_after(comizoa_entry::cmmSxVMoveStart, comizoa_entry::cmmStGetPosition, 7);
  double found = -1;
  EXPECT_EQ(raised_by([&] { head->probe_height(spot, 40, &found, 0); }), "3 simulated failure of cmmStGetPosition [7];");
  const auto calls = sim().take_calls();
  const auto descent = std::find(calls.begin(), calls.end(), "cmmSxVMoveStart(2, 1)");
  ASSERT_NE(descent, calls.end());
  EXPECT_NE(std::find(descent, calls.end(), "cmmSxStopEmg(2)"), calls.end());
  EXPECT_EQ(found, -1);
}

}  // namespace
