// The actions of the head, pick and place, nozzles, tower light, safety inputs, vision, machine
// control and machine connection, over HTTP on the simulated machine: what each moves or switches,
// what it answers and what it refuses before anything is done.
#include "actions_fixture.h"
#include "message_recorder.h"
#include "sqlite_file.h"

#include "base/json_utils.h"
#include "base/paths.h"
#include "base/signals.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "motion/zu_head.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw_timer.h"
#include "store/config.h"
#include "store/settings_db.h"
#include "vision/zu_vision.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

// Besides the HTTP answer, the tests check what the machine itself shows. These helpers read it
// directly from the head, the motion card and the nozzles, so a right answer without the right
// movement still fails.
class actions_test : public api_actions_test {
protected:
  static zu_point_t camera() { return zu_head_point(); }
  // Snapshot of the eight axis positions as the motion card reports them. Refusal tests take it
  // before and after a request and compare with exact equality, so the slightest movement of one
  // axis is noticed. An axis whose position isn't written counts as 0.
  static std::vector<double> axes() {
    std::vector<double> positions;
    for (int axis = 0; axis < 8; ++axis) {
      double at = 0;
      api_comizoa._cmmStGetPosition(axis, 0, &at);
      positions.push_back(at);
    }
    return positions;
  }
  // The index is checked by at(), which throws outside the list instead of handing back a bad
  // nozzle.
  static std::shared_ptr<CZuNozzle> nozzle(std::size_t index) { return zu_nozzles().at(index); }
};

// Compares x and y within 0.01 and leaves z out; the z move has its own check.
void expect_camera_at(const zu_point_t& at, double x, double y) {
  EXPECT_NEAR(at.x, x, 0.01);
  EXPECT_NEAR(at.y, y, 0.01);
}

// ---- head -------------------------------------------------------------------------------------------

TEST_F(actions_test, head_xyto_moves_the_camera_to_the_lenient_numbers_and_refuses_before_moving) {
  start_homed();
  // Text without a leading number counts as 0, so x ends at 0 while y still moves to 10.
  EXPECT_EQ(answer("head_xyto", {{"x", "abc"}, {"y", "10"}}), null_answer);
  expect_camera_at(camera(), 0, 10);
  // The number is read from the front of the text: a leading blank is skipped and a trailing unit
  // ignored, giving 12.5 and 20.
  EXPECT_EQ(answer("head_xyto", {{"x", "12.5mm"}, {"y", " 20"}}), null_answer);
  expect_camera_at(camera(), 12.5, 20);
  // The first two rows lack a field, the last two hold values that can be read but aren't finite.
  // 1e400 is too large for a double and becomes infinity, which is why its message says inf rather
  // than repeating the text sent.
  const struct {
    form_fields fields;
    std::string answer;
  } refused[] = {
      {{{"x", "5"}}, refusal("need y.")},
      {{{"y", "5"}}, refusal("need x.")},
      {{{"x", "nan"}, {"y", "10"}}, refusal("x is not a finite number: nan")},
      {{{"x", "1"}, {"y", "1e400"}}, refusal("y is not a finite number: inf")},
  };
  for (const auto& r : refused) {
    // Taken anew for each row, so that a row is compared with the state just before its own
    // request.
    const std::vector<double> before = axes();
    // post() is used here because the status line matters too: a refusal comes with 501, not just
    // with a different body.
    const http_answer got = post("head_xyto", r.fields);
    EXPECT_EQ(got.status_line, "HTTP/1.1 501 Internal error.") << r.answer;
    EXPECT_EQ(got.body, r.answer);
    EXPECT_EQ(axes(), before) << r.answer;
  }
}

