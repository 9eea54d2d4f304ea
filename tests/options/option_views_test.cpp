// The JSON views of the options on a real settings file: their members and orders, the body
// applied through the text setters, and the closing signal.
#include "options_fixture.h"

#include "base/json_utils.h"
#include "options/option_views.h"
#include "options/options.h"
#include "store/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The options of the all-options view, in the order they are written.
const std::vector<std::string> all_options_order = {
    "machine_speed", "machine_buzz", "automatic_socket_recorrection", "automatic_warn_at_device_disable",
    "vision_scenario_socket_cell_et", "vision_scenario_input_cell_et", "vision_scenario_output_cell_et",
    "vision_scenario_identity_et", "vision_scenario_footprint_et", "vision_scenario_ref_point_et",
    "vision_scenario_bare_nozzle_et", "vision_scenario_ng_corner_et", "vision_scenario_rally_point_et",
    "vision_scenario_cpk_mark_et", "automatic_multipick", "automatic_multipick_in", "automatic_vision",
    "automatic_vision_mode", "automatic_device", "automatic_vision_empty_check", "reelin_ele_wait_time",
    "reelin_air_pull_time", "reelin_air_push_time", "reelout_timing_high", "reelout_timing_wait",
    "reelout_timing_timeout", "motion_pp_place_gap_at_socket", "motion_pp_place_gap_at_slot",
    "motion_pp_place_gap_at_correction", "motion_pp_pick_gap_at_socket", "motion_pp_pick_gap_at_slot",
    "motion_pp_pick_gap_at_correction", "motion_pp_place_wait_at_socket", "motion_pp_place_wait_at_slot",
    "motion_pp_place_wait_at_correction", "motion_pp_pick_wait_at_socket", "motion_pp_pick_wait_at_slot",
    "motion_pp_pick_wait_at_correction", "motion_pp_place_ascend_cfg_z_at_socket",
    "motion_pp_place_ascend_cfg_z_at_slot", "motion_pp_place_ascend_cfg_z_at_correction",
    "motion_pp_pick_ascend_cfg_z_at_socket", "motion_pp_pick_ascend_cfg_z_at_slot",
    "motion_pp_pick_ascend_cfg_z_at_correction", "motion_pp_place_descend_cfg_z_at_socket",
    "motion_pp_place_descend_cfg_z_at_slot", "motion_pp_place_descend_cfg_z_at_correction",
    "motion_pp_pick_descend_cfg_z_at_socket", "motion_pp_pick_descend_cfg_z_at_slot",
    "motion_pp_pick_descend_cfg_z_at_correction", "motion_move_cfg_axis_x", "motion_move_cfg_axis_y",
    "motion_move_cfg_axis_z", "motion_move_cfg_axis_r", "motion_ix_cfg_axis_x", "motion_ix_cfg_axis_y",
    "motion_cfg_axis_r", "motion_auto_height_cfg_axis_z", "motion_pp_place_stable_time_at_socket",
    "motion_pp_place_stable_time_at_slot", "motion_pp_place_stable_time_at_correction",
    "motion_pp_place_puff_time_at_socket", "motion_pp_place_puff_time_at_slot",
    "motion_pp_place_puff_time_at_correction", "motion_pp_pick_stable_time_at_socket",
    "motion_pp_pick_stable_time_at_slot", "motion_pp_pick_stable_time_at_correction", "io_ancillary_tray_rows",
    "io_ancillary_tray_cols", "io_trashtray_rows", "io_trashtray_cols", "io_tray_rows", "io_tray_cols",
    "io_reelin_cell_number", "io_reelout_cell_number", "io_tubein_cell_number", "io_tubeout_cell_number",
    "io_tubein_capacity", "io_tubeout_capacity", "io_reelin_capacity", "io_reelout_capacity",
    "io_use_tubein_capacity", "io_use_tubeout_capacity", "io_use_reelin_capacity", "io_use_reelout_capacity",
    "io_pick_angle", "io_place_angle", "io_place_angle_at_ng", "automatic_device_max_fail_in_row",
    "automatic_global_device_max_fail_in_row", "automatic_stop_at_device_max_fail_in_row",
    "automatic_stop_at_ng_full", "machine_io", "tray_inf_io", "tray_as_trash", "use_ancillary_tray",
    "automatic_warm_up", "automatic_economic", "laser_marker_clearance", "automatic_device_maximum_wait",
    "io_reelout_cell_clearance", "io_tubeout_cell_clearance", "io_tubein_cell_clearance", "multipick_tolerance_x",
    "multipick_tolerance_y", "multipick_tolerance_z", "multipick_in_tolerance_x", "multipick_in_tolerance_y",
    "multipick_in_tolerance_z", "unattended_tolerance_x", "unattended_tolerance_y", "unattended_tolerance_z",
    "tube_in_cell_wait", "tube_out_cell_wait", "clamp_on_wait", "clamp_off_wait", "auto_fetch_usage_info",
    "auto_skip_failed_socket", "machine_io_label", "machine_io_model", "automatic_clean_cut",
};

