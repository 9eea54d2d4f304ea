// The head and the clamp nozzle of the vardex family on the simulated card: the clamp state from
// its output and sensor, the readiness of the clamps, UnclampAll, NozzleDown, the pick and place
// procedures of both clamp columns with the safe mode of the sockets, the vacuum and clamp checks,
// and the family's height probe with its two stop sequences.
#include "machine/zio.h"
#include "machine/zu_socket.h"
#include "motion_fixture.h"

#include <fmt/format.h>

#include <fstream>

namespace {

// 1000 pulses a millimetre; safe_z 10, norm_z 7, zero_z 0.
const std::string tx20_yaml =
    "head_axis_x_pitch: 10\nhead_axis_y_pitch: 10\nhead_axis_z_pitch: 10\n"
    "head_axis_x_ppt: 10000\nhead_axis_y_ppt: 10000\nhead_axis_z_ppt: 10000\nhead_axis_r_ppt: 10000\n"
    "physical_limit: 500 500 50\nsafe_z: 10\nnorm_z: 7\nzero_z: 0\n"
    "machine_air_ensure: true\nmachine_door_ensure: true\n";

// The models the tests choose procedures by; the selected machine is tx20 (8).
constexpr CZuHead_vardex::model_source tx10 = [] { return 110; };
// The head gets its model as a function to call, so a test can run another model's procedure while
// the selected machine stays as it is.
constexpr CZuHead_vardex::model_source tx10p = [] { return 111; };
constexpr CZuHead_vardex::model_source tx20m = [] { return 9; };

// What a procedure does with the clamp, the valves of Nozzle1 and z, in its order.
std::vector<std::string> steps_of(const std::vector<std::string>& calls) {
  // These are matched against the whole call, and calls that match nothing are left out of the
  // result. The output numbers come from the configuration, so the card must have been started
  // before this is used.
  const std::pair<std::string, std::string> names[] = {
      {fmt::format("cmmDoPutOne({}, 1)", conf_nozzle1_clamp_o()), "engage"},
      {fmt::format("cmmDoPutOne({}, 0)", conf_nozzle1_clamp_o()), "release"},
      {"cmmSxVMoveStart(2, 1)", "descend"},
      {"cmmSxStopEmg(2)", "stop"},
  };
  // The valves are written in pairs, the puff valve first.
  const std::pair<std::string, std::string> valves[] = {{"0 1", "suck"}, {"1 0", "puff"}, {"0 0", "shut"}};
  const std::string puff = fmt::format("cmmDoPutOne({}, ", conf_nozzle1_puff_o());
  const std::string suck = fmt::format("cmmDoPutOne({}, ", conf_nozzle1_suck_o());
  const std::string z_move = "cmmSxMoveTo(2, ";
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    // A puff write counts only if a suck write follows directly. The states of the two are joined,
    // puff first: puff 0 and suck 1 make "0 1", which is "suck". A puff write on its own gives no
    // step.
    if (call.rfind(puff, 0) == 0 && i + 1 < calls.size() && calls[i + 1].rfind(suck, 0) == 0) {
      const std::string states = call.substr(puff.size(), 1) + " " + calls[i + 1].substr(suck.size(), 1);
      for (const auto& [pair, step] : valves)
        if (pair == states) steps.push_back(step);
      // The suck write was used up as the second half of the pair, so it is skipped.
      ++i;
    } else if (call.rfind(z_move, 0) == 0) {
      // The text between the axis and the next comma is the target in pulses, so a call that
      // begins "cmmSxMoveTo(2, 5000," becomes "z to 5000".
      steps.push_back("z to " + call.substr(z_move.size(), call.find(',', z_move.size()) - z_move.size()));
    } else {
      for (const auto& [name, step] : names)
        if (call == name) steps.push_back(step);
    }
  }
  return steps;
}

// A programmer site for the sockets; the cells of a tray have the medium base's own gaps.
class test_site : public CZio {
public:
  test_site() : CZio("A", "SiteA") {}
};

