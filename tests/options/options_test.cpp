// The option table and its accessors on a real settings file: every row's default, range, text
// form and scope, the refusals and their records, and the medium flow's keys.
#include "log_capture.h"
#include "options_fixture.h"
#include "sqlite_file.h"

#include "options/option_views.h"
#include "options/options.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Builds the expected text from the row's fallback field alone, so a mistake in option_get_text
// can't hide in the expectation. Texts with a by_model function depend on the model selected at
// the time of the call.
std::string default_text(const option_descriptor& option) {
  const auto& d = option.fallback;
  switch (option.type) {
    case option_type::boolean: return d.integer ? "1" : "0";
    case option_type::integer: return std::to_string(d.integer);
    case option_type::real: return fmt::format("{:.2f}", d.real);
    // One number stands for all three axes: a fallback of 0.005 gives "0.005 0.005 0.005".
    case option_type::triple: return fmt::format("{0:.3f} {0:.3f} {0:.3f}", d.real);
    case option_type::text:
    case option_type::flow: return d.by_model ? d.by_model() : d.text;
  }
  return {};
}

// A value each option accepts, and its text form when read back.
struct accepted_value {
  // The two differ when the setter normalises its input, as with "5" given to a boolean, which
  // reads back as "1".
  std::string given;
  std::string read;
};

// Picks a text that differs from the default where the row allows it, so that a setter that did
// nothing would be noticed. Bounded options get an edge of their range, which tests that the
// bounds are inclusive.
accepted_value valid_non_default(const option_descriptor& option) {
  switch (option.type) {
    case option_type::boolean: return option.fallback.integer ? accepted_value{"0", "0"} : accepted_value{"5", "1"};
    case option_type::integer: {
      // With no bounds, a negative number shows that no hidden lower limit applies.
      if (!option.range.bounded) return {"-20", "-20"};
      const auto low = static_cast<std::int64_t>(option.range.low);
      // The low edge is used unless it is the default, in which case the high edge is taken.
      // io_reelin_cell_number accepts nothing but 1, so for it both edges and the default coincide
      // and the value is 1 again.
      const auto value = option.fallback.integer == low ? static_cast<std::int64_t>(option.range.high) : low;
      return {std::to_string(value), std::to_string(value)};
    }
    case option_type::real:
      if (!option.range.bounded) return {"-90", "-90.00"};
      // The text is given in its shortest form but read back with two decimals, so a low edge of 0
      // is expected as "0.00".
      return {fmt::format("{}", option.range.low), fmt::format("{:.2f}", option.range.low)};
    // More decimals than are kept: 0.12345 must come back rounded to 0.123, and whole numbers gain
    // three decimals.
    case option_type::triple: return {"0.12345 1 1", "0.123 1.000 1.000"};
    case option_type::text: return {"abc def", "abc def"};
    case option_type::flow: return {"TubeIn-to-TapeOut", "TubeIn-to-TapeOut"};
  }
  return {};
}

TEST_F(options_test, the_table_holds_every_option_once_with_the_views_and_routes_it_names) {
  const auto table = option_table();
  ASSERT_EQ(table.size(), 131u);
  std::size_t in_view = 0, applied = 0;
  for (const auto& option : table) {
    // Addresses are compared, not names, so the lookup must return the table's own row. A name
    // listed twice would fail here, as one of its two rows could not be the one found.
    EXPECT_EQ(option_find(option.name), &option) << option.name;
    // Each comparison adds 0 or 1, which counts the rows that have a place in the view or in the
    // apply order.
    in_view += option.view_place > 0;
    applied += option.apply_place > 0;
  }
  EXPECT_EQ(in_view, 121u);
  EXPECT_EQ(applied, 120u);
  // Names are matched with regard to case, and correction_site_mounted, though a member of the
  // all-options view, is no row of the table.
  EXPECT_EQ(option_find("Machine_speed"), nullptr);
  EXPECT_EQ(option_find("correction_site_mounted"), nullptr);
  EXPECT_EQ(option_route(row("machine_speed")), "/api/v3/json/option/machine_speed");
}