// The all-options order without vision_scenario_cpk_mark_et, with the capacities from tube-out to
// reel-in and the two tray choices after automatic_warm_up and automatic_economic.
std::vector<std::string> applied_order() {
  // The apply order is derived from the view order by small moves, so a new option added to the
  // list above joins both orders at the same spot. Each move works on the result of the one
  // before, so the moves can't be freely reordered.
  auto order = all_options_order;
  std::erase(order, "vision_scenario_cpk_mark_et");
  // The name is erased before the anchor is looked up, so the insert position is found in the
  // shortened vector. The anchor must be present and differ from the moved name: with no match,
  // find returns end() and adding 1 steps past the vector.
  auto move_after = [&order](const std::string& name, const std::string& after) {
    std::erase(order, name);
    order.insert(std::find(order.begin(), order.end(), after) + 1, name);
  };
  // The list starts as tubein, tubeout, reelin, reelout. After the four capacity moves it reads
  // tubeout, tubein, reelout, reelin, and the io_use_ group below ends in the same pattern.
  move_after("io_tubein_capacity", "io_tubeout_capacity");
  move_after("io_reelin_capacity", "io_reelout_capacity");
  move_after("io_reelout_capacity", "io_tubein_capacity");
  move_after("io_reelin_capacity", "io_reelout_capacity");
  move_after("io_use_tubein_capacity", "io_use_tubeout_capacity");
  move_after("io_use_reelin_capacity", "io_use_reelout_capacity");
  move_after("io_use_reelout_capacity", "io_use_tubein_capacity");
  move_after("io_use_reelin_capacity", "io_use_reelout_capacity");
  move_after("tray_as_trash", "automatic_economic");
  // This depends on the move just above: tray_as_trash has to stand behind automatic_economic
  // already, or use_ancillary_tray would land in front of automatic_warm_up.
  move_after("use_ancillary_tray", "tray_as_trash");
  return order;
}

// The member pointer selects which position column is read, so one helper serves both the view
// order and the apply order. A place of 0 means the option takes no part in that order. Places
// only need to rise, since gaps between them don't show in the result.
std::vector<std::string> placed_names(int option_descriptor::*place) {
  std::vector<const option_descriptor*> placed;
  for (const auto& option : option_table())
    if (option.*place > 0) placed.push_back(&option);
  std::sort(placed.begin(), placed.end(), [place](auto* a, auto* b) { return a->*place < b->*place; });
  std::vector<std::string> names;
  for (const auto* option : placed) names.push_back(option->name);
  return names;
}

TEST_F(options_test, the_views_carry_their_options_in_their_orders) {
  EXPECT_EQ(placed_names(&option_descriptor::view_place), all_options_order);
  const auto applied = applied_order();
  // Fatal on purpose: the indexed checks below would read beyond the vector if it were shorter.
  // 120 is the 121 names of the view less vision_scenario_cpk_mark_et.
  ASSERT_EQ(applied.size(), 120u);
  EXPECT_EQ(placed_names(&option_descriptor::apply_place), applied);
  // Zero-based spot checks that pin the helper's own result. The first 76 entries end with
  // io_tubeout_cell_number, so the moved capacities begin at index 76, and the last of the io_use_
  // group falls on 83.
  EXPECT_EQ(applied[76], "io_tubeout_capacity");
  EXPECT_EQ(applied[83], "io_use_reelin_capacity");
  EXPECT_EQ(applied[95], "tray_as_trash");
}

