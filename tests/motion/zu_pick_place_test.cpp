// Pick and place of the head on the simulated card (and on the test library for what only the real
// card does): the z target with the nozzle z correction, the handlers of the two modes, the vacuum
// check, the guards and readiness checks, the gap of the target's owner, the speeds of the option
// table, the cylinder faults and the waits.
#include "machine/zio.h"
#include "machine/zu_socket.h"
#include "motion_fixture.h"

#include <fmt/format.h>

namespace {

// 1000 pulses a millimetre; safe_z 10.
const std::string pick_yaml =
    "head_axis_x_pitch: 10\nhead_axis_y_pitch: 10\nhead_axis_z_pitch: 10\n"
    "head_axis_x_ppt: 10000\nhead_axis_y_ppt: 10000\nhead_axis_z_ppt: 10000\n"
    "physical_limit: 500 500 50\nsafe_z: 10\nzero_z: 0\n"
    "machine_air_ensure: true\nmachine_door_ensure: true\n";

// A programmer site of its own gaps, as the sites will have them.
class test_site : public CZio {
public:
  test_site() : CZio("A", "SiteA") {}
  double z_pick_gap() override { return 1.5; }
  double z_place_gap() override { return -0.5; }
};

class pick_place_test : public motion_test {
protected:
  // The simulated vacuum holds unless `sucked_max` is 0.
  std::shared_ptr<CZuHead> start_head(const char* sucked_max = "-1") {
    set_env("fake_nozzle_issucked_max", sucked_max);
    start_card("tx50", "fake", pick_yaml);
    auto head = make_head();
    set_machine_safe(true);
    return head;
  }
  // The calls that move z or switch an output, in their order.
  std::vector<std::string> motion_calls() {
    std::vector<std::string> found;
    for (const auto& call : sim().take_calls())
      for (const char* name : {"cmmSxMoveTo(2,", "cmmDoPutOne", "cmmIxLineTo"})
        if (call.rfind(name, 0) == 0) found.push_back(call);
    return found;
  }
  std::vector<std::string> z_moves() { return calls_starting(sim().take_calls(), "cmmSxMoveTo(2,"); }
  // The speed pattern set_axis_speed gives z for the z profile scaled by the ratio.
  static std::string z_speed(const axis_ratio_t& ratio) { return speed_pattern_call(2, axis_speed_z() * ratio); }
};

TEST_F(pick_place_test, a_pick_heads_for_z_plus_the_mean_offset_of_its_nozzles_and_rises_to_safe_z) {
  const auto head = start_head();
  option_nozzle_z_offsets_set_value("0.2 0.0 0.4 0.0");
  sim().record_calls(true);
  nozzle_index_list failures{3};
  // The simulated cylinder sensors stay up when a nozzle goes down: no fault on this card.
  EXPECT_EQ(raised_by([&] { head->PickFromSlot(2, {0, 2}, failures); }), "accepted");
  const auto channels = [](std::int32_t (*channel)(), int state) { return fmt::format("cmmDoPutOne({}, {})", channel(), state); };
  EXPECT_EQ(motion_calls(), (std::vector<std::string>{
                                channels(conf_nozzle1_cylinder_o, 1), channels(conf_nozzle3_cylinder_o, 1),
                                "cmmSxMoveTo(2, 2300, 0)",
                                channels(conf_nozzle1_puff_o, 0), channels(conf_nozzle1_suck_o, 1),
                                channels(conf_nozzle3_puff_o, 0), channels(conf_nozzle3_suck_o, 1),
                                channels(conf_nozzle1_cylinder_o, 0), channels(conf_nozzle3_cylinder_o, 0),
                                "cmmSxMoveTo(2, 10000, 0)"}));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(output(conf_nozzle3_suck_o()), 1) << "the part is held";
  EXPECT_EQ(log_count("CZuHead::real_pick_from_slot\nn: 0\nn: 2\nz-> 0 with 2\nc/z-> 0 with 2.3\n"), 1u);
}

TEST_F(pick_place_test, a_nozzle_without_vacuum_is_shut_and_reported_only_in_mode_0) {
  const auto head = start_head("0");
  const auto cell = std::make_shared<CSlot>(std::make_shared<CZio>("MT", "Tray"), "Cell1");
  const struct {
    const char* mode;
    std::uint32_t count;
    nozzle_index_list reported;
  } modes[] = {{"0", 1, {1}}, {"1", 0, {}}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    set_env("automatic_pick_place_mode", m.mode);
    conf_load();
    const std::size_t warnings = log_count("Abnormal air pressure sensor status at nozzle 2");
    nozzle_index_list failures;
    EXPECT_EQ(head->Pick(cell, {1}, failures, 1), m.count);
    EXPECT_EQ(failures, m.reported);
    EXPECT_EQ(log_count("Abnormal air pressure sensor status at nozzle 2"), warnings + 1);
    EXPECT_EQ(output(conf_nozzle2_suck_o()), 0);
    EXPECT_EQ(output(conf_nozzle2_puff_o()), 0);
  }
}

// Each readiness check with what refuses it: the guarded entries raise its message (the servo's
// through the catalogue), the window entries answer `refused`; nothing moves either way.
TEST_F(pick_place_test, every_readiness_check_refuses_before_anything_moves) {
  const auto head = start_head();
  sim().set_axis_counts(4, 4);
  const struct {
    const char* message;
    std::function<void(bool)> fail;
  } checks[] = {
      {"Servo is not ready.", [&](bool on) { sim().set_mio_status(1, on ? 2 : 0); }},
      {"Security door is not ready.", [](bool on) { comizoa_sim::set_input(conf_door_sensor_i(), on ? 0 : 1); }},
      {"Air pressure is not ready.", [](bool on) { comizoa_sim::set_input(conf_air_sensor_i(), on ? 0 : 1); }},
      {"Z axis is not in proper position.", [](bool on) { api_comizoa._cmmStSetCount(2, 0, on ? 20000 : 0); }},
      {"Nozzle is not in proper position.",
       [](bool on) { comizoa_sim::set_input(conf_nozzle4_cylinder_sensor_i(), on ? 0 : 1); }},
  };
  const auto cell = std::make_shared<CSlot>(std::make_shared<CZio>("MT", "Tray"), "Cell1");
  for (const auto& check : checks) {
    SCOPED_TRACE(check.message);
    check.fail(true);
    sim().record_calls(true);
    nozzle_index_list failures{3};
    for (const auto& entry : {&CZuHead::PickFromSlot, &CZuHead::PickFromSocket, &CZuHead::PlaceToSocket}) {
      EXPECT_EQ(raised_by([&] { ((*head).*entry)(5, {0, 1}, failures); }), std::string("1 ") + check.message);
      EXPECT_EQ(failures, nozzle_index_list{3}) << "untouched";
    }
    EXPECT_EQ(head->Pick(cell, {0, 1}, failures, 1), CZuHead::refused);
    EXPECT_EQ(failures, (nozzle_index_list{0, 1})) << "the nozzle list";
    failures = {3};
    EXPECT_EQ(head->Place(cell, {2}, failures, 1), 4294967295u);
    EXPECT_EQ(failures, nozzle_index_list{2});
    EXPECT_EQ(motion_calls(), std::vector<std::string>{});
    check.fail(false);
  }
}

TEST_F(pick_place_test, a_place_into_a_slot_asks_no_readiness_check) {
  const auto head = start_head();
  comizoa_sim::set_input(conf_door_sensor_i(), 0);
  sim().record_calls(true);
  nozzle_index_list failures{0, 1};
  EXPECT_EQ(raised_by([&] { head->PlaceToSlot(4, {1}, failures); }), "accepted");
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(z_moves(), (std::vector<std::string>{"cmmSxMoveTo(2, 4000, 0)", "cmmSxMoveTo(2, 10000, 0)"}));
  EXPECT_EQ(output(conf_nozzle2_suck_o()), 0);
  EXPECT_EQ(output(conf_nozzle2_puff_o()), 0);
}

// The window entries take the height from the target and its owner's gap, and the socket steps
// with the socket options for a socket; picks and places use their own ratios on the way down and
// up.
TEST_F(pick_place_test, the_target_chooses_the_handler_its_options_and_its_gap) {
  const auto head = start_head();
  const auto site = std::make_shared<test_site>();
  const auto socket = std::make_shared<CSocket>(site, "S1");
  auto tray = std::make_shared<CZio>("MT", "Tray");
  const auto cell = std::make_shared<CSlot>(tray, "Cell1");
  auto gone = std::make_shared<CZio>("TubeIn1", "TubeIn1");
  const auto orphan = std::make_shared<CSlot>(gone, "Cell1");
  gone.reset();
  for (const auto& slot : {std::static_pointer_cast<CSlot>(socket), cell, orphan}) slot->z = 3;
  const char* places[] = {"slot", "socket"};
  const char* kinds[] = {"pick", "place"};
  double ratio = 0.5;
  for (const char* kind : kinds)
    for (const char* place : places) {
      set_option(fmt::format("motion_pp_{}_descend_cfg_z_at_{}", kind, place), fmt::format("{0} {0} {0}", ratio));
      set_option(fmt::format("motion_pp_{}_ascend_cfg_z_at_{}", kind, place), fmt::format("{0} {0} {0}", ratio / 2));
      ratio += 0.5;
    }
  const struct {
    std::shared_ptr<CSlot> target;
    bool pick;
    const char* sequence;
    int z_pulses;
    double descend;
  } cases[] = {
      {socket, true, "CZuHead::real_pick_from_socket", 4500, 1.0},
      {cell, true, "CZuHead::real_pick_from_slot", 4000, 0.5},
      {orphan, true, "CZuHead::real_pick_from_slot", 3000, 0.5},
      {socket, false, "CZuHead::real_place_to_socket", 2500, 2.0},
      {cell, false, "CZuHead::real_place_to_slot", 2000, 1.5},
      {orphan, false, "CZuHead::real_place_to_slot", 3000, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.sequence, c.z_pulses));
    const std::size_t entered = log_count(std::string("Entered into:") + c.sequence);
    sim().record_calls(true);
    nozzle_index_list failures{2};
    const std::uint32_t count = c.pick ? head->Pick(c.target, {0}, failures, 1) : head->Place(c.target, {0}, failures, 1);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(log_count(std::string("Entered into:") + c.sequence), entered + 1);
    const auto calls = sim().take_calls();
    EXPECT_EQ(calls_starting(calls, "cmmSxMoveTo(2,"),
              (std::vector<std::string>{fmt::format("cmmSxMoveTo(2, {}, 1)", c.z_pulses), "cmmSxMoveTo(2, 10000, 1)"}));
    EXPECT_EQ(calls_starting(calls, "cmmCfgSetSpeedPattern(2,"),
              (std::vector<std::string>{z_speed(axis_ratio_t(c.descend)), z_speed(axis_ratio_t(c.descend / 2))}));
  }
}

