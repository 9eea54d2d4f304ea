// The head on the simulated card: its axes and unit conversions, the nozzle z correction, the
// position signals, the readiness checks, the travel counters, the guarded moves with their limits
// and the jogs.
#include "machine/zio.h"
#include "motion/mileage.h"
#include "motion_fixture.h"
#include "options/options.h"
#include "store/running.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace {

// 1000 pulses a millimetre on every axis; x and y up to 500, z above 50; safe_z 10.
const std::string gantry_yaml =
    "head_axis_x_pitch: 10\nhead_axis_y_pitch: 10\nhead_axis_z_pitch: 10\n"
    "head_axis_x_ppt: 10000\nhead_axis_y_ppt: 10000\nhead_axis_z_ppt: 10000\n"
    "physical_limit: 500 500 50\nsafe_z: 10\nzero_z: 0\n"
    "machine_air_ensure: true\nmachine_door_ensure: true\n";

// The helpers use a fixed scale of 1000 pulses a millimetre, which is the 10000 pulses per turn
// over the pitch of 10 in gantry_yaml. A test that changes the pitch or the pulses of an axis
// can't read it with mm() or set it with put().
class head_test : public motion_test {
protected:
  // The card is started before the head is made. The extra text is appended to gantry_yaml as it
  // stands, so it must consist of whole lines that end in a newline. The yaml has no pulses per
  // turn for the r axis, so tests that turn a nozzle add head_axis_r_ppt here.
  std::shared_ptr<CZuHead> start_head(const std::string& model = "tx50", const std::string& extra = "") {
    start_card(model, "fake", gantry_yaml + extra);
    return make_head();
  }
  // Puts an axis at a position in mm (1000 pulses a millimetre).
  void put(int axis, double mm) { api_comizoa._cmmStSetCount(axis, 0, static_cast<cmm_long>(std::lround(mm * 1000))); }
  double mm(int axis) { return position(axis) / 1000; }
};

TEST_F(head_test, axes_convert_millimetres_and_pulses_by_pitch_and_pulses_per_turn) {
  start_card("tx50");
  // The arguments are the axis number, the pulses per turn and the pitch in millimetres, so one
  // millimetre is 10000 / 10 = 1000 pulses.
  const CLinearAxis axis(0, 10000, 10);
  // The product is cut towards zero, not rounded: 12.3456 mm is 12345.6 pulses and becomes 12345,
  // and the negative value becomes -12345, where a floor would give -12346.
  EXPECT_EQ(axis.pulses(12.3456), 12345);
  EXPECT_EQ(axis.pulses(-12.3456), -12345);
  EXPECT_DOUBLE_EQ(axis.millimetres(1), 0.001);
  // 1e9 mm would be 1e12 pulses, more than a 32-bit count can hold. NaN is in the list because
  // every ordered comparison with it is false, so a check written only as "greater than the
  // maximum" would let it pass.
  for (const double beyond : {1e9, -1e9, std::nan(""), std::numeric_limits<double>::infinity()}) {
    const std::string refused = raised_by([&] { axis.pulses(beyond); });
    // rfind with start 0 is a prefix test. The leading 1 is the error code that raised_by puts
    // before the message.
    EXPECT_EQ(refused.rfind("1 ", 0), 0u) << refused;
    EXPECT_NE(refused.find("is beyond the range of axis 0."), std::string::npos) << refused;
  }
}

TEST_F(head_test, axes_are_built_from_the_configuration_and_refuse_a_zero_pitch) {
  const auto head = start_head();
  EXPECT_EQ(head->axis_x()->axis(), 0);
  EXPECT_EQ(head->axis_y()->axis(), 1);
  EXPECT_EQ(head->axis_z()->axis(), 2);
  // Only y is asked for here, and the two null pointers are skipped. 12.5 differs from the 0 of
  // the other axes, so reading the wrong axis would show.
  put(1, 12.5);
  double y = 0;
  EXPECT_EQ(head->GetXYZ(nullptr, &y, nullptr), 0);
  EXPECT_DOUBLE_EQ(y, 12.5);
  sim().record_calls(true);
  EXPECT_EQ(head->GetXYZ(nullptr, nullptr, nullptr), 0);
  // With three null pointers GetXYZ has nothing to deliver and doesn't query the card at all.
  EXPECT_TRUE(sim().take_calls().empty());

  EXPECT_EQ(raised_by([] { CZuHead().axis_x(); }), "1 The head's axes are not set up.");
  // The new pitch takes effect in two steps: conf_load reads the changed environment, and
  // setup_axes builds the axes from it. The check must fail before the existing axes are replaced,
  // so 1000 pulses are still 1 mm afterwards.
  set_env("head_axis_y_pitch", "0");
  conf_load();
  EXPECT_EQ(raised_by([&] { head->setup_axes(); }),
            "1 head_axis_y_ppt (10000) and head_axis_y_pitch (0) must be positive.");
  EXPECT_EQ(head->axis_y()->millimetres(1000), 1) << "the old axes stay";
}