TEST_F(options_test, option_api_rows_stand_on_their_lines_of_the_list) {
  const auto api = option_api_rows();
  ASSERT_EQ(api.size(), 128u);
  int expected_line = 1;
  for (const auto* option : api) {
    if (expected_line == 71 || expected_line == 128) ++expected_line;
    EXPECT_EQ(option->api_line, expected_line++) << option->name;
  }
  EXPECT_EQ(api.front()->name, std::string("auto_skip_failed_socket"));
  EXPECT_EQ(row("auto_fetch_usage_info").api_line, 2);
  EXPECT_EQ(row("motion_pp_pick_stable_time_at_socket").api_line, 74);
  EXPECT_EQ(row("machine_io").api_line, 124);
  EXPECT_EQ(row("machine_io_model").api_line, 130);
  // The three rows that make up the difference between the table's 131 and the 128 of the list; a
  // line of 0 marks an option without a route.
  for (const char* without_route : {"automatic_clean_cut", "automatic_global_device_max_fail_in_row", "motion_move_cfg_axis_r"})
    EXPECT_EQ(row(without_route).api_line, 0) << without_route;
}

TEST_F(options_test, every_option_reads_its_default_on_a_fresh_store) {
  // Reading also runs the range check, so this proves too that each default lies within its own
  // bounds.
  for (const auto& option : option_table()) EXPECT_EQ(option_get_text(option), default_text(option)) << option.name;
}

TEST_F(options_test, defaults_named_by_the_option_tables) {  // on tx50
  // Literal texts, in contrast to the test above, which takes its expectation from the table
  // itself and would follow a wrong default there without complaint.
  const std::pair<const char*, const char*> defaults[] = {
      {"machine_io", "Tray-to-Tray"},
      {"machine_io_label", "S1"},
      {"machine_io_model", "S4"},
      {"io_tubein_cell_number", "8"},
      {"io_tubeout_cell_clearance", "8.00"},
      {"z_limit_socket", "30.00"},
      {"io_tray_rows", "20"},
      {"motion_pp_pick_gap_at_slot", "1.00"},
      {"motion_pp_place_gap_at_slot", "-1.00"},
      {"motion_pp_pick_wait_at_socket", "200"},
      {"nozzle_z_offsets", "0.0 0.0 0.0 0.0"},
      {"vision_scenario_cpk_mark_et", "1000"},
      {"vision_scenario_ng_corner_et", "5"},
      {"vision_scenario_bare_nozzle_et", "15"},
      {"vision_scenario_identity_et", "100"},
      {"motion_auto_height_cfg_axis_z", "0.005 0.005 0.005"},
      {"motion_move_cfg_axis_x", "0.500 0.500 0.500"},
      {"motion_cfg_axis_r", "1.000 1.000 1.000"},
      {"automatic_device", "1"},
      {"tray_inf_io", "1"},
      {"automatic_warm_up", "300"},
      {"clamp_on_wait", "2000"},
      {"multipick_in_tolerance_x", "0.20"},
      {"ng_corner_ord", "560 80 0.0"},
      {"rally_point_ord", "560 180 0.0"},
  };
  for (const auto& [name, text] : defaults) EXPECT_EQ(option_get_text(row(name)), text) << name;
  // The generated accessors are sampled next to the generic lookup by row, to show that both reach
  // the same defaults, as text and as typed values.
  EXPECT_EQ(option_machine_io_model_get(), "S4");
  EXPECT_EQ(option_automatic_multipick_value(), 4);
  EXPECT_TRUE(option_tray_inf_io_value());
  EXPECT_EQ(option_motion_move_cfg_axis_y_value(), axis_ratio_t(0.5));
}