class tx20_test : public motion_test {
protected:
  // The simulated vacuum holds unless `sucked_max` is 0.
  std::shared_ptr<CZuHead_vardex> start_head(CZuHead_vardex::model_source model = machine_code,
                                             const char* sucked_max = "-1") {
    // The vacuum setting goes into the environment before the card is started. The machine is
    // marked safe last, so the tests can move without homing.
    set_env("fake_nozzle_issucked_max", sucked_max);
    start_card("tx20", "fake", tx20_yaml);
    auto head = make_vardex_head(model);
    set_machine_safe(true);
    return head;
  }
  // The labels in the configuration file: the environment would give only their first word.
  void use_safe_pp(const std::string& labels) {
    // Opening the file empties it, so the whole configuration is written again along with the
    // labels. The stream is a temporary that closes at the end of this statement, which it must do
    // before conf_load reads the file.
    std::ofstream(conf_file_path().string()) << tx20_yaml << "tx20_safe_pp: \"" << labels << "\"\n";
    conf_load();
  }
  std::shared_ptr<CZuNozzle> nozzle() { return zu_nozzles().front(); }
  // Sets the two signals separately, so a test can produce states that don't agree, such as an
  // output that is off while the sensor doesn't report released.
  void put_clamp(cmm_long sensor, cmm_long output) {
    comizoa_sim::set_input(conf_nozzle1_clamp_sensor_i(), sensor);
    api_comizoa._cmmDoPutOne(conf_nozzle1_clamp_o(), output);
  }

  // Members are built in the order of their declaration, so the site must stand before its socket
  // and the tray before its cell. The label S1 is the one the safe mode tests look for.
  const std::shared_ptr<CZio> site = std::make_shared<test_site>();
  const std::shared_ptr<CSocket> socket = std::make_shared<CSocket>(site, "S1");
  const std::shared_ptr<CZio> tray = std::make_shared<CZio>("MT", "Tray");
  const std::shared_ptr<CSlot> cell = std::make_shared<CSlot>(tray, "Cell1");
};

// ---- nozzle and head ----

TEST_F(tx20_test, the_clamp_is_released_only_with_the_sensor_on_and_the_output_off) {
  const auto head = start_head();
  const struct {
    cmm_long sensor, output;
    bool released;
  } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}, {0, 1, false}};
  for (const auto& c : cases) {
    put_clamp(c.sensor, c.output);
    EXPECT_EQ(nozzle()->IsUnclamped(), c.released) << c.sensor << " " << c.output;
  }
  put_clamp(1, 1);
  // The sensor stays at 1 from the line before, so switching the output off is all it takes for
  // the clamp to read released.
  EXPECT_EQ(nozzle()->Unclamp(true), 0);
  EXPECT_EQ(output(conf_nozzle1_clamp_o()), 0);
  EXPECT_TRUE(head->nozzle_ready());
  EXPECT_EQ(nozzle()->Clamp(true), 0);
  EXPECT_EQ(output(conf_nozzle1_clamp_o()), 1);
  // On this head readiness depends on the clamps: an engaged clamp makes the nozzle not ready.
  EXPECT_FALSE(head->nozzle_ready());
  EXPECT_EQ(log_count("ACTION GUARD: Nozzle Clamp is not in position: 1"), 1u);
  EXPECT_EQ(nozzle()->Unclamp(false), 0);
  EXPECT_EQ(output(conf_nozzle1_clamp_o()), 1) << "Unclamp(false) engages";
}

TEST_F(tx20_test, the_nozzle_has_no_cylinder_to_move_or_to_wait_for) {
  const auto head = start_head();
  sim().record_calls(true);
  EXPECT_EQ(nozzle()->Down(true, true), 0);
  EXPECT_EQ(nozzle()->Up(true, true), 0);
  EXPECT_FALSE(nozzle()->IsDown());
  EXPECT_TRUE(nozzle()->IsCylinderReady());
  // Lowering and raising report success without a single call to the card, and the cylinder always
  // counts as up and ready.
  EXPECT_EQ(sim().take_calls(), std::vector<std::string>{});
  EXPECT_EQ(head->PrepareXYMove(std::chrono::seconds(5)), 0);
}

TEST_F(tx20_test, unclamping_all_waits_for_every_clamp_within_its_time_out) {
  const auto head = start_head();
  put_clamp(1, 1);
  EXPECT_EQ(head->UnclampAll(std::chrono::seconds(5)), 0);
  EXPECT_EQ(output(conf_nozzle1_clamp_o()), 0);
  // No time allowed means failure before the clamps are looked at, the same rule as in
  // PrepareXYMove.
  EXPECT_EQ(head->UnclampAll(CZuHead::duration::zero()), -1) << "even with every clamp released";
  // The output is already off, but the sensor never reports released, so the wait uses up its 20
  // ms. Together with the zero time-out above that makes the two records counted below.
  put_clamp(0, 0);
  EXPECT_EQ(head->UnclampAll(std::chrono::milliseconds(20)), -1);
  EXPECT_EQ(log_count("Failed to Wait, Not all nozzle are in right position."), 2u);
  zu_nozzles_set({});
  EXPECT_EQ(head->UnclampAll(std::chrono::seconds(5)), 0);
  EXPECT_TRUE(head->nozzle_ready());
}