TEST_F(pick_place_test, an_index_the_head_lacks_is_refused_before_anything_moves) {
  const auto head = start_head();
  const auto cell = std::make_shared<CSlot>(std::make_shared<CZio>("MT", "Tray"), "Cell1");
  sim().record_calls(true);
  nozzle_index_list failures{1};
  EXPECT_EQ(raised_by([&] { head->PickFromSlot(5, {0, 4}, failures); }), "1 There is no nozzle with index 4; the head has 4.");
  EXPECT_EQ(raised_by([&] { head->PlaceToSlot(5, {-1}, failures); }), "1 There is no nozzle with index -1; the head has 4.");
  EXPECT_EQ(raised_by([&] { head->Pick(cell, {7}, failures, 1); }), "1 There is no nozzle with index 7; the head has 4.");
  EXPECT_EQ(failures, nozzle_index_list{1});
  EXPECT_EQ(motion_calls(), std::vector<std::string>{});
  // An empty list still goes down and up, with no correction.
  EXPECT_EQ(raised_by([&] { head->PickFromSlot(5, {}, failures); }), "accepted");
  EXPECT_EQ(z_moves(), (std::vector<std::string>{"cmmSxMoveTo(2, 5000, 0)", "cmmSxMoveTo(2, 10000, 0)"}));
  EXPECT_TRUE(failures.empty());
}