// The store keeps the first default it hands out, so each model's defaults are read from the rows
// and the getters are shown on one fresh store.
TEST_F(options_test, model_dependent_defaults) {
  // The key selects the model; the other three are the default texts expected for
  // machine_io_model, ng_corner_ord and rally_point_ord.
  struct model_case {
    const char* key;
    const char* layout;
    const char* ng_corner;
    const char* rally_point;
  };
  const model_case cases[] = {
      {"tx50x", "M8", "560 80 0.0", "560 180 0.0"}, {"tx50", "S4", "560 80 0.0", "560 180 0.0"},
      {"tx50e", "S4", "180 80 0.0", "180 180 0.0"}, {"tx50ex", "M8", "180 80 0.0", "180 180 0.0"},
      {"tx20m", "M8", "0.0 0.0 0.0", "0.0 0.0 0.0"}, {"tx30", "S4", "560 80 0.0", "560 180 0.0"},
      {"tx50a", "S4", "560 80 0.0", "560 180 0.0"}, {"tx70", "S4", "560 80 0.0", "560 180 0.0"},
      {"tx20", "M8", "0.0 0.0 0.0", "0.0 0.0 0.0"},
  };
  for (const auto& c : cases) {
    select_model(c.key);
    // The row's function is called directly, which leaves the store untouched. The getters after
    // the loop therefore still meet a fresh store and are the first to ask for these values.
    EXPECT_EQ(row("machine_io_model").fallback.by_model(), c.layout) << c.key;
    EXPECT_EQ(row("ng_corner_ord").fallback.by_model(), c.ng_corner) << c.key;
    EXPECT_EQ(row("rally_point_ord").fallback.by_model(), c.rally_point) << c.key;
  }
  select_model("tx50e");
  EXPECT_EQ(option_machine_io_model_get(), "S4");
  EXPECT_EQ(option_ng_corner_ord_get(), "180 80 0.0");
  EXPECT_EQ(option_rally_point_ord_get(), "180 180 0.0");
  signals.clear();
  option_rally_point_ord_set("");
  EXPECT_TRUE(signals.empty());
  // Plain text options are not checked for form, so even a text that is no coordinate is stored
  // and announced, while the empty one before it was ignored.
  option_rally_point_ord_set("abc");
  EXPECT_EQ(signals, (std::vector<std::vector<std::string>>{{"rally_point_ord"}}));
  // A stored value outranks the model's default: tx20 would give "0.0 0.0 0.0", but the text
  // written under tx50e is returned.
  select_model("tx20");
  EXPECT_EQ(option_rally_point_ord_get(), "abc");
}

TEST_F(options_test, every_option_round_trips_a_valid_text_and_announces_it) {
  for (const auto& option : option_table()) {
    const auto value = valid_non_default(option);
    signals.clear();
    // The label option is among the rows and gets "abc def" on its turn, so later per-label
    // options are written under that label. Each option is set and read back within one pass, so
    // the change doesn't disturb the comparison.
    option_set_text(option, value.given);
    EXPECT_EQ(option_get_text(option), value.read) << option.name;
    const std::vector<std::vector<std::string>> announced{{option.name}};
    // The medium flow stores its value without a signal; any other option sends exactly one,
    // carrying just its own name.
    if (option.type == option_type::flow)
      EXPECT_TRUE(signals.empty()) << option.name;
    else
      EXPECT_EQ(signals, announced) << option.name;
  }
}

TEST_F(options_test, setting_the_current_value_announces_again) {
  option_default_nozzle_set("3");
  signals.clear();
  // Setters don't compare with the stored value first. The text form and the typed form each send
  // their signal for an unchanged 3, so listeners must cope with repeats.
  option_default_nozzle_set("3");
  option_default_nozzle_set_value(3);
  EXPECT_EQ(signals, (std::vector<std::vector<std::string>>{{"default_nozzle"}, {"default_nozzle"}}));
}

TEST_F(options_test, an_empty_text_changes_nothing_and_announces_nothing) {
  for (const auto& option : option_table()) {
    // The flow is left out because it treats an empty text as an invalid value and refuses it, as
    // the last check shows.
    if (option.type == option_type::flow) continue;
    const auto before = option_get_text(option);
    signals.clear();
    option_set_text(option, "");
    EXPECT_EQ(option_get_text(option), before) << option.name;
    EXPECT_TRUE(signals.empty()) << option.name;
  }
  EXPECT_EQ(refusal_of([] { option_machine_io_set(""); }), "1 Not a valid io string.");
}