TEST_F(tx20_test, lowering_a_nozzle_is_z_to_norm_z_whatever_the_index) {
  const auto head = start_head();
  // The head has a single nozzle, yet index 3 is accepted, because only z moves: to norm_z, 7 mm
  // or 7000 pulses.
  EXPECT_EQ(head->NozzleDown(3), 0);
  EXPECT_EQ(position(2), 7000);
  nozzle_index_list failures;
  sim().record_calls(true);
  // The pick does check its index, and it does so before the clamp, the valves or z are touched.
  EXPECT_EQ(raised_by([&] { head->PickFromSlot(5, {3}, failures); }), "1 There is no nozzle with index 3; the head has 1.");
  EXPECT_EQ(steps_of(sim().take_calls()), std::vector<std::string>{});
}

// ---- pick and place ----

const std::vector<std::string> a1 = {"engage", "z to 5000", "suck", "release", "z to 10000"};
// The a lists are the steps of tx10 and the b lists those of the other models. 5000 is the height
// of 5 mm that the tests pass, and 10000 is safe_z. tx10 clamps at the cells (a1, a3), the others
// at the sockets (b2, b4).
const std::vector<std::string> a2 = {"z to 5000", "suck", "z to 10000", "release"};
const std::vector<std::string> a3 = {"engage", "z to 5000", "shut", "release", "z to 10000"};
const std::vector<std::string> a4 = {"z to 5000", "puff", "shut", "release", "z to 10000"};
const std::vector<std::string> b1 = {"z to 5000", "suck", "z to 10000"};
const std::vector<std::string> b2 = {"engage", "z to 5000", "suck", "z to 10000", "release"};
const std::vector<std::string> b3 = {"z to 5000", "puff", "shut", "z to 10000"};
const std::vector<std::string> b4 = {"engage", "z to 5000", "puff", "shut", "release", "z to 10000"};
// This differs from b4 only at the end: the clamp stays engaged until z is back at safe_z, where
// b4 releases it before rising.
const std::vector<std::string> b4s = {"engage", "z to 5000", "puff", "shut", "z to 10000", "release"};

using entry = void (CZuHead::*)(double, const nozzle_index_list&, nozzle_index_list&);

TEST_F(tx20_test, each_model_picks_and_places_by_its_procedure_and_the_sockets_by_the_safe_mode) {
  start_head();
  const struct {
    CZuHead_vardex::model_source model;
    const char* safe_pp;
    // The entry points belong to the base class, and the call through the pointer still reaches
    // the procedure of the vardex head.
    entry call;
    const std::vector<std::string>& steps;
  } cases[] = {
      {tx10, "", &CZuHead::PickFromSlot, a1},         {tx10, "", &CZuHead::PickFromSocket, a2},
      {tx10, "", &CZuHead::PlaceToSlot, a3},          {tx10, "", &CZuHead::PlaceToSocket, a4},
      {tx10, "S1", &CZuHead::PlaceToSocket, a4},      {machine_code, "", &CZuHead::PickFromSlot, b1},
      {tx20m, "", &CZuHead::PickFromSocket, b2},      {tx20m, "S1", &CZuHead::PickFromSocket, b2},
      {tx10p, "", &CZuHead::PlaceToSlot, b3},         {machine_code, "S1", &CZuHead::PlaceToSlot, b3},
      {machine_code, "", &CZuHead::PlaceToSocket, b4}, {machine_code, "S2", &CZuHead::PlaceToSocket, b4},
      {machine_code, "S1 S2", &CZuHead::PlaceToSocket, b4s}, {tx10p, "S2 S1", &CZuHead::PlaceToSocket, b4s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("model {} safe \"{}\" case {}", c.model(), c.safe_pp, &c - cases));
    // The labels must be in force before the procedure runs. Only b4 changes with them, and only
    // if S1 is among them: with "S2" the plain b4 is expected, and tx10 keeps a4 even with "S1".
    use_safe_pp(c.safe_pp);
    const auto head = make_vardex_head(c.model);
    sim().record_calls(true);
    // The list starts with an entry, so finding it empty afterwards shows that the procedure
    // clears it.
    nozzle_index_list failures{0};
    EXPECT_EQ(raised_by([&] { ((*head).*c.call)(5, {0}, failures); }), "accepted");
    EXPECT_EQ(steps_of(sim().take_calls()), c.steps);
    EXPECT_TRUE(failures.empty());
  }
}