TEST_F(actions_test, head_nto_puts_the_nozzle_of_the_index_over_the_point_turned_to_zero) {
  start_homed();
  // The offset is subtracted from the wanted point: for (100, 50) the camera must stop at (100 -
  // 30, 50 - 5) = (70, 45), which puts nozzle 1 over the point.
  nozzle(1)->SetOffset({30, 5, 0});
  nozzle(1)->RotateTo(45);
  nozzle(1)->RotateWait();
  // The nozzle must really stand at 45 first; otherwise the angle of 0 expected after the move
  // would prove nothing.
  ASSERT_NEAR(nozzle(1)->GetAngle(), 45, 0.1);
  EXPECT_EQ(answer("head_nto", {{"n", "1"}, {"y", "50"}, {"x", "100"}}), null_answer);
  expect_camera_at(camera(), 70, 45);
  // Waits for the rotation to end before reading the angle, so the check doesn't depend on whether
  // the action itself waited for it.
  nozzle(1)->RotateWait();
  EXPECT_NEAR(nozzle(1)->GetAngle(), 0, 0.1);
  // Valid indexes are 0 to 3, so 4 and -1 are the nearest wrong ones. 99999999999 doesn't fit an
  // int and is reported as 2147483647, the largest 32-bit value, so it is held at the limit and
  // not wrapped round to an index that might exist.
  const struct {
    form_fields fields;
    std::string answer;
  } refused[] = {
      {{{"x", "1"}, {"y", "1"}}, refusal("need n.")},
      {{{"x", "1"}, {"y", "1"}, {"n", "4"}}, refusal("There is no nozzle with index 4; the head has 4.")},
      {{{"x", "1"}, {"y", "1"}, {"n", "-1"}}, refusal("There is no nozzle with index -1; the head has 4.")},
      {{{"x", "1"}, {"y", "1"}, {"n", "99999999999"}},
       refusal("There is no nozzle with index 2147483647; the head has 4.")},
  };
  for (const auto& r : refused) {
    const std::vector<double> before = axes();
    EXPECT_EQ(answer("head_nto", r.fields), r.answer);
    EXPECT_EQ(axes(), before) << r.answer;
  }
}

// The dock of the built-in configuration is (0, 0), its maintenance position elsewhere.
TEST_F(actions_test, the_dock_and_maintenance_moves_and_z) {
  start_homed();
  const zu_point_t maintenance = *zu_head()->GetMaintenancePosition();
  // If the maintenance position lay at the dock, the moves below couldn't be told apart, so the
  // test stops here in that case.
  ASSERT_GT(maintenance.x + maintenance.y, 1.0);
  EXPECT_EQ(answer("head_maintenance"), null_answer);
  expect_camera_at(camera(), maintenance.x, maintenance.y);
  // home_dock and head_dock end at the same place but answer differently: true here, null for
  // head_dock.
  EXPECT_EQ(answer("home_dock"), true_answer);
  expect_camera_at(camera(), 0, 0);
  // Leaves the dock again, so that head_dock has a distance to travel and can't pass by standing
  // still.
  EXPECT_EQ(answer("head_xyto", {{"x", "50"}, {"y", "60"}}), null_answer);
  EXPECT_EQ(answer("head_dock"), null_answer);
  expect_camera_at(camera(), 0, 0);
  EXPECT_EQ(answer("head_zto", {{"z", "5"}}), null_answer);
  EXPECT_NEAR(camera().z, 5, 0.01);
  EXPECT_EQ(answer("head_zto"), refusal("need z."));
}

TEST_F(actions_test, head_probe_answers_at_once_and_the_wiring_homes_once_with_the_vision_muted) {
  sim_machine& sim = start();
  // Selects a scenario before the homing, so that its absence at the end shows the muting.
  zu_vision()->UseScenario(CZuVision::input_cell);
  EXPECT_EQ(answer("head_probe"), null_answer);
  // The answer comes before the homing is done, so the test polls the log for its end. The checks
  // below rely on this wait: the safe state and the scenario are read once the homing has
  // finished.
  ASSERT_TRUE(eventually([&] { return sim.log_count("Exited from:zubal_probe_home") == 1; }));
  // One entry and no complaint about a running homing show that the single request didn't set off
  // a second one.
  EXPECT_EQ(sim.log_count("Entered into:zubal_probe_home"), 1u);
  EXPECT_EQ(sim.log_count("a homing runs already"), 0u);
  EXPECT_TRUE(is_machine_safe());
  // Requires just that input_cell is no longer current, without fixing which state follows.
  EXPECT_NE(zu_vision()->CurrentScenario(), std::optional(CZuVision::input_cell));
}