TEST_F(options_test, values_beyond_either_bound_are_refused_and_keep_the_old_value) {
  for (const auto& option : option_table()) {
    if (!option.range.bounded) continue;
    // 0.01 is the smallest step visible in the two-decimal text of a real option, so the bound is
    // tested as tightly as its text can show.
    const double step = option.type == option_type::integer ? 1.0 : 0.01;
    std::vector<double> outside{option.range.low - step};
    // A high bound at the 32-bit maximum can't be exceeded by a valid integer text: the parser
    // would report a number out of range before the option's own check could refuse it.
    if (option.range.high < std::numeric_limits<std::int32_t>::max()) outside.push_back(option.range.high + step);
    // The high edge is stored first. It must be accepted itself, and it gives a known value to
    // compare after each refusal.
    option_set_text(option, fmt::format("{}", option.range.high));
    const auto kept = option_get_text(option);
    for (const double value : outside) {
      signals.clear();
      EXPECT_EQ(refusal_of([&] { option_set_text(option, fmt::format("{}", value)); }), bad_arguments)
          << option.name << " " << value;
      EXPECT_EQ(option_get_text(option), kept) << option.name;
      EXPECT_TRUE(signals.empty()) << option.name;
    }
    // The low edge must be accepted too; a refusal here would throw and fail the test.
    option_set_text(option, fmt::format("{}", option.range.low));
  }
}

TEST_F(options_test, range_edges_named_by_the_option_tables) {
  struct edge {
    const char* name;
    const char* text;
    bool accepted;
  };
  // The entries run in order on one store, so the last accepted text of each option remains and is
  // read at the end. motion_pp_pick_gap_at_slot takes -5, then 2, and ends as "2.00".
  const edge edges[] = {
      {"io_tray_cols", "120", true},          {"io_tray_cols", "121", false},
      {"io_tray_cols", "0", false},           {"z_limit_tray", "30", true},
      {"z_limit_tray", "30.01", false},       {"z_limit_tray", "-0.5", false},
      {"z_limit_tray", "0", true},            {"io_reelin_cell_number", "1", true},
      {"io_reelin_cell_number", "2", false},  {"io_reelin_cell_number", "0", false},
      {"io_reelout_cell_number", "4", true},  {"io_reelout_cell_number", "5", false},
      {"io_tubein_cell_number", "9", false},  {"io_tubeout_cell_number", "0", false},
      {"io_tubein_capacity", "0", true},      {"io_reelout_capacity", "-1", false},
      {"tube_in_cell_wait", "-1", false},     {"reelin_air_pull_time", "-1", true},
      {"motion_pp_pick_gap_at_slot", "-5", true}, {"motion_pp_pick_gap_at_slot", "2", true},
      {"motion_pp_place_gap_at_socket", "-5.01", false}, {"motion_pp_place_gap_at_socket", "2.01", false},
      {"automatic_device_max_fail_in_row", "0", false},  {"clamp_on_wait", "-1", false},
      {"clamp_on_wait", "0", true},           {"default_nozzle", "4", false},
      {"machine_speed", "3", false},          {"io_pick_angle", "-90", true},
      {"automatic_warm_up", "-5", true},      {"vision_scenario_ref_point_et", "-20", true},
  };
  // refusal_of returns "accepted" when nothing is thrown, so a single comparison covers both
  // outcomes.
  for (const auto& e : edges)
    EXPECT_EQ(refusal_of([&] { option_set_text(row(e.name), e.text); }), e.accepted ? "accepted" : bad_arguments)
        << e.name << " " << e.text;
  EXPECT_EQ(option_z_limit_tray_get(), "0.00");
  EXPECT_EQ(option_motion_pp_pick_gap_at_slot_get(), "2.00");
  EXPECT_EQ(option_automatic_warm_up_get(), "-5");
}