TEST_F(pick_place_test, one_list_passed_as_both_nozzles_and_failures_is_still_picked_whole) {
  const auto head = start_head("0");
  nozzle_index_list both{0, 3};
  head->PickFromSlot(5, both, both);
  EXPECT_EQ(both, (nozzle_index_list{0, 3}));
  EXPECT_EQ(log_count("Abnormal air pressure sensor status at nozzle 4"), 1u);
}

TEST(pick_place_wait, the_wait_counts_from_the_lowering_command_in_whole_milliseconds) {
  using namespace std::chrono_literals;
  const struct {
    std::int32_t wait;
    std::chrono::steady_clock::duration spent;
    std::chrono::milliseconds left;
  } cases[] = {{200, 250ms, -50ms}, {200, 50ms, 150ms}, {200, 50999us, 150ms}, {200, 0ms, 200ms}, {0, 3ms, -3ms}};
  for (const auto& c : cases) EXPECT_EQ(wait_left(c.wait, c.spent), c.left) << c.spent.count();
}

// The test library's card: its cylinder sensors stay up when the nozzles go down, as a stuck
// cylinder does, and the vacuum of nozzles 2 and 4 holds; no wait is configured.
void arrange_real_card(const comizoa_sim::controls& card) {
  for (auto channel : {conf_air_sensor_i, conf_door_sensor_i, conf_nozzle1_cylinder_sensor_i,
                       conf_nozzle2_cylinder_sensor_i, conf_nozzle3_cylinder_sensor_i, conf_nozzle4_cylinder_sensor_i,
                       conf_nozzle2_air_sensor_i, conf_nozzle4_air_sensor_i})
    card.set_input(channel(), 1);
  for (const char* place : {"slot", "socket"})
    for (const char* option : {"pick_wait", "place_wait", "pick_stable_time", "place_stable_time", "place_puff_time"})
      set_option(fmt::format("motion_pp_{}_at_{}", option, place), "0");
}