TEST_F(actions_test, home_probe_homes_on_the_server_thread_and_clears_the_run_time_only_when_it_succeeds) {
  sim_machine& sim = start();
  // A run time other than zero is planted first, so that clearing it can be told from a value that
  // was zero all along.
  auto_probe_run_time.store(std::chrono::seconds(5));
  // Makes the start of the homing fail on the simulated card. The action then answers with code 3
  // and the planted 5 s must survive.
  sim.card().fail_entry(comizoa_entry::cmmHomeMoveAllStart, 6);
  EXPECT_EQ(string_to_json(answer("home_probe"))["code"].asInt(), 3);
  EXPECT_EQ(auto_probe_run_time.load(), std::chrono::seconds(5));
  // Passing 0 lifts the failure, so the same request now succeeds and resets the run time.
  sim.card().fail_entry(comizoa_entry::cmmHomeMoveAllStart, 0);
  EXPECT_EQ(answer("home_probe"), true_answer);
  EXPECT_EQ(auto_probe_run_time.load(), std::chrono::nanoseconds::zero());
}

// ---- pick and place ---------------------------------------------------------------------------------

// With the simulated vacuum never holding, a pick reports every listed nozzle, in list order.
TEST_F(actions_test, a_pick_answers_the_nozzles_without_vacuum_and_nozzle_0_without_a_list) {
  start_homed(configured({{"fake_nozzle_issucked_max", "0"}}));
  EXPECT_EQ(answer("head_pick_from_slot", {{"z", "3"}}), R"({"ack":0,"payload":[0]})");
  EXPECT_EQ(answer("head_pick_from_slot", {{"nozzles", "[1,0]"}, {"z", "3"}}), R"({"ack":0,"payload":[1,0]})");
  // An object works like a list: its member values are the indexes and its names are ignored. 3.9
  // is cut to 3, hence the payload [2,3].
  EXPECT_EQ(answer("head_pick_from_socket", {{"z", "3"}, {"nozzles", "{\"a\": 2, \"b\": 3.9}"}}),
            R"({"ack":0,"payload":[2,3]})");
  EXPECT_EQ(answer("head_pick_from_slot", {{"z", "3"}, {"nozzles", "5"}}), null_answer) << "no elements: no nozzle";
  // Placing has no vacuum report, so it answers null even with the vacuum setting that makes a
  // pick list its nozzles.
  EXPECT_EQ(answer("head_place_to_slot", {{"z", "12"}, {"nozzles", "[0,1]"}}), null_answer);
  EXPECT_EQ(answer("head_place_to_socket", {{"z", "12"}, {"nozzles", "[0,1]"}}), null_answer);
}

TEST_F(actions_test, a_pick_in_automatic_pick_place_mode_answers_null) {
  // The vacuum setting is the same as in the test before, where a pick of these nozzles would be
  // reported. The null answer therefore comes from the automatic mode.
  start_homed(configured({{"fake_nozzle_issucked_max", "0"}, {"automatic_pick_place_mode", "1"}}));
  EXPECT_EQ(answer("head_pick_from_slot", {{"z", "3"}, {"nozzles", "[0,1]"}}), null_answer);
}