TEST_F(options_test, the_refusal_record_names_the_check_line) {
  // The capture has to exist before the first refusal, or that record would be missing from the
  // text searched below.
  log_capture log;
  EXPECT_EQ(refusal_of([] { option_machine_speed_set("3"); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { option_machine_io_set("tray-to-tray"); }), "1 Not a valid io string.");
  EXPECT_EQ(refusal_of([] { option_io_tray_cols_set("0"); }), bad_arguments);
  const auto text = log.text();
  // A check without a line of its own in "options.cpp" names its row of the table.
  const auto row_record = fmt::format("\"options_table.h\":{} - BRAVE [BOT_ERROR::BE_GENERIC]", row("io_tray_cols").row_line);
  EXPECT_NE(text.find(row_record), std::string::npos) << text;
  EXPECT_NE(text.find("\"options.cpp\":217 - BRAVE [BOT_ERROR::BE_GENERIC]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"options.cpp\":780 - BRAVE [BOT_ERROR::BE_GENERIC]"), std::string::npos) << text;
}

TEST_F(options_test, a_stored_value_out_of_range_fails_every_read_until_a_valid_write) {
  // Writing through the settings store bypasses the option's range check, which is how a bad value
  // can get in at all.
  settings_set_int64("default_nozzle", 4);
  // The current label has no key of its own, so its reads fall back to the value for all labels
  // and meet the 7.
  settings_set_int64("machine_speed&*", 7);
  EXPECT_EQ(refusal_of([] { option_default_nozzle_get(); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { option_default_nozzle_value(); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { option_machine_speed_value(); }), bad_arguments);
  // One bad option fails the whole view. The cause is machine_speed, since default_nozzle is not
  // part of the view.
  EXPECT_EQ(refusal_of([] { options_to_json(); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { options_with_to_json(json_names({"machine_speed"})); }), bad_arguments);
  // A setter checks only the new value and never trips over the old one, so a valid write is
  // enough to make reads work again.
  option_default_nozzle_set_value(2);
  option_machine_speed_set("1");
  EXPECT_EQ(option_default_nozzle_value(), 2);
  EXPECT_EQ(option_machine_speed_value(), 1);
}

TEST_F(options_test, integer_texts_follow_the_integer_text_rule) {
  struct integer_case {
    const char* text;
    const char* result;  // the text read back, or the error
  };
  // Leading blanks are skipped and parsing stops at the first character that is no decimal digit,
  // so "0x1F" yields 0 and "1.9" yields 1. The accepted range is that of 32 bits: 2147483647
  // passes, while -2147483649 is one too low.
  const integer_case cases[] = {
      {"12abc", "12"},  {"  42", "42"},      {"1.9", "1"},  {"-7x", "-7"},   {"0x1F", "0"},
      {"abc", "invalid stol argument"},      {"3000000000", "stol argument out of range"},
      {"-2147483649", "stol argument out of range"}, {"2147483647", "2147483647"},
  };
  for (const auto& c : cases) {
    // automatic_warm_up has no bounds, so the errors seen here come from the text conversion and
    // not from a range check.
    const auto error = standard_error_of([&] { option_automatic_warm_up_set(c.text); });
    EXPECT_EQ(error == "accepted" ? option_automatic_warm_up_get() : error, c.result) << c.text;
  }
  // The stored number is 2^32 + 5. Reading keeps the low 32 bits, which leaves 5.
  settings_set_int64("vision_scenario_ref_point_et", 0x100000005LL);
  EXPECT_EQ(option_vision_scenario_ref_point_et_value(), 5);
  EXPECT_EQ(option_vision_scenario_ref_point_et_get(), "5");
}

TEST_F(options_test, booleans_store_zero_or_one) {
  for (const char* text : {"2", "-1", "5", "7"}) {
    // Resetting to "0" each time ensures that the "1" found afterwards was written by this text
    // and not by the one before.
    option_tray_inf_io_set("0");
    option_tray_inf_io_set(text);
    EXPECT_EQ(option_tray_inf_io_get(), "1") << text;
    // The stored number itself is 1, not the number given. The fallback of -9 would show up if the
    // key were missing.
    EXPECT_EQ(settings_get_int64("tray_inf_io", -9), 1) << text;
  }
  EXPECT_EQ(standard_error_of([] { option_auto_fetch_usage_info_set("true"); }), "invalid stol argument");
  // 2^32 is not zero, but its low 32 bits are, so the option reads as false.
  settings_set_int64("auto_skip_failed_socket", 0x100000000LL);
  EXPECT_FALSE(option_auto_skip_failed_socket_value());
}

TEST_F(options_test, real_texts_and_non_finite_values) {
  EXPECT_EQ(standard_error_of([] { option_io_pick_angle_set("abc"); }), "invalid stod argument");
  EXPECT_EQ(standard_error_of([] { option_io_pick_angle_set("1e999"); }), "stod argument out of range");
  // As with integers, text after the number is ignored.
  option_io_pick_angle_set("12.5deg");
  EXPECT_EQ(option_io_pick_angle_get(), "12.50");
  // stod parses these words without error, so the refusal comes from the option's own check. A
  // bound comparison alone would not stop a NaN, which compares false against either bound, and
  // io_pick_angle shows the check applies without bounds too.
  for (const char* text : {"nan", "inf", "-inf", "NaN"}) {
    signals.clear();
    EXPECT_EQ(refusal_of([&] { option_z_limit_socket_set(text); }), bad_arguments) << text;
    EXPECT_EQ(refusal_of([&] { option_io_pick_angle_set(text); }), bad_arguments) << text;
    // One non-finite component is enough to refuse the whole triple.
    EXPECT_EQ(refusal_of([&] { option_motion_cfg_axis_r_set(std::string(text) + " 1 1"); }), bad_arguments) << text;
    EXPECT_TRUE(signals.empty()) << text;
  }
  // The typed setters skip the text parsing but not this check, and the triple below fails on its
  // last component alone.
  EXPECT_EQ(refusal_of([] { option_z_limit_rally_point_set_value(std::nan("")); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { option_io_reelout_cell_clearance_set_value(HUGE_VAL); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { option_motion_move_cfg_axis_r_set_value({1.0, 1.0, std::nan("")}); }), bad_arguments);
  EXPECT_EQ(option_z_limit_socket_get(), "30.00");
  EXPECT_EQ(option_io_pick_angle_get(), "12.50");
  EXPECT_EQ(option_motion_cfg_axis_r_get(), "1.000 1.000 1.000");
  option_io_pick_angle_set("1e300");
  // With two decimals, 1e300 would take 304 characters. The text read back stops at 29, so very
  // large numbers are stored but not shown in full.
  EXPECT_EQ(option_io_pick_angle_get().size(), 29u);
}

TEST_F(options_test, per_label_options_fall_back_to_all_labels_and_global_ones_ignore_labels) {
  option_automatic_vision_set("0");
  option_vision_scenario_identity_et_set("250");
  option_motion_move_cfg_axis_x_set("2 2 2");
  option_tray_inf_io_set("0");
  option_motion_auto_height_cfg_axis_z_set("0.1 0.1 0.1");
  // A per-label option is written twice, under the current label and under "*", which is the
  // fallback for labels that have no key yet. A global option such as tray_inf_io has one key
  // without a label.
  EXPECT_EQ(settings_get_int64("vision_scenario_identity_et&*", 0), 250);
  EXPECT_EQ(settings_get_int64("vision_scenario_identity_et&S1", 0), 250);
  EXPECT_EQ(settings_get_string("motion_move_cfg_axis_x&S1", ""), "2.000 2.000 2.000");
  EXPECT_EQ(settings_get_string("motion_auto_height_cfg_axis_z", ""), "0.100 0.100 0.100");

  option_machine_io_label_set("S2");
  EXPECT_FALSE(option_automatic_vision_value());
  EXPECT_EQ(option_vision_scenario_identity_et_value(), 250);
  EXPECT_EQ(option_motion_move_cfg_axis_x_get(), "2.000 2.000 2.000");

  // Written under S2, this also replaces the value for all labels. S1 is unaffected because its
  // own key is looked up first.
  option_automatic_vision_set("1");
  option_machine_speed_set("2");
  option_machine_io_label_set("S1");
  EXPECT_FALSE(option_automatic_vision_value());  // S1 has its own key
  EXPECT_EQ(option_machine_speed_value(), 2);      // S1 never wrote it: the value of all labels
  EXPECT_EQ(option_io_tray_rows_value(), 20);      // never written: the default under every label
  option_machine_io_label_set("S9");
  // S9 has no key and falls back to "*", which holds the latest write from any label: the 1 set
  // under S2, not the earlier 0 of S1.
  EXPECT_TRUE(option_automatic_vision_value());
  EXPECT_FALSE(option_tray_inf_io_value());
  EXPECT_EQ(option_motion_auto_height_cfg_axis_z_get(), "0.100 0.100 0.100");

  signals.clear();
  option_machine_io_label_set("");
  option_machine_io_model_set("");
  EXPECT_EQ(option_machine_io_label_value(), "S9");
  EXPECT_EQ(option_machine_io_model_value(), "S4");
  EXPECT_TRUE(signals.empty());
  option_machine_io_model_set_value("M2");
  EXPECT_EQ(signals, (std::vector<std::vector<std::string>>{{"machine_io_model"}}));
}

TEST_F(options_test, the_flow_without_a_project_uses_the_label_key_only) {
  EXPECT_EQ(option_machine_io_get(), "Tray-to-Tray");
  option_machine_io_set("TubeIn-to-TapeOut");
  EXPECT_EQ(settings_get_string("io.S1.io", ""), "TubeIn-to-TapeOut");
  EXPECT_EQ(option_machine_io_value(), "TubeIn-to-TapeOut");
  // The flow has no signal of its own, even when the value really changes.
  EXPECT_TRUE(signals.empty());
  // The match is exact: case, a trailing blank, a trailing newline, a missing half and unknown
  // media each lead to refusal.
  for (const char* bad : {"", "tray-to-tray", "Tray-to-Tray ", "Tray", "Foo-to-Bar", "TubeIn-to-TapeOut\n"})
    EXPECT_EQ(refusal_of([&] { option_machine_io_set(bad); }), "1 Not a valid io string.") << '"' << bad << '"';
  EXPECT_EQ(option_machine_io_get(), "TubeIn-to-TapeOut");
  // Stored directly, past the setter's check. Reading is more lenient than writing: the unknown
  // first half becomes Tray, while the valid second half is kept.
  settings_set_string("io.S1.io", "Foo-to-TubeOut");
  EXPECT_EQ(option_machine_io_get(), "Tray-to-TubeOut");  // a stored text reads in its canonical form
  // Dots separate the parts of the key, so a dot inside the label is dropped and "S.2" is stored
  // as "io.S2.io". That key has no value yet, hence the default.
  option_machine_io_label_set("S.2");
  EXPECT_EQ(option_machine_io_get(), "Tray-to-Tray");
  option_machine_io_set_value("TapeIn-to-Tray");
  EXPECT_EQ(settings_get_string("io.S2.io", ""), "TapeIn-to-Tray");
}

TEST_F(options_test, the_flow_of_a_project_prefers_its_device_and_sid) {
  Json::Value project(Json::objectValue);
  project["device"] = "D.1";
  project["sid"] = "X";
  std::optional<Json::Value> current = project;
  // The source hands the current project to the reader and reports whether there is one. It
  // captures the optional by reference, so the test can swap or remove the project later without
  // registering again.
  machine_io_set_project_source([&](const project_info_reader& read) {
    if (current) read(*current);
    return current.has_value();
  });

  // One set writes three keys, from the label alone to label, device and sid, with the dot of
  // "D.1" dropped. The broader keys later serve projects that have no key of their own.
  option_machine_io_set("TapeIn-to-TubeOut");
  EXPECT_EQ(settings_get_string("io.S1.io", ""), "TapeIn-to-TubeOut");
  EXPECT_EQ(settings_get_string("io.S1.D1.io", ""), "TapeIn-to-TubeOut");
  EXPECT_EQ(settings_get_string("io.S1.D1.X.io", ""), "TapeIn-to-TubeOut");

  // A numeric sid is converted to text, so the key looked for first is "io.S1.D1.7.io". As it is
  // missing, the read falls back to a broader key.
  project["sid"] = 7;  // another project of the same device: its sid key is missing
  current = project;
  EXPECT_EQ(option_machine_io_get(), "TapeIn-to-TubeOut");
  settings_set_string("io.S1.D1.7.io", "TubeIn-to-Tray");
  EXPECT_EQ(option_machine_io_get(), "TubeIn-to-Tray");
  // Without a project only the label key is read, so the value just stored for sid 7 no longer
  // applies.
  current.reset();
  EXPECT_EQ(option_machine_io_get(), "TapeIn-to-TubeOut");

  // Missing members count as empty texts and still take their place in the key, which explains the
  // consecutive dots.
  current = Json::Value(Json::objectValue);  // a project without device or sid
  option_machine_io_set("Tray-to-TapeOut");
  EXPECT_EQ(settings_get_string("io.S1..io", ""), "Tray-to-TapeOut");
  EXPECT_EQ(settings_get_string("io.S1...io", ""), "Tray-to-TapeOut");

  // A device that can't be converted to text makes the read fail instead of falling back to the
  // label key.
  project["device"] = Json::Value(Json::arrayValue);
  current = project;
  EXPECT_EQ(standard_error_of([] { option_machine_io_get(); }), "Type is not convertible to string");
}

TEST_F(options_test, the_settings_file_holds_the_keys_of_each_scope_and_type) {
  // The label itself is stored unchanged. In per-label keys "&" is the separator, so it is dropped
  // and the suffix becomes "&S2", whereas the flow's key only drops dots and keeps "S&2".
  option_machine_io_label_set("S&2");
  option_machine_speed_set("2");
  // The refused 3 must leave no trace: the rows for machine_speed below still hold 2.
  EXPECT_EQ(refusal_of([] { option_machine_speed_set("3"); }), bad_arguments);
  option_io_pick_angle_set("-90");
  option_motion_move_cfg_axis_x_set("2 2 2");
  option_motion_auto_height_cfg_axis_z_set("0.1 0.2 0.3");
  option_tray_inf_io_set("0");
  // The same value a second time, so that the history check at the end can show that an unchanged
  // write adds no entry.
  option_tray_inf_io_set("0");
  option_machine_io_set("TubeIn-to-TapeOut");
  // Reads the default of many options that were never set. None of them may appear among the rows
  // below, so handing out a default doesn't write it to the file.
  options_to_json();
  // The file is queried directly, outside the settings store, so pending writes have to reach it
  // first.
  settings_db_flush();
  const auto rows = sqlite_query(settings_file(),
                                 "SELECT name, value FROM settings WHERE name GLOB 'machine*' OR name GLOB 'io*' OR "
                                 "name GLOB 'motion*' OR name GLOB 'tray*' ORDER BY name;");
  // Sorted by character code: "." comes before "_" and "*" before "S". Reals are stored in a form
  // of their own, "-90.0", not as the two-decimal text of the getter.
  const sqlite_rows expected = {
      {"io.S&2.io", "TubeIn-to-TapeOut"},
      {"io_pick_angle&*", "-90.0"},
      {"io_pick_angle&S2", "-90.0"},
      {"machine_io_label", "S&2"},
      {"machine_speed&*", "2"},
      {"machine_speed&S2", "2"},
      {"motion_auto_height_cfg_axis_z", "0.100 0.200 0.300"},
      {"motion_move_cfg_axis_x&*", "2.000 2.000 2.000"},
      {"motion_move_cfg_axis_x&S2", "2.000 2.000 2.000"},
      {"tray_inf_io", "0"},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(rows_in("history", "name = 'tray_inf_io'"), 1);
}

}  // namespace