TEST_F(options_test, the_all_options_view_holds_every_option_of_the_views_as_text) {
  // A value other than the default shows that the view reads the store, and it accounts for the
  // single signal expected at the end.
  option_io_pick_angle_set("-90");
  const auto object = options_to_json();
  // 121 options plus the two members that are not options, machine_info and
  // correction_site_mounted.
  EXPECT_EQ(object.size(), 123u);
  EXPECT_TRUE(object["machine_info"].isObject());
  EXPECT_EQ(object["machine_info"]["model"], "progent-tx50");
  // This member is a JSON boolean, whereas the options, boolean ones included, are written as
  // strings.
  EXPECT_EQ(object["correction_site_mounted"], false);
  for (const auto& name : all_options_order) {
    // Fatal, because indexing a const JSON object with a missing name yields null, and the checks
    // after it would then report a misleading type or text.
    ASSERT_TRUE(object.isMember(name)) << name;
    EXPECT_TRUE(object[name].isString()) << name;
    EXPECT_EQ(object[name].asString(), option_get_text(row(name.c_str()))) << name;
  }
  // These names are kept out of the view. Ten is also the difference between the table's 131 rows
  // and the 121 with a view place.
  for (const char* absent : {"default_nozzle", "last_ref_nozzle", "ng_corner_ord", "nozzle_z_offsets", "rally_point_ord",
                             "z_limit_rally_point", "z_limit_reelin", "z_limit_reelout", "z_limit_socket", "z_limit_tray"})
    EXPECT_FALSE(object.isMember(absent)) << absent;
  EXPECT_EQ(object["io_pick_angle"], "-90.00");
  EXPECT_EQ(object["motion_cfg_axis_r"], "1.000 1.000 1.000");
  EXPECT_EQ(object["machine_io"], "Tray-to-Tray");
  EXPECT_EQ(signals.size(), 1u);  // the set above only
}

TEST_F(options_test, posting_the_all_options_view_back_restores_the_same_texts) {
  // The label is switched first so that the per-label values set next, and the posted body later,
  // are stored under S2.
  option_machine_io_label_set("S2");
  option_io_place_angle_set("1.23456");
  option_vision_scenario_cpk_mark_et_set("700");
  auto body = options_to_json();
  // The body now disagrees with the stored 700. This option has no apply place, so the posted 500
  // must be ignored, which the check for "700" confirms.
  body["vision_scenario_cpk_mark_et"] = "500";
  // The three setters above have announced themselves already; clearing leaves only the signals of
  // the posting to be counted.
  signals.clear();
  options_from_json(body);
  ASSERT_EQ(signals.size(), 120u);  // 119 options, machine_io silent, then the closing signal
  EXPECT_EQ(signals.front(), std::vector<std::string>{"machine_speed"});
  EXPECT_EQ(signals.back(), (std::vector<std::string>{"automatic_vision", "automatic_device"}));
  EXPECT_EQ(option_vision_scenario_cpk_mark_et_get(), "700");
  // The view wrote 1.23456 as "1.23", and posting that text back replaced the stored number, so a
  // round trip keeps the texts but not the full precision.
  EXPECT_EQ(settings_get_double("io_place_angle&S2", 0.0), 1.23);  // stored again in its text form
  EXPECT_EQ(settings_get_int64("machine_speed&*", -1), 0);          // the label's value for all labels
  auto again = options_to_json();
  // The view still reports the stored 700 here, so the member is levelled with the edited body to
  // let the comparison cover everything else.
  again["vision_scenario_cpk_mark_et"] = "500";
  EXPECT_EQ(again, body);
}