TEST_F(actions_test, pick_and_place_refuse_before_anything_moves) {
  start_homed();
  // The door input stays off for all rows. Placing to the socket with good fields is refused for
  // the door, while the other rows still get their field errors.
  comizoa_sim::set_input(conf_door_sensor_i(), 0);
  // The second row has two faults, a missing z and a nozzle list that isn't JSON; the answer names
  // z, so z is checked before the list is parsed. In the last row a quoted "0" isn't taken as a
  // number.
  const action_exchange refused[] = {
      {"head_place_to_socket", {{"z", "3"}}, refusal("Security door is not ready.")},
      {"head_pick_from_slot", {{"nozzles", "x"}}, refusal("need z.")},
      {"head_place_to_slot", {{"z", "3"}, {"nozzles", "[9]"}},
       refusal("There is no nozzle with index 9; the head has 4.")},
      {"head_pick_from_socket", {{"z", "3"}, {"nozzles", "[\"0\"]"}},
       standard_error("Value is not convertible to Int.")},
  };
  for (const auto& r : refused) {
    const std::vector<double> before = axes();
    EXPECT_EQ(answer(r.action, r.fields), r.answer) << r.action;
    EXPECT_EQ(axes(), before) << r.action;
  }
  const Json::Value bad_json = string_to_json(answer("head_place_to_slot", {{"z", "3"}, {"nozzles", "x"}}));
  EXPECT_EQ(bad_json["error"].asString(), "error");
  // The rest of the message is the parser's own text, so the check covers just the beginning:
  // rfind with position 0 finds the prefix at the start or not at all.
  EXPECT_EQ(bad_json["info"].asString().rfind("bad json: x [ ", 0), 0u) << json_to_string(bad_json);
}

// ---- nozzles, tower light and safety inputs ---------------------------------------------------------

TEST_F(actions_test, the_nozzle_valves_of_the_index_and_its_refusals) {
  start();
  // Without a nozzle field the action works on nozzle 0.
  EXPECT_EQ(answer("nozzle_suck"), true_answer);
  EXPECT_TRUE(nozzle(0)->IsSucking());
  EXPECT_FALSE(nozzle(0)->IsPuffing());
  // Suction and puffing exclude each other: switching to puffing on the same nozzle also ends the
  // suction started above.
  EXPECT_EQ(answer("nozzle_puff", {{"nozzle", "0"}}), true_answer);
  EXPECT_FALSE(nozzle(0)->IsSucking());
  EXPECT_TRUE(nozzle(0)->IsPuffing());
  EXPECT_EQ(answer("nozzle_suck", {{"nozzle", "3x"}}), true_answer);
  EXPECT_TRUE(nozzle(3)->IsSucking());
  // Shutting closes both valves, not just the one that was open.
  EXPECT_EQ(answer("nozzle_shut", {{"nozzle", "3"}}), true_answer);
  EXPECT_FALSE(nozzle(3)->IsSucking());
  EXPECT_FALSE(nozzle(3)->IsPuffing());
  // An empty field isn't the same as a missing one: it reaches the number conversion and fails
  // there, whereas a missing field means nozzle 0. 3000000000 is above the int limit of
  // 2147483647. 4 and -1 convert well but name no nozzle.
  const struct {
    const char* nozzle;
    std::string answer;
  } refused[] = {
      {"abc", standard_error("invalid stoi argument")},
      {"", standard_error("invalid stoi argument")},
      {"3000000000", standard_error("stoi argument out of range")},
      {"4", refusal("n/a")},
      {"-1", refusal("n/a")},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(answer("nozzle_suck", {{"nozzle", r.nozzle}}), r.answer) << r.nozzle;
    // Nozzles 1 and 2 haven't been used in this test, so suction on either would mean that a
    // refused request had switched a valve.
    EXPECT_FALSE(nozzle(1)->IsSucking() || nozzle(2)->IsSucking()) << r.nozzle;
  }
}