TEST_F(tx20_test, the_safe_mode_labels_are_split_at_single_blanks) {
  const auto head = start_head();
  // A second blank makes an empty label between the two, seen as "S1, , S2" in the record, and
  // does no harm to the search. Upper and lower case count as different, so "s1" doesn't match S1.
  const struct {
    const char* safe_pp;
    const char* record;
    bool safe;
  } cases[] = {
      {"", "looking for S1 in \n", false},
      {"S1 S2", "looking for S1 in S1, S2\n", true},
      {"S1  S2", "looking for S1 in S1, , S2\n", true},
      {"s1", "looking for S1 in s1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.safe_pp);
    use_safe_pp(c.safe_pp);
    // The log grows over all the rows, so the earlier count is taken first and compared after the
    // pick.
    const std::size_t safe = log_count("safe mode pick for S1.");
    nozzle_index_list failures;
    head->PickFromSocket(5, {0}, failures);
    EXPECT_EQ(log_count(c.record), 1u);
    EXPECT_EQ(log_count("safe mode pick for S1."), safe + (c.safe ? 1 : 0));
  }
}

TEST_F(tx20_test, a_part_not_held_is_reported_and_its_nozzle_shut) {
  const auto head = start_head(machine_code, "0");
  nozzle_index_list failures;
  // A missing vacuum isn't raised: the pick returns normally and the caller learns of it only from
  // the failures list. Both valves of the nozzle are left closed.
  EXPECT_EQ(raised_by([&] { head->PickFromSlot(5, {0}, failures); }), "accepted");
  EXPECT_EQ(failures, nozzle_index_list{0});
  EXPECT_EQ(log_count("Abnormal air pressure sensor status at nozzle 1 "), 1u);
  EXPECT_EQ(output(conf_nozzle1_suck_o()), 0);
  EXPECT_EQ(output(conf_nozzle1_puff_o()), 0);
  // The clamp at the cells with no nozzle listed: z still goes down and up.
  const auto tx10_head = make_vardex_head(tx10);
  sim().record_calls(true);
  // An old entry is put in to show that the list is cleared even when there is no nozzle to work
  // on.
  failures = {0};
  tx10_head->PickFromSlot(5, {}, failures);
  EXPECT_EQ(steps_of(sim().take_calls()), (std::vector<std::string>{"z to 5000", "z to 10000"}));
  EXPECT_TRUE(failures.empty());
}

// A clamp that does not engage reads released while it should hold: the pick finishes, its vacuum
// check included, and then fails naming the nozzle.
TEST_F(tx20_test, a_clamp_released_while_engaged_fails_the_socket_pick_after_the_vacuum_check) {
  const auto head = start_head(machine_code, "0");
  // Output writes fail from here on, so the clamp's output stays off while the sensor still reads
  // 1, which is the released state. The failed writes themselves don't end the pick.
  sim().fail_entry(comizoa_entry::cmmDoPutOne, 9);
  nozzle_index_list failures;
  EXPECT_EQ(raised_by([&] { head->PickFromSocket(5, {0}, failures); }), "1 Abnormal sensor error at nozzle 1 ");
  EXPECT_EQ(failures, nozzle_index_list{0});
  const std::string text = log->text();
  const auto warning = text.find("Abnormal air pressure sensor status at nozzle 1 ");
  ASSERT_NE(warning, std::string::npos);
  EXPECT_LT(warning, text.find("Abnormal sensor error at nozzle 1 "));
  // z is already back at safe_z when the failure is raised, so the head isn't left down at the
  // socket.
  EXPECT_EQ(position(2), 10000);
}

// ---- height probing ----

TEST_F(tx20_test, the_probe_engages_the_clamp_where_the_model_holds_parts_with_it) {
  // The two models are opposites: tx20m engages the clamp at a socket and not at a cell, tx10 at a
  // cell and not at a socket.
  const struct {
    CZuHead_vardex::model_source model;
    bool at_socket;
    bool engages;
  } cases[] = {{tx20m, true, true}, {tx20m, false, false}, {tx10, true, false}, {tx10, false, true}};
  start_head();
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("model {} at socket {}", c.model(), c.at_socket));
    const auto head = make_vardex_head(c.model);
    sim().record_calls(true);
    double found = -1;
    // The cast gives both branches of the conditional one common type, since a socket pointer and
    // a cell pointer don't convert to each other.
    const std::shared_ptr<zu_point_t> target = c.at_socket ? std::static_pointer_cast<zu_point_t>(socket) : cell;
    EXPECT_EQ(head->probe_height(target, 40, &found, 0), 0);
    const auto steps = steps_of(sim().take_calls());
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "engage"), c.engages ? 1 : 0);
    // The simulated vacuum holds from the start, so the descent ends where it began, at 10 mm.
    // Whether or not it was engaged, the clamp must be off and z at 0 afterwards.
    EXPECT_EQ(found, 10) << "the contact at once, at safe_z";
    EXPECT_EQ(position(2), 0);
    EXPECT_EQ(output(conf_nozzle1_clamp_o()), 0);
  }
}