TEST_F(head_test, the_nozzle_z_correction_is_the_mean_of_the_listed_offsets) {
  const auto head = start_head();
  EXPECT_EQ(head->NozzleZOffset({0, 1, 2, 3}), 0);
  option_nozzle_z_offsets_set_value("0.0 0.1 0.2 0.3");
  // The mean runs over the nozzles listed, not over the whole head: {1, 3} gives (0.1 + 0.3) / 2 =
  // 0.2 and {0, 3} gives 0.15. The empty list gives 0 and must not end in a division by zero.
  const std::pair<std::vector<int>, double> cases[] = {{{1}, 0.1}, {{1, 3}, 0.2}, {{0, 3}, 0.15}, {{}, 0.0}};
  for (const auto& [nozzles, correction] : cases) EXPECT_DOUBLE_EQ(head->NozzleZOffset(nozzles), correction);
  EXPECT_EQ(raised_by([&] { head->NozzleZOffset({4}); }), "1 There is no nozzle with index 4; the head has 4.");
  // Two blanks in a row make the whole text malformed, even though nozzle 1 itself has a readable
  // value.
  option_nozzle_z_offsets_set_value("0.0  0.1 0.2 0.3");
  EXPECT_EQ(raised_by([&] { head->NozzleZOffset({1}); }), "1 unexpected position conf");
}