TEST_F(actions_test, alarm_with_lights_what_reads_true_or_1_and_the_buzzer_stops_after_machine_buzz) {
  start(configured({{"alarm_length_short", "1"}}, {{"machine_buzz", "1"}}));
  const auto on = [](long channel) { return comizoa_read_output(static_cast<std::int32_t>(channel)) != 0; };
  // "TRUE" and "1" switch on, so case doesn't matter; "0" and "yes" count as off.
  EXPECT_EQ(answer("alarm_with", {{"red", "TRUE"}, {"yellow", "0"}, {"green", "yes"}, {"buzz", "1"}}), true_answer);
  EXPECT_TRUE(on(conf_alarm_red_o()));
  EXPECT_FALSE(on(conf_alarm_yellow_o()));
  EXPECT_FALSE(on(conf_alarm_green_o()));
  EXPECT_TRUE(on(conf_alarm_buzz_o()));
  // The buzzer goes off without a further request, so its output is polled for up to 5 s. The red
  // light must outlast it.
  EXPECT_TRUE(eventually([&] { return !on(conf_alarm_buzz_o()); }, std::chrono::seconds(5)));
  EXPECT_TRUE(on(conf_alarm_red_o()));
  EXPECT_EQ(answer("alarm_with", {{"yellow", "True"}, {"green", " true"}}), true_answer);
  EXPECT_TRUE(on(conf_alarm_yellow_o()));
  EXPECT_FALSE(on(conf_alarm_green_o())) << "blanks are not trimmed";
  // A field left out counts as off, so a request without fields clears the whole tower, including
  // the yellow light just lit.
  EXPECT_EQ(answer("alarm_with"), true_answer);
  for (const long channel : {conf_alarm_red_o(), conf_alarm_yellow_o(), conf_alarm_green_o(), conf_alarm_buzz_o()})
    EXPECT_FALSE(on(channel)) << channel;
}

TEST_F(actions_test, the_safety_inputs_read_false_only_when_their_check_is_asked_for_and_the_input_is_off) {
  const struct {
    const char* ensure;
    int input;
    const char* answer;
  } cases[] = {
      {"true", 1, true_answer},
      {"true", 0, R"({"ack":0,"payload":false})"},
      {"false", 0, true_answer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("ensure {} input {}", c.ensure, c.input));
    // Each case starts the machine with its own configuration, because the two ensure settings
    // come from there. The inputs are set afterwards, on the machine that will be asked.
    start(configured({{"machine_air_ensure", c.ensure}, {"machine_door_ensure", c.ensure}}));
    comizoa_sim::set_input(conf_air_sensor_i(), c.input);
    comizoa_sim::set_input(conf_door_sensor_i(), c.input);
    EXPECT_EQ(answer("air_is_ready"), c.answer);
    EXPECT_EQ(answer("door_is_secured"), c.answer);
  }
}

// ---- vision -----------------------------------------------------------------------------------------

TEST_F(actions_test, vision_calc_answers_the_services_result_under_the_module_and_id) {
  sim_machine& sim = start();
  // These values have exact binary forms, so the doubles can be compared with EXPECT_EQ after
  // their trip through JSON.
  sim.vision_service().script_result(true, 1.25, -0.5, 2.5, 0.75);
  const Json::Value payload =
      string_to_json(answer("vision_calc", {{"id", "42"}, {"module", "input_cell"}}))["payload"];
  EXPECT_EQ(payload["module"].asString(), "input_cell");
  // The id is sent as text in the form but comes back as a number.
  EXPECT_EQ(payload["id"].asInt64(), 42);
  EXPECT_EQ(payload["x"].asDouble(), 1.25);
  EXPECT_EQ(payload["y"].asDouble(), -0.5);
  EXPECT_EQ(payload["a"].asDouble(), 2.5);
  EXPECT_EQ(payload["q"].asDouble(), 0.75);
  EXPECT_TRUE(payload["r"].asBool());
  EXPECT_EQ(zu_vision()->CurrentScenario(), std::optional(CZuVision::input_cell)) << "the switch stays";
  EXPECT_EQ(sim.vision_service().jobs().size(), 1u);
}