TEST_F(options_test, applying_a_body_follows_the_text_setters) {
  Json::Value body(Json::objectValue);
  // The label stands near the end of the apply order, far behind machine_speed. Although it is
  // added to the body first, machine_speed is therefore still written under S1.
  body["machine_io_label"] = "S7";
  body["machine_speed"] = 2;
  // An empty text leaves an option as it is, and the null given to clamp_on_wait below acts the
  // same way because it converts to an empty string. Both keep their defaults, "0" and "2000".
  body["machine_buzz"] = "";
  body["automatic_multipick"] = 3.0;
  body["automatic_clean_cut"] = "9";
  body["motion_move_cfg_axis_r"] = "0.5 0.25 2";
  body["automatic_global_device_max_fail_in_row"] = "7";
  body["clamp_on_wait"] = Json::Value();
  // Neither default_nozzle nor z_limit_socket has an apply place, so both members are passed over
  // without an error and keep their defaults.
  body["default_nozzle"] = "2";
  body["z_limit_socket"] = "1";
  options_from_json(body);
  EXPECT_EQ(settings_get_int64("machine_speed&S1", -1), 2);  // applied under the label in force before
  EXPECT_EQ(option_machine_io_label_value(), "S7");
  EXPECT_EQ(option_machine_buzz_get(), "0");
  EXPECT_EQ(option_automatic_multipick_get(), "3");
  EXPECT_TRUE(option_automatic_clean_cut_value());
  EXPECT_EQ(option_motion_move_cfg_axis_r_get(), "0.500 0.250 2.000");
  EXPECT_EQ(option_automatic_global_device_max_fail_in_row_value(), 7);
  EXPECT_EQ(option_clamp_on_wait_get(), "2000");
  EXPECT_EQ(option_default_nozzle_get(), "0");
  EXPECT_EQ(option_z_limit_socket_get(), "30.00");

  // Three keys placed before, at and after the failure in apply order. A sorted walk over the
  // body's keys would meet the automatic_ key first and never reach machine_speed, so the outcome
  // also proves which order is followed.
  Json::Value failing(Json::objectValue);
  failing["machine_speed"] = "1";
  failing["automatic_global_device_max_fail_in_row"] = "0";
  failing["tray_inf_io"] = "0";
  signals.clear();
  EXPECT_EQ(refusal_of([&] { options_from_json(failing); }), bad_arguments);
  EXPECT_EQ(option_machine_speed_value(), 1);  // before the failing key
  EXPECT_TRUE(option_tray_inf_io_value());     // after it
  // There is no rollback: options applied before the refusal stay changed and announced, later
  // ones are untouched, and the closing signal is not sent.
  EXPECT_EQ(signals, std::vector<std::vector<std::string>>{{"machine_speed"}});

  Json::Value boolean_body(Json::objectValue);
  // JSON true converts to the text "true", which the integer parser behind boolean options can't
  // read. Clients have to send 0 or 1.
  boolean_body["automatic_vision"] = true;
  EXPECT_EQ(standard_error_of([&] { options_from_json(boolean_body); }), "invalid stol argument");
  Json::Value array_member(Json::objectValue);
  array_member["machine_buzz"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(standard_error_of([&] { options_from_json(array_member); }), "Type is not convertible to string");
  signals.clear();
  // An array as the whole body fails at the first member lookup, so nothing is applied and no
  // signal goes out.
  EXPECT_EQ(standard_error_of([] { options_from_json(json_names({"machine_speed"})); }),
            "in Json::Value::find(begin, end): requires objectValue or nullValue");
  EXPECT_TRUE(signals.empty());
  // A null body is legal for the member lookup and simply holds nothing. No option changes, yet
  // the closing signal is still sent.
  options_from_json(Json::Value());
  EXPECT_EQ(signals, (std::vector<std::vector<std::string>>{{"automatic_vision", "automatic_device"}}));
}

TEST_F(options_test, the_requested_options_view_answers_known_names_only) {
  // The unknown name is skipped and the repeated one gives a single member. Member names come back
  // sorted by key, not in request order.
  const auto object = options_with_to_json(json_names({"machine_speed", "nosuch", "machine_speed", "motion_move_cfg_axis_r"}));
  EXPECT_EQ(object.getMemberNames(), (std::vector<std::string>{"machine_info", "machine_speed", "motion_move_cfg_axis_r"}));
  EXPECT_EQ(object["machine_speed"], "0");
  // Asking for selected options sends the closing signal although nothing was set, unlike the
  // all-options view, which stays silent.
  EXPECT_EQ(signals, (std::vector<std::vector<std::string>>{{"automatic_vision", "automatic_device"}}));
  // An option outside the all-options view, such as ng_corner_ord, counts as unknown here. Scalars
  // and null ask for nothing instead of failing.
  for (const auto& names : {json_names({"correction_site_mounted"}), json_names({"ng_corner_ord"}), json_names({}),
                            Json::Value("machine_speed"), Json::Value(3), Json::Value()})
    EXPECT_EQ(options_with_to_json(names).getMemberNames(), std::vector<std::string>{"machine_info"}) << json_to_string(names);
  Json::Value numbered(Json::arrayValue);
  // The number converts to the text "12", which matches no option, so it is skipped like any
  // unknown name.
  numbered.append(12);
  EXPECT_EQ(options_with_to_json(numbered).getMemberNames(), std::vector<std::string>{"machine_info"});
  // A non-empty object does fail, because the names are fetched by numeric index, which jsoncpp
  // allows on arrays only.
  Json::Value object_names(Json::objectValue);
  object_names["a"] = "machine_speed";
  EXPECT_EQ(standard_error_of([&] { options_with_to_json(object_names); }),
            "in Json::Value::operator[](ArrayIndex)const: requires arrayValue");
  Json::Value nested(Json::arrayValue);
  nested.append(Json::Value(Json::objectValue));
  EXPECT_EQ(standard_error_of([&] { options_with_to_json(nested); }), "Type is not convertible to string");
}

}  // namespace