TEST_F(head_test, the_nozzle_z_correction_follows_every_change_of_its_text) {
  // In this order: the head keeps what it read from the last text, so each row changes the text,
  // keeps it, or comes back to one read before; a text that fails fails every time.
  struct row {
    const char* offsets;
    std::vector<int> nozzles;
    std::string outcome;  // the correction, or the failure's text
  };
  // The text is checked before the nozzle list is looked at, so "1 2 3" fails even for an empty
  // list, while "1 2 3 4" gives 0 for it. A trailing blank also fails, and a tab is accepted as a
  // separator. Listing a nozzle twice is allowed: {0, 0} gives (5 + 5) / 2 = 5.
  const row rows[] = {
      {"0.0 0.1 0.2 0.3", {1, 3}, "0.2"},
      {"0.0 0.1 0.2 0.3", {0}, "0"},
      {"1 2 3 4", {0, 1, 2, 3}, "2.5"},
      {"1\t2\t3\t4", {3}, "4"},
      {"1 2 3", {0}, "unexpected position conf"},
      {"1 2 3", {}, "unexpected position conf"},
      {"1 2 3 4", {}, "0"},
      {"a 2 3 4", {1}, "invalid stod argument"},
      {"a 2 3 4", {1}, "invalid stod argument"},
      {"1 2 3 4", {1}, "2"},
      {"1e999 2 3 4", {1}, "stod argument out of range"},
      {"5 6 7 8 ", {0}, "unexpected position conf"},
      {"5 6 7 8", {0, 0}, "5"},
      {"5 6 7 9", {3}, "9"},
      {"5 6 7 9", {4}, "There is no nozzle with index 4; the head has 4."},
  };
  const auto head = start_head();
  // A botex gives its info text without the error code that raised_by would add. Any other
  // standard exception, such as one for an unreadable number, gives its what().
  const auto outcome = [&head](const std::vector<int>& nozzles) -> std::string {
    try {
      return fmt::format("{}", head->NozzleZOffset(nozzles));
    } catch (const botex& e) {
      return botex_info_of(e)["info"].asString();
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  // One head serves all rows on purpose, because what it kept from one row is what the next row
  // puts to the test.
  for (const row& r : rows) {
    option_nozzle_z_offsets_set_value(r.offsets);
    EXPECT_EQ(outcome(r.nozzles), r.outcome) << r.offsets;
  }
}

TEST_F(head_test, configured_positions_are_parsed_at_every_call) {
  const auto head = start_head("tx50", "dock_position: 1.5\t2 3\n");
  // A tab and a single blank both separate the numbers, so "1.5\t2 3" has y = 2.
  EXPECT_EQ(head->GetDockPosition()->y, 2);
  EXPECT_EQ(head->GetPhysicalLimit()->x, 500);
  // The environment value takes the place of the one in the configuration text once conf_load has
  // run. The same head must then report the malformed text, which shows that it didn't hold on to
  // the earlier position.
  set_env("dock_position", "1  2 3");
  conf_load();
  EXPECT_EQ(raised_by([&] { head->GetDockPosition(); }), "1 unexpected position conf");
}

TEST_F(head_test, the_position_signals_carry_0_for_the_nozzles_a_head_lacks) {
  const auto head = start_head("tx50e", "head_axis_r_ppt: 10000\n");
  // Turning the second nozzle is enough to move both angles, since r1 and r2 read the one shared
  // axis.
  zu_nozzles()[1]->RotateTo(40);
  zu_nozzles()[1]->RotateWait();
  put(0, 7);
  std::vector<double> received;
  // These are declared after the vector they feed, so they are destroyed first. The signals
  // outlive the test, and a slot left connected would write into a vector that is gone.
  std::vector<boost::signals2::scoped_connection> connections;
  for (auto* signal : {&sig_head_x, &sig_head_y, &sig_head_z, &sig_head_r1, &sig_head_r2, &sig_head_r3, &sig_head_r4})
    connections.emplace_back(signal->connect([&](double value) { received.push_back(value); }));
  head->raise_positions();
  // All seven slots append to one vector, so the indices below rely on the order in which
  // raise_positions fires: x, y, z, then r1 to r4.
  ASSERT_EQ(received.size(), 7u);
  EXPECT_DOUBLE_EQ(received[0], 7);
  EXPECT_NEAR(received[3], 40, 1e-9) << "the two nozzles share the axis";
  EXPECT_NEAR(received[4], 40, 1e-9);
  EXPECT_EQ(received[5], 0);
  EXPECT_EQ(received[6], 0);
}

TEST_F(head_test, any_one_listened_position_signal_gets_its_value) {
  const auto head = start_head("tx50e", "head_axis_r_ppt: 10000\n");
  zu_nozzles()[0]->RotateTo(25);
  zu_nozzles()[0]->RotateWait();
  put(0, 7);
  put(1, 3);
  // The signal is held by reference, because the slot must be connected to the very object that
  // the head raises.
  struct listened {
    const char* name;
    boost::signals2::signal<void(double)>& signal;
    double value;
  };
  const listened cases[] = {{"x", sig_head_x, 7},   {"y", sig_head_y, 3},   {"z", sig_head_z, 0},
                            {"r1", sig_head_r1, 25}, {"r2", sig_head_r2, 25}, {"r3", sig_head_r3, 0},
                            {"r4", sig_head_r4, 0}};
  // Each pass has exactly one listener. This catches a head that reads the positions only when
  // some other signal, such as x, is listened to.
  for (const auto& [name, signal, value] : cases) {
    std::vector<double> received;
    // The connection ends with the pass, so the next signal is tested with no other listener left.
    const boost::signals2::scoped_connection listening(signal.connect([&](double got) { received.push_back(got); }));
    head->raise_positions();
    ASSERT_EQ(received.size(), 1u) << name;
    EXPECT_NEAR(received[0], value, 1e-9) << name;
  }
}

// ---- readiness ----

TEST_F(head_test, servo_readiness_looks_at_the_alarm_bit_of_every_axis_and_at_the_card_answering) {
  const auto head = start_head();
  EXPECT_TRUE(head->servo_ready());
  sim().set_axis_counts(8, 8);
  // The alarm is bit 1. 5 is 0b101, with bits 0 and 2 set and bit 1 clear, so the axis counts as
  // ready; 6 is 0b110 and has the alarm bit set.
  sim().set_mio_status(3, 5);
  EXPECT_TRUE(head->servo_ready());
  sim().set_mio_status(3, 6);
  // Axis 5 has its alarm bit set too, but only the first alarmed axis is written to the log, so no
  // record for Servo 5 may appear.
  sim().set_mio_status(5, 2);
  EXPECT_FALSE(head->servo_ready());
  EXPECT_EQ(log_count("Servo 3: 0b110\n I/O:"), 1u);
  EXPECT_EQ(log_count("Servo 5"), 0u);
  sim().set_mio_status(3, 0);
  sim().set_mio_status(5, 0);
  EXPECT_TRUE(head->servo_ready());
  // A card that does not answer has not said "no alarm".
  sim().fail_entry(comizoa_entry::cmmAdvGetNumAvailAxes, 3);
  EXPECT_FALSE(head->servo_ready());
  // The code 0 ends the simulated failure. Without this the next check would still fail because of
  // the axis count and would prove nothing about the status read.
  sim().fail_entry(comizoa_entry::cmmAdvGetNumAvailAxes, 0);
  sim().fail_entry(comizoa_entry::cmmStReadMioStatuses, 3);
  EXPECT_FALSE(head->servo_ready());
}

TEST_F(head_test, z_is_ready_at_safe_z_and_above_it) {
  const auto head = start_head();
  // z grows downwards, so a smaller value is higher. 10.0 equals safe_z and is still ready, 3.0 is
  // above it, and 10.001, one pulse lower, isn't.
  for (const auto& [z, ready] : {std::pair{10.0, true}, std::pair{3.0, true}, std::pair{10.001, false}}) {
    put(2, z);
    EXPECT_EQ(head->z_ready(), ready) << z;
  }
  EXPECT_EQ(log_count("current z: 10.001 safe: 10"), 1u);
  EXPECT_EQ(log_count("ACTION GUARD: Z axis is not in safe zone."), 1u);
}

TEST_F(head_test, nozzles_are_ready_when_every_cylinder_is_up) {
  const auto head = start_head();
  EXPECT_TRUE(head->nozzle_ready());
  // A single cylinder that doesn't report up is enough to refuse. The record counts nozzles from
  // 1.
  comizoa_sim::set_input(conf_nozzle3_cylinder_sensor_i(), 0);
  EXPECT_FALSE(head->nozzle_ready());
  EXPECT_EQ(log_count("ACTION GUARD: Nozzle cylinder is not in position: 3"), 1u);
  // With no nozzles there is no cylinder that could be down, so the head counts as ready.
  zu_nozzles_set({});
  EXPECT_TRUE(head->nozzle_ready());
}

// ---- travel counters ----

TEST_F(head_test, moves_add_their_distances_to_the_travel_counters) {
  const auto head = start_head();
  // Without this the moves below would be refused as not homed, before they reach the counters.
  set_machine_safe(true);
  put(2, 5);
  // The counters belong to the process and may hold travel from earlier tests, so only differences
  // are compared.
  mileage::totals before = mileage::mileage_get();
  // From 5 to the requested -2 is 7 mm, although the card stops at 0 after only 5 mm. The counter
  // therefore follows the request and not the travel of the axis.
  head->ZTo(-2);
  mileage::totals after = mileage::mileage_get();
  EXPECT_DOUBLE_EQ(after.z - before.z, 7) << "counted to the requested z";
  EXPECT_EQ(after.times_z - before.times_z, 1);
  EXPECT_EQ(mm(2), 0) << "moved to the top";

  before = after;
  // _xy_to is called inside with_lock, as the other tests of it do too. From (0, 0) to (3, 4) the
  // xy counter takes the straight line, 5, while x and y take their own shares of 3 and 4.
  head->with_lock([&] { head->_xy_to(3, 4, {}, 1); });
  after = mileage::mileage_get();
  EXPECT_DOUBLE_EQ(after.xy - before.xy, 5);
  EXPECT_DOUBLE_EQ(after.x - before.x, 3);
  EXPECT_DOUBLE_EQ(after.y - before.y, 4);
  EXPECT_EQ(after.times_xy - before.times_xy, 1);

  // A move that is refused before the card is driven counts nothing.
  before = after;
  EXPECT_NE(raised_by([&] { head->ZTo(50); }), "accepted");
  EXPECT_EQ(mileage::mileage_get().times_z, before.times_z);
}

TEST_F(head_test, the_travel_counters_load_from_and_save_to_the_running_store_in_64_bits) {
  start_head();
  mileage::mileage_init();
  const mileage::totals empty = mileage::mileage_get();
  EXPECT_EQ(empty.xy, 0);
  EXPECT_EQ(empty.times_xy, 0);
  // This is 4294967303. Cut to 32 bits it would be 7, so a narrow type anywhere on the way in or
  // out would show.
  const std::int64_t many = (std::int64_t{1} << 32) + 7;
  running_set_int64("times_xy", many);
  running_set_double("mileage_z", 12.5);
  // Values put into the store reach the counters only through this second load.
  mileage::mileage_init();
  EXPECT_EQ(mileage::mileage_get().times_xy, many);
  // One call adds both the distance and one move: 12.5 + 1.5 = 14, and times_z goes to 1. The save
  // must also write times_xy back unchanged, although no xy move was added.
  mileage::mileage_add_z(0, 1.5);
  mileage::mileage_save();
  EXPECT_EQ(running_get_double("mileage_z", 0), 14);
  EXPECT_EQ(running_get_int64("times_z", 0), 1);
  EXPECT_EQ(running_get_int64("times_xy", 0), many);
}

// ---- moves and guards ----

TEST_F(head_test, before_homing_every_move_is_refused_once_its_other_guards_have_passed) {
  // set_machine_safe is deliberately not called here, since that is the state in which the moves
  // must be refused.
  const auto head = start_head();
  const std::string unsafe = "1 Machine is NOT in safe condition; Please redo probe/home.";
  const auto point = std::make_shared<zu_point_t>(10, 10, 0);
  EXPECT_EQ(raised_by([&] { head->CameraTo(point); }), unsafe);
  EXPECT_EQ(raised_by([&] { head->ZTo(5); }), unsafe);
  // A jog of half a millimetre skips the air and door guards, yet it still needs a homed machine.
  EXPECT_EQ(raised_by([&] { head->JogXPlus(0.5); }), unsafe);
  EXPECT_EQ(raised_by([&] { head->JogZMinus(0.5); }), unsafe);
  EXPECT_EQ(raised_by([&] { head->with_lock([&] { head->_xy_to(1, 1, {}, 1); }); }), unsafe);
}

TEST_F(head_test, xy_targets_are_held_within_the_physical_limit) {
  const auto head = start_head();
  set_machine_safe(true);
  // Both ends belong to the range: -5 and 500 are accepted, and a thousandth of a millimetre
  // beyond is refused. The limits in the messages are printed with 17 significant digits, so
  // 500.001 appears as its nearest double, 500.00099999999998.
  const struct {
    double x, y;
    const char* result;
  } cases[] = {
      {500, 0, "accepted"},
      {500.001, 0, "1 x is over limit:500.00099999999998"},
      {-5, 0, "accepted"},
      {-5.001, 0, "1 x is over limit:-5.0010000000000003"},
      {0, 500, "accepted"},
      {0, 500.001, "1 y is over limit: 500.00099999999998"},
      {std::nan(""), 0, "1 x is not a finite number: nan"},
      {0, std::numeric_limits<double>::infinity(), "1 y is not a finite number: inf"},
  };
  for (const auto& c : cases) {
    // x is set to 1 before every case, so a refused move can be told from one that went to 0.
    put(0, 1);
    EXPECT_EQ(raised_by([&] { head->CameraTo(std::make_shared<zu_point_t>(c.x, c.y, 0)); }), c.result) << c.x << " " << c.y;
    if (std::string(c.result) == "accepted") {
      EXPECT_DOUBLE_EQ(mm(0), c.x);
      EXPECT_DOUBLE_EQ(mm(1), c.y);
    } else {
      EXPECT_DOUBLE_EQ(mm(0), 1) << "refused before the card moved";
    }
  }
}

TEST_F(head_test, z_targets_stay_above_the_limit_and_a_negative_one_goes_to_the_top) {
  const auto head = start_head();
  set_machine_safe(true);
  // Unlike the x and y limits, the z limit itself is excluded: 50 >= 50 is refused, and 49.5
  // passes.
  EXPECT_EQ(raised_by([&] { head->ZTo(50); }), "1 Z is over limit: 50.000000 >= 50.000000");
  EXPECT_EQ(raised_by([&] { head->ZTo(49.5); }), "accepted");
  EXPECT_DOUBLE_EQ(mm(2), 49.5);
  // NaN >= 50 is false, so the limit check alone would let NaN through; the check for a finite
  // number has to catch it.
  EXPECT_EQ(raised_by([&] { head->ZTo(std::nan("")); }), "1 z is not a finite number: nan");
}

TEST_F(head_test, a_malformed_physical_limit_stops_the_absolute_moves_but_not_the_jogs) {
  const auto head = start_head();
  // Two blanks in a row make the text unreadable as a position. The absolute moves must read it to
  // know their limit and so fail, while a jog doesn't use it and goes the full 2 mm.
  set_env("physical_limit", "500  500 50");
  conf_load();
  set_machine_safe(true);
  EXPECT_EQ(raised_by([&] { head->ZTo(5); }), "1 unexpected position conf");
  EXPECT_EQ(raised_by([&] { head->with_lock([&] { head->_xy_to(1, 1, {}, 1); }); }), "1 unexpected position conf");
  EXPECT_EQ(raised_by([&] { head->JogXPlus(2); }), "accepted");
  EXPECT_DOUBLE_EQ(mm(0), 2);
}

TEST_F(head_test, jogs_beyond_one_millimetre_run_their_guards_in_their_order) {
  const auto head = start_head();
  set_machine_safe(true);
  // Door and air are both bad at once, so the message shows which guard comes first: air for y
  // minus and z plus, door for y plus and x minus. 1.0001 mm is just long enough to be guarded.
  comizoa_sim::set_input(conf_door_sensor_i(), 0);
  comizoa_sim::set_input(conf_air_sensor_i(), 0);
  EXPECT_EQ(raised_by([&] { head->JogYMinus(2); }), "1 Air pressure is not ready.");
  EXPECT_EQ(raised_by([&] { head->JogYPlus(2); }), "1 Security door is not ready.");
  EXPECT_EQ(raised_by([&] { head->JogXMinus(1.0001); }), "1 Security door is not ready.");
  EXPECT_EQ(raised_by([&] { head->JogZPlus(2); }), "1 Air pressure is not ready.");
  // Up to one millimetre no guard is asked.
  EXPECT_EQ(raised_by([&] { head->JogXPlus(1.0); }), "accepted");
  EXPECT_EQ(raised_by([&] { head->JogYMinus(1.0); }), "accepted");
  EXPECT_DOUBLE_EQ(mm(0), 1);
  EXPECT_DOUBLE_EQ(mm(1), -1);

  comizoa_sim::set_input(conf_door_sensor_i(), 1);
  comizoa_sim::set_input(conf_air_sensor_i(), 1);
  // A negative distance reverses the jog: from 1 the plus jog of -3 ends at -2. Both sensors are
  // good again by now, so the guards let it pass.
  EXPECT_EQ(raised_by([&] { head->JogXPlus(-3); }), "accepted");
  EXPECT_DOUBLE_EQ(mm(0), -2);
  put(2, 5);
  EXPECT_EQ(raised_by([&] { head->JogZPlus(2); }), "accepted");
  EXPECT_DOUBLE_EQ(mm(2), 3) << "a positive z jog raises the head";
  EXPECT_EQ(raised_by([&] { head->JogXPlus(1e9); }).rfind("1 1000000000 mm is beyond the range of axis 0.", 0), 0u);
  // NaN is refused by a check of its own before the conversion to pulses, which would have given
  // the message about the range of the axis.
  EXPECT_EQ(raised_by([&] { head->JogYPlus(std::nan("")); }), "1 distance is not a finite number: nan");
}

TEST_F(head_test, a_nozzle_goes_over_a_point_by_its_offset_and_turns_to_0_over_a_plain_point) {
  const auto head = start_head("tx50", "head_axis_r_ppt: 10000\n");
  set_machine_safe(true);
  const auto nozzle = zu_nozzles()[1];
  nozzle->SetOffset(zu_point_t(10, 5, 0));
  nozzle->RotateTo(20);
  nozzle->RotateWait();
  // The head goes to the point minus the nozzle's offset plus the shift: x = 100 - 10 + 1 = 91 and
  // y = 50 - 5 + 2 = 47. The 30 degrees are not used, as a plain point has no medium to give an
  // angle, so the nozzle turns from 20 back to 0.
  EXPECT_EQ(head->NozzleTo(std::make_shared<zu_point_t>(100, 50, 0), 1, zu_point_t(1, 2, 0), 30), 0);
  nozzle->RotateWait();
  EXPECT_EQ(nozzle->GetAngle(), 0);
  EXPECT_DOUBLE_EQ(mm(0), 91);
  EXPECT_DOUBLE_EQ(mm(1), 47);
  put(2, 5);
  // The z of 99 lies far beyond the limit of 50 and is accepted, so it isn't used as a target. x
  // ends at 200 - 10 = 190.
  EXPECT_EQ(head->NozzleToPoint(200, 100, 99, 1), 0);
  EXPECT_DOUBLE_EQ(mm(0), 190);
  EXPECT_DOUBLE_EQ(mm(2), 0) << "risen to zero_z first";
  EXPECT_EQ(raised_by([&] { head->NozzleTo(std::make_shared<zu_point_t>(1, 1, 0), 4); }),
            "1 There is no nozzle with index 4; the head has 4.");
  EXPECT_EQ(raised_by([&] { head->NozzleToPoint(1, 1, 0, -1); }), "1 There is no nozzle with index -1; the head has 4.");
}

// A medium whose cells are picked at 15 degrees.
class turned_medium : public CZio {
public:
  turned_medium() : CZio("MT", "Tray") {}
  double Pick_Angle() override { return 15; }
};

TEST_F(head_test, a_nozzle_over_a_cell_turns_to_the_mediums_angle_plus_the_shift) {
  const auto head = start_head("tx50", "head_axis_r_ppt: 10000\n");
  set_machine_safe(true);
  const auto medium = std::make_shared<turned_medium>();
  const auto cell = std::make_shared<CSlot>(medium, "Cell1");
  cell->x = 30;
  cell->y = 40;
  // The angle is the medium's 15 plus the shift of 30, which makes 45. This nozzle has no offset
  // set, so the head stands exactly at the cell.
  EXPECT_EQ(head->NozzleTo(cell, 0, {}, 30), 0);
  zu_nozzles()[0]->RotateWait();
  EXPECT_NEAR(zu_nozzles()[0]->GetAngle(), 45, 1e-9);
  EXPECT_DOUBLE_EQ(mm(0), 30);
  EXPECT_DOUBLE_EQ(mm(1), 40);
  EXPECT_EQ(raised_by([&] { head->NozzleTo(cell, 0, zu_point_t(std::nan(""), 0, 0)); }), "1 x is not a finite number: nan");
}

// Every ratio option differs from the others, so a move that took another option's ratio, or none,
// sets a speed the table does not expect.
TEST_F(head_test, each_kind_of_move_scales_the_machine_speed_of_its_axes_by_its_own_ratio_option) {
  const auto head = start_head("tx50", "head_axis_r_ppt: 10000\n");
  set_machine_safe(true);
  const std::pair<const char*, axis_ratio_t> options[] = {
      {"motion_ix_cfg_axis_x", {0.5, 0.6, 0.7}},   {"motion_ix_cfg_axis_y", {0.8, 0.9, 1.1}},
      {"motion_move_cfg_axis_x", {1.2, 1.3, 1.4}}, {"motion_move_cfg_axis_y", {1.5, 1.6, 1.7}},
      {"motion_move_cfg_axis_z", {1.8, 1.9, 2.1}}, {"motion_cfg_axis_r", {0.3, 0.35, 0.4}},
  };
  for (const auto& [name, ratio] : options) set_option(name, axis_ratio_to_text(ratio));
  // The caller's ratio is applied on top of the option's and doesn't replace it, so the expected
  // xy patterns below are products of three factors.
  const axis_ratio_t caller(0.5, 0.25, 2.0);
  const std::shared_ptr<CZuNozzle> nozzle = zu_nozzles()[0];
  // The expected patterns are worked out while this table is built, so the options must be set
  // before it.
  const struct {
    const char* move;
    std::function<void()> make;
    std::vector<std::string> patterns;
  } cases[] = {
      {"xy move with the caller's ratio",
       [&] { head->CameraTo(std::make_shared<zu_point_t>(40, 30, 0), 1, caller); },
       {speed_pattern_call(0, axis_speed_x() * options[0].second * caller),
        speed_pattern_call(1, axis_speed_y() * options[1].second * caller)}},
      {"x jog", [&] { head->JogXPlus(0.5); }, {speed_pattern_call(0, axis_speed_x() * options[2].second)}},
      {"y jog", [&] { head->JogYPlus(0.5); }, {speed_pattern_call(1, axis_speed_y() * options[3].second)}},
      {"z jog", [&] { head->JogZPlus(0.5); }, {speed_pattern_call(2, axis_speed_z() * options[4].second)}},
      {"rotation", [&] { nozzle->RotateTo(30); }, {speed_pattern_call(4, axis_speed_r() * options[5].second)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move);
    sim().record_calls(true);
    c.make();
    nozzle->RotateWait();
    // The whole list is compared, so an xy move must set one pattern for x and then one for y, and
    // a jog must set only that of its own axis.
    EXPECT_EQ(calls_starting(sim().take_calls(), "cmmCfgSetSpeedPattern"), c.patterns);
  }
}

TEST_F(head_test, on_a_timed_card_the_heads_moves_take_the_time_of_the_speeds_it_gave_the_card) {
  const auto head = start_head();
  set_machine_safe(true);
  const std::string log_path = (tmpdir / "moves.log").string();
  sim().time_moves(log_path.c_str());
  // This leaves z at 5 mm, so the xy move that follows has to raise it first. That is why two
  // calls give three logged moves.
  head->ZTo(5);
  head->CameraTo(std::make_shared<zu_point_t>(40, 3, 0), 1, {});
  const comizoa_sim::speed_pattern z = card_pattern(2, axis_speed_z() * option_motion_move_cfg_axis_z_value());
  const comizoa_sim::speed_pattern x = card_pattern(0, axis_speed_x() * option_motion_ix_cfg_axis_x_value());
  const comizoa_sim::speed_pattern y = card_pattern(1, axis_speed_y() * option_motion_ix_cfg_axis_y_value());
  const auto seconds = [](double pulses, const comizoa_sim::speed_pattern& pattern) {
    return comizoa_sim::move_seconds(pulses, pattern).value();
  };
  const std::vector<comizoa_sim::logged_move> moves = comizoa_sim::read_move_log(log_path);
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].axes, std::vector<int>{2});
  EXPECT_NEAR(moves[0].seconds, seconds(5000, z), 1e-9) << "down to 5 mm";
  EXPECT_EQ(moves[1].axes, std::vector<int>{2});
  EXPECT_NEAR(moves[1].seconds, seconds(5000, z), 1e-9) << "up to zero_z before the xy move";
  EXPECT_EQ(moves[2].axes, (std::vector<int>{0, 1}));
  // Both axes travel in one logged move, 40000 pulses in x and 3000 in y, and it lasts as long as
  // the slower of them. The last check makes sure that x really is the longer, as otherwise this
  // one would prove nothing.
  EXPECT_NEAR(moves[2].seconds, seconds(40000, x), 1e-9) << "the longer x";
  EXPECT_GT(seconds(40000, x), seconds(3000, y));
}

TEST_F(head_test, an_xy_move_refuses_a_low_z_and_a_lowered_nozzle) {
  const auto head = start_head();
  set_machine_safe(true);
  // 20 is lower than the safe_z of 10, so z is refused while the nozzles are still all up.
  put(2, 20);
  const auto xy = [&] { return raised_by([&] { head->with_lock([&] { head->_xy_to(1, 1, {}, 1); }); }); };
  EXPECT_EQ(xy(), "1 Z axis is not in proper position.");
  put(2, 0);
  comizoa_sim::set_input(conf_nozzle2_cylinder_sensor_i(), 0);
  EXPECT_EQ(xy(), "1 Nozzle is not in proper position.");
  // Nozzle 2 is still not up at this point, yet the message is about the servo, so the servo is
  // asked before the nozzles.
  sim().set_axis_counts(4, 4);
  sim().set_mio_status(0, 2);
  EXPECT_EQ(xy(), "1 Servo is not ready.");
}

TEST_F(head_test, preparing_an_xy_move_raises_the_nozzles_and_waits_for_their_cylinders) {
  const auto head = start_head();
  zu_nozzles()[0]->Down(true, false);
  EXPECT_EQ(head->PrepareXYMove(std::chrono::seconds(5)), 0);
  EXPECT_FALSE(zu_nozzles()[0]->IsDown());
  sim().record_calls(true);
  // With no time allowed the wait fails without reading a single input, even though every cylinder
  // is up.
  EXPECT_EQ(head->PrepareXYMove(std::chrono::seconds(0)), -1);
  EXPECT_TRUE(calls_starting(sim().take_calls(), "cmmDiGetOne").empty());
  EXPECT_EQ(log_count("Failed to Wait, Not all nozzle are in right position."), 1u);
  // This cylinder never reports up, so the wait runs through its 20 ms and then fails.
  comizoa_sim::set_input(conf_nozzle4_cylinder_sensor_i(), 0);
  EXPECT_EQ(head->PrepareXYMove(std::chrono::milliseconds(20)), -1);
}

TEST_F(head_test, the_z_error_an_axis_tolerates_is_only_logged) {
  const auto head = start_head("tx50", "AXIS_2 :\n  IGNORE : [4]\n");
  set_machine_safe(true);
  // Axis 2 is z, and its IGNORE list holds only the code 4. The same failure with code 5 must
  // still be raised.
  sim().fail_entry(comizoa_entry::cmmSxMoveTo, 4);
  EXPECT_EQ(raised_by([&] { head->ZTo(5); }), "accepted");
  EXPECT_EQ(log_count("last error ignored: simulated failure of cmmSxMoveTo [4];"), 1u);
  sim().fail_entry(comizoa_entry::cmmSxMoveTo, 5);
  EXPECT_EQ(raised_by([&] { head->ZTo(5); }), "3 simulated failure of cmmSxMoveTo [5];");
}

using real_card_test = motion_test;

TEST_F(real_card_test, waiting_for_conditions_polls_on_the_real_card_and_gives_up_with_a_record) {
  start_card("tx50", "card");
  // An empty list of conditions counts as met and must return at once; otherwise the test would
  // hang here for the full minute.
  f_wait_for_bool({}, std::chrono::milliseconds(60000), true);
  bool flipped = false;
  int asked = 0;
  // The condition is false three times and true at the fourth asking, so the wait must poll it
  // repeatedly and stop well before its minute is over.
  f_wait_for_bool({[&] { return ++asked > 3 ? (flipped = true) : false; }}, std::chrono::milliseconds(60000), true);
  EXPECT_TRUE(flipped);
  // Running out of time raises nothing and leaves one record. The count of 1 also shows that the
  // two waits before ended without giving up.
  f_wait_for_bool({[] { return false; }}, std::chrono::milliseconds(30), true);
  EXPECT_EQ(log_count("f_wait_for_bool() failed."), 1u);
}

}  // namespace