using real_card_test = motion_test;

TEST_F(real_card_test, nozzles_that_stay_up_are_reported_once_the_head_is_back_at_safe_z) {
  start_card("tx50", "card", pick_yaml);
  const auto head = make_head();
  set_machine_safe(true);
  arrange_real_card(sim());
  using entry = void (CZuHead::*)(double, const nozzle_index_list&, nozzle_index_list&);
  const struct {
    entry call;
    const char* message;
  } cases[] = {
      {&CZuHead::PickFromSlot, "1 Abnormal sensor error at nozzle 2 "},
      {&CZuHead::PickFromSocket, "1 Abnormal sensor error at nozzle 2"},
      {&CZuHead::PlaceToSlot, "1 Abnormal sensor error at nozzle 2 "},
      {&CZuHead::PlaceToSocket, "1 Abnormal sensor error at nozzle 2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    nozzle_index_list failures{0};
    EXPECT_EQ(raised_by([&] { ((*head).*c.call)(5, {1, 3}, failures); }), c.message);
    EXPECT_EQ(position(2), 10000) << "at safe_z";
    EXPECT_TRUE(failures.empty()) << "both held their vacuum, or placed";
    EXPECT_EQ(output(conf_nozzle2_cylinder_o()), 0);
    EXPECT_EQ(output(conf_nozzle4_cylinder_o()), 0);
  }
}

TEST_F(real_card_test, a_place_goes_on_when_the_vacuum_sensor_does_not_fall) {
  start_card("tx50", "card", pick_yaml);
  const auto head = make_head();
  set_machine_safe(true);
  arrange_real_card(sim());
  // Nozzle 1 came down: its cylinder sensor shows it.
  sim().set_input(conf_nozzle1_cylinder_sensor_i(), 0);
  nozzle_index_list failures{0};
  const std::string placed = raised_by([&] { head->PlaceToSlot(5, {0, 1}, failures); });
  EXPECT_EQ(placed, "1 Abnormal sensor error at nozzle 2 ") << "nozzle 2 stayed up, nozzle 1 did not";
  EXPECT_EQ(log_count("f_wait_for_bool() failed."), 2u) << "the vacuum of nozzle 2, then nozzle 1 not up again";
  EXPECT_EQ(output(conf_nozzle2_suck_o()), 0);
  EXPECT_EQ(output(conf_nozzle2_puff_o()), 0);
}

TEST_F(real_card_test, waiting_for_conditions_asks_every_one_on_every_pass) {
  start_card("tx50", "card");
  int first = 0;
  int second = 0;
  f_wait_for_bool({[&] { return ++first < 0; }, [&] { return ++second > 0; }}, std::chrono::milliseconds(30), true);
  EXPECT_GT(first, 0);
  EXPECT_EQ(first, second);
}

}  // namespace