// The vacuum never holds here, and the limit of 5 mm is already passed at the start of the descent
// at 10 mm, so the probe must stop at its limit. Both models stop z and blow the part off first;
// then tx10 releases the clamp before rising, while tx20m rises before releasing.
TEST_F(tx20_test, a_probe_at_the_limit_stops_by_the_models_sequence_before_it_fails) {
  const struct {
    CZuHead_vardex::model_source model;
    std::shared_ptr<zu_point_t> target;
    std::vector<std::string> steps;
  } cases[] = {
      {tx10, cell,
       {"suck", "puff", "shut", "z to 10000", "suck", "engage", "descend", "stop", "puff", "shut", "release", "z to 0"}},
      {tx20m, socket,
       {"suck", "puff", "shut", "z to 10000", "suck", "engage", "descend", "stop", "puff", "shut", "z to 0", "release"}},
  };
  start_head(machine_code, "0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model());
    const auto head = make_vardex_head(c.model);
    sim().record_calls(true);
    double found = -1;
    EXPECT_EQ(raised_by([&] { head->probe_height(c.target, 5, &found, 0); }),
              "1 Failed to probe height, z over limit.");
    EXPECT_EQ(steps_of(sim().take_calls()), c.steps);
    // A failed probe leaves the caller's value untouched.
    EXPECT_EQ(found, -1);
  }
}

TEST_F(tx20_test, a_probe_refused_by_an_engaged_clamp_moves_nothing) {
  const auto head = start_head();
  nozzle()->Clamp(true);
  // Recording starts only after the clamp is engaged, so that step doesn't show up in the list.
  // This refusal comes back as -1 and is not raised.
  sim().record_calls(true);
  double found = -1;
  EXPECT_EQ(head->probe_height(cell, 40, &found, 0), -1);
  EXPECT_EQ(steps_of(sim().take_calls()), std::vector<std::string>{});
}

TEST_F(tx20_test, a_position_read_failing_during_the_descent_stops_z) {
  const auto head = start_head(machine_code, "0");
  sim().record_calls(true);
  // The position read starts failing only once the descent has been started, so the preparations
  // still succeed and the failure falls while z is moving.
  sim().fail_entry_after(comizoa_entry::cmmSxVMoveStart, comizoa_entry::cmmStGetPosition, 7);
  double found = -1;
  EXPECT_EQ(raised_by([&] { head->probe_height(socket, 40, &found, 0); }), "3 simulated failure of cmmStGetPosition [7];");
  const auto steps = steps_of(sim().take_calls());
  const auto descent = std::find(steps.begin(), steps.end(), "descend");
  ASSERT_NE(descent, steps.end());
  // The search starts at the descent, so a stop made earlier wouldn't count. An axis left running
  // after the exception would go on down.
  EXPECT_NE(std::find(descent, steps.end(), "stop"), steps.end());
}

TEST_F(tx20_test, a_clamp_that_never_reports_released_ends_the_probe_after_5_s) {
  const auto head = start_head();
  // The sensor drops to 0 when the descent starts, so the clamp reads released for the check
  // before the probe but never again after it.
  sim().set_input_after(comizoa_entry::cmmSxVMoveStart, conf_nozzle1_clamp_sensor_i(), 0);
  double found = -1;
  EXPECT_EQ(raised_by([&] { head->probe_height(socket, 40, &found, 0); }),
            "1 The clamp of nozzle 1 did not report released after probing the height.");
  // z has already risen to 0 when the failure is raised, so a clamp that sticks doesn't leave the
  // head down.
  EXPECT_EQ(position(2), 0);
  EXPECT_EQ(raised_by([&] { head->ZTo(1); }), "accepted") << "the head mutex is free";
}

}  // namespace