// Without fields the calculation runs in the scenario none, which has no camera to take a picture.
TEST_F(actions_test, vision_calc_without_fields_calculates_in_the_scenario_none_and_a_late_answer_is_a_vision_error) {
  sim_machine& sim = start();
  EXPECT_EQ(answer("vision_calc"), R"({"code":7,"error":{"info":"vj==0"}})");
  // Scenario names are case-sensitive: "Input_cell" isn't input_cell and ends in the same error as
  // a request without a module.
  EXPECT_EQ(answer("vision_calc", {{"module", "Input_cell"}}), R"({"code":7,"error":{"info":"vj==0"}})");
  // Both requests failed before a job was sent to the vision service.
  EXPECT_EQ(sim.vision_service().jobs().size(), 0u);
  // Later than the remote client waits for; the server thread is held until the job has failed.
  sim.vision_service().answer("delay_ms=7000&body=%7B%7D");
  // A separate client with a 30 s limit is used, because the answer comes after the scripted delay
  // of 7 s has outlasted the job.
  http_connection_client client(sim.api_port());
  client.send(http_post_form("/api/v3/json/action/vision_calc", {{"module", "socket_cell"}, {"id", "7"}}));
  const http_answer late = client.receive(std::chrono::seconds(30));
  EXPECT_EQ(late.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(string_to_json(late.body)["code"].asInt(), 7) << late.body;
}

TEST_F(actions_test, the_scenario_switches_in_the_background_and_its_scale_is_stored) {
  start();
  message_recorder shown;
  EXPECT_EQ(answer("vision_use_scenario", {{"scenario", "input_cell"}}), true_answer);
  // The action answers before the switch is done. Without this wait the ratio below could meet the
  // previous scenario.
  ASSERT_TRUE(eventually([] { return zu_vision()->CurrentScenario() == std::optional(CZuVision::input_cell); }));
  EXPECT_EQ(answer("vision_use_ratio", {{"x", "0.0314"}, {"y", "0.0206"}}), true_answer);
  // Settings may still be waiting to be written, so they are flushed before the database file is
  // read directly.
  settings_db_flush();
  // The scale is stored under the scenario's name, rounded to three decimals: 0.0314 becomes 0.031
  // and 0.0206 becomes 0.021.
  EXPECT_EQ(sqlite_scalar(path_work() / db_settings_file_name(),
                          "SELECT value FROM settings WHERE name = 'input_cell.scale';"),
            "0.031 0.021");
  EXPECT_EQ(answer("vision_train"), true_answer);
  EXPECT_EQ(answer("vision_use_ratio", {{"x", "0.5"}}), refusal("need y."));
  // Unlike head_xyto, which takes "abc" as 0, this action reports a failed conversion.
  EXPECT_EQ(answer("vision_use_ratio", {{"x", "abc"}, {"y", "1"}}), standard_error("invalid stod argument"));

  // From here no scenario is selected, so the ratio and the training that were accepted above are
  // now refused.
  EXPECT_EQ(answer("vision_mute"), null_answer);
  EXPECT_EQ(answer("vision_use_ratio", {{"x", "0.5"}, {"y", "0.5"}}),
            refusal("UseRatio: no vision target is selected."));
  const http_answer untrained = post("vision_train");
  EXPECT_EQ(untrained.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(untrained.body, R"({"code":7,"error":{"info":"oops, no camera registered."}})");
  // The failed training is also shown as a message, and it is the sole one since the recorder was
  // created; the refused ratios before it showed nothing.
  EXPECT_THAT(shown.messages(), ElementsAre("vision error | oops, no camera registered."));

  // The answer is true although the scenario ends at none, so the answer doesn't tell whether the
  // name was accepted.
  EXPECT_EQ(answer("vision_use_scenario", {{"scenario", "Footprint"}}), true_answer);
  ASSERT_TRUE(eventually([] { return zu_vision()->CurrentScenario() == std::optional(CZuVision::none); }));
  EXPECT_EQ(answer("vision_use_scenario"), refusal("need scenario."));
}

TEST_F(actions_test, vision_use_size_converts_height_before_width) {
  start();
  EXPECT_EQ(answer("vision_use_size", {{"width", "640"}, {"height", "abc"}}), standard_error("invalid stol argument"));
  // Both fields are bad in different ways, which reveals the order: "abc" would give an invalid
  // argument, but the answer is the range error of the height. 3000000000 is out of range for stol
  // where long has 32 bits, as on Windows.
  EXPECT_EQ(answer("vision_use_size", {{"width", "abc"}, {"height", "3000000000"}}),
            standard_error("stol argument out of range"));
  EXPECT_EQ(answer("vision_use_size", {{"height", "480"}}), refusal("need width."));
  EXPECT_EQ(answer("vision_use_size", {{"width", "640"}, {"height", "480"}}), true_answer);
}

// ---- machine control --------------------------------------------------------------------------------

TEST_F(actions_test, switch_view_selects_one_of_the_seven_views) {
  start();
  std::vector<int> selected;
  // The scoped connection ends with the test, and before the vector it writes to is destroyed,
  // since it is declared after it.
  const boost::signals2::scoped_connection listening =
      sig_view_select.connect([&](int view) { selected.push_back(view); });
  // Views run from 0 to 6. Reading stops at the first character that isn't a digit, so "6abc"
  // selects 6.
  const struct {
    form_fields fields;
    std::string answer;
  } cases[] = {
      {{{"view", "3"}}, true_answer},
      {{{"view", "0"}}, true_answer},
      {{{"view", "6abc"}}, true_answer},
      {{{"view", "7"}}, refusal("n/a")},
      {{{"view", "-1"}}, refusal("n/a")},
      {{{"view", "abc"}}, standard_error("invalid stoi argument")},
      {{{"view", ""}}, standard_error("invalid stoi argument")},
      {{}, refusal("need view.")},
  };
  for (const auto& c : cases) EXPECT_EQ(answer("switch_view", c.fields), c.answer) << c.answer;
  // Just the three accepted requests reached the signal, in the order sent; a refused one must not
  // emit.
  EXPECT_THAT(selected, ElementsAre(3, 0, 6));
}

TEST_F(actions_test, thread_sleep_takes_a_count_of_ms_or_s_and_refuses_more_than_ten_minutes) {
  start();
  // There are three outcomes. Text that isn't a whole count followed by lower-case ms or s answers
  // false; a leading blank, a sign or a fraction is enough for that. Up to 600 s is accepted, with
  // or without a blank before the unit. Above that it is refused with the text as sent: 600001 ms
  // is one millisecond over.
  const struct {
    const char* duration;
    std::string answer;
  } cases[] = {
      {"2 sec", R"({"ack":0,"payload":false})"},  {"1.5 s", R"({"ack":0,"payload":false})"},
      {"ms", R"({"ack":0,"payload":false})"},     {"-1 s", R"({"ack":0,"payload":false})"},
      {"10 MS", R"({"ack":0,"payload":false})"},  {"", R"({"ack":0,"payload":false})"},
      {" 5 s", R"({"ack":0,"payload":false})"},   {"500 ms", true_answer},
      {"500ms", true_answer},                     {"600 s", true_answer},
      {"601 s", refusal("thread_sleep waits at most 600 s: 601 s")},
      {"600001 ms", refusal("thread_sleep waits at most 600 s: 600001 ms")},
      {"99999999999 s", refusal("thread_sleep waits at most 600 s: 99999999999 s")},
  };
  const auto begun = std::chrono::steady_clock::now();
  for (const auto& c : cases) EXPECT_EQ(answer("thread_sleep", {{"duration", c.duration}}), c.answer) << c.duration;
  // The accepted durations add up to 601 s (500 ms + 500 ms + 600 s), so staying under 60 s shows
  // that no real time was slept.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60))
      << "the simulated card waits for nothing";
  EXPECT_EQ(answer("thread_sleep"), refusal("need duration."));
}

TEST_F(actions_test, machine_reload_rebuilds_the_machine_and_answers_label_and_model) {
  sim_machine& sim = start();
  int refreshed = 0;
  const boost::signals2::scoped_connection listening = sig_view_refresh.connect([&] { ++refreshed; });
  // Starting the machine may log reloads of its own, so the count is taken beforehand and compared
  // by difference.
  const std::size_t reloads = sim.log_count("Entered into:vardex_reload");
  const std::string model = option_machine_io_model_value();
  EXPECT_EQ(answer("machine_reload"),
            fmt::format(R"({{"ack":0,"payload":{{"ack":"pass","model":"{}","name":"S1"}}}})", model));
  EXPECT_EQ(sim.log_count("Entered into:vardex_reload"), reloads + 1);
  EXPECT_EQ(refreshed, 1);
}

// ---- machine connection -----------------------------------------------------------------------------

class machine_connect_test : public actions_test {
protected:
  // Starts with the model tx50x, so that an M8 in a later answer must come from the device
  // server's configuration.
  sim_machine& start_tx50x() {
    sim_machine_setup setup;
    setup.model = "tx50x";
    return start(setup);
  }
  std::size_t reloads() const { return machine->log_count("Entered into:vardex_reload"); }
};

TEST_F(machine_connect_test, the_servers_configuration_becomes_the_label_and_model_and_the_machine_is_rebuilt) {
  sim_machine& sim = start_tx50x();
  // The mode GANG-8 sent by the server becomes the model M8, and the name becomes the label.
  sim.device_server().control("conf?mode=GANG-8&name=ADP-7");
  // Connected before the request, so that it is already listening when the contact messages are
  // sent.
  ws_client listener(sim.api_port());
  const std::size_t before = reloads();
  EXPECT_EQ(answer("machine_connect"), R"({"ack":0,"payload":{"ack":"pass","model":"M8","name":"ADP-7"}})");
  EXPECT_EQ(reloads(), before + 1);
  std::vector<std::string> contacts;
  // Other messages may arrive in between, so whatever has no action member is skipped. When
  // nothing more arrives, the assertion ends the test instead of looping on.
  while (contacts.size() < 2) {
    const auto message = listener.receive();
    ASSERT_TRUE(message) << "contacts so far: " << contacts.size();
    const Json::Value value = string_to_json(message->text);
    if (value.isObject() && value.isMember("action")) contacts.push_back(value["action"].asString());
  }
  EXPECT_THAT(contacts, ElementsAre("contact_begin", "contact_end"));
  EXPECT_EQ(answer("machine_connect"), R"({"ack":0,"payload":{"ack":"pass","model":"M8","name":"ADP-7"}})");
  EXPECT_EQ(reloads(), before + 2) << "a second call fetches and rebuilds again";
}

TEST_F(machine_connect_test, without_a_name_the_label_stays_and_without_a_label_nothing_is_rebuilt) {
  sim_machine& sim = start_tx50x();
  // This configuration has a mode but no name: the model still changes to M8 while the label stays
  // S1.
  const std::string unnamed = R"({"mode": "GANG-8", "sid": "3", "quantity": "10", "adapter:0": "X"})";
  sim.device_server().control("answer?to=conf&body=" + percent_encoded(unnamed));
  EXPECT_EQ(answer("machine_connect"), R"({"ack":0,"payload":{"ack":"pass","model":"M8","name":"S1"}})");

  // Drops the scripted answer above before the server is given an empty name. A missing name keeps
  // the old label, but an empty one is refused.
  sim.device_server().control("reset");
  sim.device_server().control("conf?name=");
  // Counted after the successful connection, which rebuilt the machine, so that both failures
  // below can be held against it.
  const std::size_t before = reloads();
  const http_answer unlabeled = post("machine_connect");
  EXPECT_EQ(unlabeled.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(unlabeled.body, refusal("There isn't adapter label."));
  EXPECT_EQ(reloads(), before);

  sim.device_server().control("answer?to=conf&status=500");
  const Json::Value down = string_to_json(answer("machine_connect"));
  EXPECT_EQ(down["code"].asInt(), 6) << json_to_string(down);
  // The error names the peer; its text must begin with the device server's address, and what
  // follows is left open.
  EXPECT_EQ(down["error"]["peer"].asString().rfind(sim.device_server().uri(), 0), 0u) << json_to_string(down);
  EXPECT_EQ(reloads(), before);
}

}  // namespace
