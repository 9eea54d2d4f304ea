#include "base/botex.h"
#include "base/json_utils.h"
#include "log_capture.h"
#include "options/options.h"
#include "settings_fixture.h"
#include "sqlite_file.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <locale>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A fresh settings file of model tx50 with empty caches.
class options_test : public settings_file_test {
protected:
  void SetUp() override {
    settings_file_test::SetUp();
    open_settings("tx50");
    settings_rollback(0);
    m_listening = sig_options_update.connect([this](std::vector<std::string> names) { signals.push_back(names); });
  }
  void TearDown() override {
    m_listening.disconnect();
    machine_io_set_project_source(nullptr);
    settings_file_test::TearDown();
  }

  static const option_descriptor& row(const char* name) {
    const auto* found = option_find(name);
    if (!found) throw std::logic_error(std::string("no option ") + name);
    return *found;
  }

  std::vector<std::vector<std::string>> signals;

private:
  boost::signals2::connection m_listening;
};

// The information text of a botex raised by the call, or a note that none was raised.
std::string refusal_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const botex& e) {
    return std::to_string(botex_code(e)) + " " + botex_info_of(e)["info"].asString();
  }
  return "accepted";
}

std::string standard_error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "accepted";
}

const std::string bad_arguments = "1 bad arguments.";

Json::Value json_names(std::initializer_list<const char*> names) {
  Json::Value array(Json::arrayValue);
  for (const char* name : names) array.append(name);
  return array;
}

std::size_t count_size_records(const std::string& log) {
  const std::string record = "\"utils.cpp\":41 - check vs.size() == 3 failed. ";
  std::size_t count = 0;
  for (auto at = log.find(record); at != std::string::npos; at = log.find(record, at + 1)) ++count;
  return count;
}

std::string default_text(const option_descriptor& option) {
  const auto& d = option.fallback;
  switch (option.type) {
    case option_type::boolean: return d.integer ? "1" : "0";
    case option_type::integer: return std::to_string(d.integer);
    case option_type::real: return fmt::format("{:.2f}", d.real);
    case option_type::triple: return fmt::format("{0:.3f} {0:.3f} {0:.3f}", d.real);
    case option_type::text:
    case option_type::flow: return d.by_model ? d.by_model() : d.text;
  }
  return {};
}

// A value each option accepts, and its text form when read back.
struct accepted_value {
  std::string given;
  std::string read;
};

accepted_value valid_non_default(const option_descriptor& option) {
  switch (option.type) {
    case option_type::boolean: return option.fallback.integer ? accepted_value{"0", "0"} : accepted_value{"5", "1"};
    case option_type::integer: {
      if (!option.range.bounded) return {"-20", "-20"};
      const auto low = static_cast<std::int64_t>(option.range.low);
      const auto value = option.fallback.integer == low ? static_cast<std::int64_t>(option.range.high) : low;
      return {std::to_string(value), std::to_string(value)};
    }
    case option_type::real:
      if (!option.range.bounded) return {"-90", "-90.00"};
      return {fmt::format("{}", option.range.low), fmt::format("{:.2f}", option.range.low)};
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
    EXPECT_EQ(option_find(option.name), &option) << option.name;
    in_view += option.view_place > 0;
    applied += option.apply_place > 0;
  }
  EXPECT_EQ(in_view, 121u);
  EXPECT_EQ(applied, 120u);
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
  for (const char* without_route : {"automatic_clean_cut", "automatic_global_device_max_fail_in_row", "motion_move_cfg_axis_r"})
    EXPECT_EQ(row(without_route).api_line, 0) << without_route;
}

TEST_F(options_test, every_option_reads_its_default_on_a_fresh_store) {
  for (const auto& option : option_table()) EXPECT_EQ(option_get_text(option), default_text(option)) << option.name;
}

TEST_F(options_test, defaults_named_by_the_option_tables) {  // on tx50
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
  EXPECT_EQ(option_machine_io_model_get(), "S4");
  EXPECT_EQ(option_automatic_multipick_value(), 4);
  EXPECT_TRUE(option_tray_inf_io_value());
  EXPECT_EQ(option_motion_move_cfg_axis_y_value(), axis_ratio_t(0.5));
}

// The store keeps the first default it hands out, so each model's defaults are read from the rows
// and the getters are shown on one fresh store.
TEST_F(options_test, model_dependent_defaults) {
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
  option_rally_point_ord_set("abc");
  EXPECT_EQ(signals, (std::vector<std::vector<std::string>>{{"rally_point_ord"}}));
  select_model("tx20");
  EXPECT_EQ(option_rally_point_ord_get(), "abc");
}

TEST_F(options_test, every_option_round_trips_a_valid_text_and_announces_it) {
  for (const auto& option : option_table()) {
    const auto value = valid_non_default(option);
    signals.clear();
    option_set_text(option, value.given);
    EXPECT_EQ(option_get_text(option), value.read) << option.name;
    const std::vector<std::vector<std::string>> announced{{option.name}};
    if (option.type == option_type::flow)
      EXPECT_TRUE(signals.empty()) << option.name;
    else
      EXPECT_EQ(signals, announced) << option.name;
  }
}

TEST_F(options_test, setting_the_current_value_announces_again) {
  option_default_nozzle_set("3");
  signals.clear();
  option_default_nozzle_set("3");
  option_default_nozzle_set_value(3);
  EXPECT_EQ(signals, (std::vector<std::vector<std::string>>{{"default_nozzle"}, {"default_nozzle"}}));
}

TEST_F(options_test, an_empty_text_changes_nothing_and_announces_nothing) {
  for (const auto& option : option_table()) {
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
    const double step = option.type == option_type::integer ? 1.0 : 0.01;
    std::vector<double> outside{option.range.low - step};
    if (option.range.high < std::numeric_limits<std::int32_t>::max()) outside.push_back(option.range.high + step);
    option_set_text(option, fmt::format("{}", option.range.high));
    const auto kept = option_get_text(option);
    for (const double value : outside) {
      signals.clear();
      EXPECT_EQ(refusal_of([&] { option_set_text(option, fmt::format("{}", value)); }), bad_arguments)
          << option.name << " " << value;
      EXPECT_EQ(option_get_text(option), kept) << option.name;
      EXPECT_TRUE(signals.empty()) << option.name;
    }
    option_set_text(option, fmt::format("{}", option.range.low));
  }
}

TEST_F(options_test, range_edges_named_by_the_option_tables) {
  struct edge {
    const char* name;
    const char* text;
    bool accepted;
  };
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
  for (const auto& e : edges)
    EXPECT_EQ(refusal_of([&] { option_set_text(row(e.name), e.text); }), e.accepted ? "accepted" : bad_arguments)
        << e.name << " " << e.text;
  EXPECT_EQ(option_z_limit_tray_get(), "0.00");
  EXPECT_EQ(option_motion_pp_pick_gap_at_slot_get(), "2.00");
  EXPECT_EQ(option_automatic_warm_up_get(), "-5");
}

TEST_F(options_test, the_refusal_record_names_the_check_line) {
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
  settings_set_int64("default_nozzle", 4);
  settings_set_int64("machine_speed&*", 7);
  EXPECT_EQ(refusal_of([] { option_default_nozzle_get(); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { option_default_nozzle_value(); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { option_machine_speed_value(); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { options_to_json(); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { options_with_to_json(json_names({"machine_speed"})); }), bad_arguments);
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
  const integer_case cases[] = {
      {"12abc", "12"},  {"  42", "42"},      {"1.9", "1"},  {"-7x", "-7"},   {"0x1F", "0"},
      {"abc", "invalid stol argument"},      {"3000000000", "stol argument out of range"},
      {"-2147483649", "stol argument out of range"}, {"2147483647", "2147483647"},
  };
  for (const auto& c : cases) {
    const auto error = standard_error_of([&] { option_automatic_warm_up_set(c.text); });
    EXPECT_EQ(error == "accepted" ? option_automatic_warm_up_get() : error, c.result) << c.text;
  }
  settings_set_int64("vision_scenario_ref_point_et", 0x100000005LL);
  EXPECT_EQ(option_vision_scenario_ref_point_et_value(), 5);
  EXPECT_EQ(option_vision_scenario_ref_point_et_get(), "5");
}

TEST_F(options_test, booleans_store_zero_or_one) {
  for (const char* text : {"2", "-1", "5", "7"}) {
    option_tray_inf_io_set("0");
    option_tray_inf_io_set(text);
    EXPECT_EQ(option_tray_inf_io_get(), "1") << text;
    EXPECT_EQ(settings_get_int64("tray_inf_io", -9), 1) << text;
  }
  EXPECT_EQ(standard_error_of([] { option_auto_fetch_usage_info_set("true"); }), "invalid stol argument");
  settings_set_int64("auto_skip_failed_socket", 0x100000000LL);
  EXPECT_FALSE(option_auto_skip_failed_socket_value());
}

TEST_F(options_test, real_texts_and_non_finite_values) {
  EXPECT_EQ(standard_error_of([] { option_io_pick_angle_set("abc"); }), "invalid stod argument");
  EXPECT_EQ(standard_error_of([] { option_io_pick_angle_set("1e999"); }), "stod argument out of range");
  option_io_pick_angle_set("12.5deg");
  EXPECT_EQ(option_io_pick_angle_get(), "12.50");
  for (const char* text : {"nan", "inf", "-inf", "NaN"}) {
    signals.clear();
    EXPECT_EQ(refusal_of([&] { option_z_limit_socket_set(text); }), bad_arguments) << text;
    EXPECT_EQ(refusal_of([&] { option_io_pick_angle_set(text); }), bad_arguments) << text;
    EXPECT_EQ(refusal_of([&] { option_motion_cfg_axis_r_set(std::string(text) + " 1 1"); }), bad_arguments) << text;
    EXPECT_TRUE(signals.empty()) << text;
  }
  EXPECT_EQ(refusal_of([] { option_z_limit_rally_point_set_value(std::nan("")); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { option_io_reelout_cell_clearance_set_value(HUGE_VAL); }), bad_arguments);
  EXPECT_EQ(refusal_of([] { option_motion_move_cfg_axis_r_set_value({1.0, 1.0, std::nan("")}); }), bad_arguments);
  EXPECT_EQ(option_z_limit_socket_get(), "30.00");
  EXPECT_EQ(option_io_pick_angle_get(), "12.50");
  EXPECT_EQ(option_motion_cfg_axis_r_get(), "1.000 1.000 1.000");
  option_io_pick_angle_set("1e300");
  EXPECT_EQ(option_io_pick_angle_get().size(), 29u);
}

TEST_F(options_test, speed_triples_parse_three_whole_numbers) {
  log_capture log;
  const std::string lexical_error = boost::bad_lexical_cast().what();
  struct triple_case {
    const char* text;
    const char* result;  // read back, or the error
    bool size_record;
  };
  const triple_case cases[] = {
      {"0.12345 1 1", "0.123 1.000 1.000", false},
      {"1  0.5\t0.5", "1.000 0.500 0.500", false},
      {"2 2 2 9", "2.000 2.000 2.000", true},
      {"3 3 3 ", "3.000 3.000 3.000", true},
      {"0 0 0", "0.000 0.000 0.000", false},
      {"-1 1e1 +2", "-1.000 10.000 2.000", false},
      {" 1 1 1", lexical_error.c_str(), true},
      {"1 1 1\n", lexical_error.c_str(), false},
      {"1 1x 1", lexical_error.c_str(), false},
      {"1 1 1e", lexical_error.c_str(), false},
      {"0.5", lexical_error.c_str(), true},
      {"0.5 0.5", lexical_error.c_str(), true},
      {" ", lexical_error.c_str(), true},
  };
  for (const auto& c : cases) {
    option_motion_move_cfg_axis_z_set("4 4 4");
    const auto records_before = count_size_records(log.text());
    std::string result;
    try {
      option_motion_move_cfg_axis_z_set(c.text);
      result = option_motion_move_cfg_axis_z_get();
    } catch (const boost::bad_lexical_cast& e) {
      result = e.what();
      EXPECT_EQ(option_motion_move_cfg_axis_z_get(), "4.000 4.000 4.000") << c.text;
    }
    EXPECT_EQ(result, c.result) << '"' << c.text << '"';
    EXPECT_EQ(count_size_records(log.text()) - records_before, c.size_record ? 1u : 0u) << '"' << c.text << '"';
  }
  option_motion_move_cfg_axis_z_set("0.25 0.5 2");

  EXPECT_EQ(option_motion_move_cfg_axis_z_value(), axis_ratio_t(0.25, 0.5, 2.0));
}

struct decimal_comma : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST_F(options_test, triple_fields_read_as_whole_numbers_in_any_locale) {
  const auto previous = std::locale::global(std::locale(std::locale::classic(), new decimal_comma));
  struct field_case {
    const char* text;
    axis_ratio_t ratio;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const field_case numbers[] = {
      {"0.5 0.25 2", {0.5, 0.25, 2.0}},  {"5. .5 +.5", {5.0, 0.5, 0.5}},   {"1E2 1e+1 -1.e1", {100.0, 10.0, -10.0}},
      {"inf -Infinity 1", {inf, -inf, 1}}, {"1e-400 00012 1", {0.0, 12.0, 1.0}},
  };
  for (const auto& c : numbers) EXPECT_EQ(axis_ratio_from_text(c.text), c.ratio) << c.text;
  EXPECT_TRUE(std::isnan(axis_ratio_from_text("nan 1 1").spd));
  for (const char* text : {"0,5 1 1", "0x10 1 1", "1 1e999 1", "1 + 1", "1 . 1", "1 infx 1", "1 1..2 1", "\n1 1 1"})
    EXPECT_THROW(axis_ratio_from_text(text), boost::bad_lexical_cast) << text;
  option_motion_cfg_axis_r_set("0.5 0.5 0.5");
  EXPECT_EQ(option_motion_cfg_axis_r_get(), "0.500 0.500 0.500");
  std::locale::global(previous);
}

}  // namespace

namespace {

TEST_F(options_test, labeled_writes_set_all_labels_and_the_current_one) {
  set_labeled_int("x", 5);
  EXPECT_EQ(settings_get_int64("x&*", 0), 5);
  EXPECT_EQ(settings_get_int64("x&S1", 0), 5);
  option_machine_io_label_set_value("S2");
  EXPECT_EQ(get_labeled_int("x", 0), 5);  // no key of its own: the value of all labels
  set_labeled_int("x", 7);
  option_machine_io_label_set_value("S1");
  EXPECT_EQ(get_labeled_int("x", 0), 5);  // its own key stays
  option_machine_io_label_set_value("S3");
  EXPECT_EQ(get_labeled_int("x", 0), 7);  // the value last written under any label
  EXPECT_EQ(get_labeled_int("never", -3), -3);

  option_machine_io_label_set_value("A&B");
  set_labeled_string("s&t", "v");
  EXPECT_EQ(settings_get_string("st&AB", ""), "v");
  EXPECT_EQ(settings_get_string("st&*", ""), "v");
  set_labeled_bool("b", true);
  EXPECT_EQ(settings_get_int64("b&AB", 0), 1);
  EXPECT_TRUE(get_labeled_bool("b", false));
  set_labeled_double("d", 0.25);
  EXPECT_EQ(get_labeled_double("d", 0.0), 0.25);
  settings_set_int64("wide&*", 0x1FFFFFFFFLL);
  EXPECT_EQ(get_labeled_int64("wide", 0), 0x1FFFFFFFFLL);
  EXPECT_EQ(get_labeled_int("wide", 0), -1);
  EXPECT_EQ(join_with_dot({"io", "S.1", "io"}), "io.S1.io");
  EXPECT_EQ(labeled_key("a&b", "*"), "ab&*");
  EXPECT_EQ(labeled_key("&&x&", "&L&1"), "x&L1");
  EXPECT_EQ(labeled_key("", ""), "&");
}

TEST_F(options_test, per_label_options_fall_back_to_all_labels_and_global_ones_ignore_labels) {
  option_automatic_vision_set("0");
  option_vision_scenario_identity_et_set("250");
  option_motion_move_cfg_axis_x_set("2 2 2");
  option_tray_inf_io_set("0");
  option_motion_auto_height_cfg_axis_z_set("0.1 0.1 0.1");
  EXPECT_EQ(settings_get_int64("vision_scenario_identity_et&*", 0), 250);
  EXPECT_EQ(settings_get_int64("vision_scenario_identity_et&S1", 0), 250);
  EXPECT_EQ(settings_get_string("motion_move_cfg_axis_x&S1", ""), "2.000 2.000 2.000");
  EXPECT_EQ(settings_get_string("motion_auto_height_cfg_axis_z", ""), "0.100 0.100 0.100");

  option_machine_io_label_set("S2");
  EXPECT_FALSE(option_automatic_vision_value());
  EXPECT_EQ(option_vision_scenario_identity_et_value(), 250);
  EXPECT_EQ(option_motion_move_cfg_axis_x_get(), "2.000 2.000 2.000");

  option_automatic_vision_set("1");
  option_machine_speed_set("2");
  option_machine_io_label_set("S1");
  EXPECT_FALSE(option_automatic_vision_value());  // S1 has its own key
  EXPECT_EQ(option_machine_speed_value(), 2);      // S1 never wrote it: the value of all labels
  EXPECT_EQ(option_io_tray_rows_value(), 20);      // never written: the default under every label
  option_machine_io_label_set("S9");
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
  EXPECT_TRUE(signals.empty());
  for (const char* bad : {"", "tray-to-tray", "Tray-to-Tray ", "Tray", "Foo-to-Bar", "TubeIn-to-TapeOut\n"})
    EXPECT_EQ(refusal_of([&] { option_machine_io_set(bad); }), "1 Not a valid io string.") << '"' << bad << '"';
  EXPECT_EQ(option_machine_io_get(), "TubeIn-to-TapeOut");
  settings_set_string("io.S1.io", "Foo-to-TubeOut");
  EXPECT_EQ(option_machine_io_get(), "Tray-to-TubeOut");  // a stored text reads in its canonical form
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
  machine_io_set_project_source([&] { return current; });

  option_machine_io_set("TapeIn-to-TubeOut");
  EXPECT_EQ(settings_get_string("io.S1.io", ""), "TapeIn-to-TubeOut");
  EXPECT_EQ(settings_get_string("io.S1.D1.io", ""), "TapeIn-to-TubeOut");
  EXPECT_EQ(settings_get_string("io.S1.D1.X.io", ""), "TapeIn-to-TubeOut");

  project["sid"] = 7;  // another project of the same device: its sid key is missing
  current = project;
  EXPECT_EQ(option_machine_io_get(), "TapeIn-to-TubeOut");
  settings_set_string("io.S1.D1.7.io", "TubeIn-to-Tray");
  EXPECT_EQ(option_machine_io_get(), "TubeIn-to-Tray");
  current.reset();
  EXPECT_EQ(option_machine_io_get(), "TapeIn-to-TubeOut");

  current = Json::Value(Json::objectValue);  // a project without device or sid
  option_machine_io_set("Tray-to-TapeOut");
  EXPECT_EQ(settings_get_string("io.S1..io", ""), "Tray-to-TapeOut");
  EXPECT_EQ(settings_get_string("io.S1...io", ""), "Tray-to-TapeOut");

  project["device"] = Json::Value(Json::arrayValue);
  current = project;
  EXPECT_EQ(standard_error_of([] { option_machine_io_get(); }), "Type is not convertible to string");
}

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
  auto order = all_options_order;
  std::erase(order, "vision_scenario_cpk_mark_et");
  auto move_after = [&order](const std::string& name, const std::string& after) {
    std::erase(order, name);
    order.insert(std::find(order.begin(), order.end(), after) + 1, name);
  };
  move_after("io_tubein_capacity", "io_tubeout_capacity");
  move_after("io_reelin_capacity", "io_reelout_capacity");
  move_after("io_reelout_capacity", "io_tubein_capacity");
  move_after("io_reelin_capacity", "io_reelout_capacity");
  move_after("io_use_tubein_capacity", "io_use_tubeout_capacity");
  move_after("io_use_reelin_capacity", "io_use_reelout_capacity");
  move_after("io_use_reelout_capacity", "io_use_tubein_capacity");
  move_after("io_use_reelin_capacity", "io_use_reelout_capacity");
  move_after("tray_as_trash", "automatic_economic");
  move_after("use_ancillary_tray", "tray_as_trash");
  return order;
}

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
  ASSERT_EQ(applied.size(), 120u);
  EXPECT_EQ(placed_names(&option_descriptor::apply_place), applied);
  EXPECT_EQ(applied[76], "io_tubeout_capacity");
  EXPECT_EQ(applied[83], "io_use_reelin_capacity");
  EXPECT_EQ(applied[95], "tray_as_trash");
}

TEST_F(options_test, the_all_options_view_holds_every_option_of_the_views_as_text) {
  option_io_pick_angle_set("-90");
  const auto object = options_to_json();
  EXPECT_EQ(object.size(), 123u);
  EXPECT_TRUE(object["machine_info"].isObject());
  EXPECT_EQ(object["machine_info"]["model"], "progent-tx50");
  EXPECT_EQ(object["correction_site_mounted"], false);
  for (const auto& name : all_options_order) {
    ASSERT_TRUE(object.isMember(name)) << name;
    EXPECT_TRUE(object[name].isString()) << name;
    EXPECT_EQ(object[name].asString(), option_get_text(row(name.c_str()))) << name;
  }
  for (const char* absent : {"default_nozzle", "last_ref_nozzle", "ng_corner_ord", "nozzle_z_offsets", "rally_point_ord",
                             "z_limit_rally_point", "z_limit_reelin", "z_limit_reelout", "z_limit_socket", "z_limit_tray"})
    EXPECT_FALSE(object.isMember(absent)) << absent;
  EXPECT_EQ(object["io_pick_angle"], "-90.00");
  EXPECT_EQ(object["motion_cfg_axis_r"], "1.000 1.000 1.000");
  EXPECT_EQ(object["machine_io"], "Tray-to-Tray");
  EXPECT_EQ(signals.size(), 1u);  // the set above only
}

TEST_F(options_test, posting_the_all_options_view_back_restores_the_same_texts) {
  option_machine_io_label_set("S2");
  option_io_place_angle_set("1.23456");
  option_vision_scenario_cpk_mark_et_set("700");
  auto body = options_to_json();
  body["vision_scenario_cpk_mark_et"] = "500";
  signals.clear();
  options_from_json(body);
  ASSERT_EQ(signals.size(), 120u);  // 119 options, machine_io silent, then the closing signal
  EXPECT_EQ(signals.front(), std::vector<std::string>{"machine_speed"});
  EXPECT_EQ(signals.back(), (std::vector<std::string>{"automatic_vision", "automatic_device"}));
  EXPECT_EQ(option_vision_scenario_cpk_mark_et_get(), "700");
  EXPECT_EQ(settings_get_double("io_place_angle&S2", 0.0), 1.23);  // stored again in its text form
  EXPECT_EQ(settings_get_int64("machine_speed&*", -1), 0);          // the label's value for all labels
  auto again = options_to_json();
  again["vision_scenario_cpk_mark_et"] = "500";
  EXPECT_EQ(again, body);
}

TEST_F(options_test, applying_a_body_follows_the_text_setters) {
  Json::Value body(Json::objectValue);
  body["machine_io_label"] = "S7";
  body["machine_speed"] = 2;
  body["machine_buzz"] = "";
  body["automatic_multipick"] = 3.0;
  body["automatic_clean_cut"] = "9";
  body["motion_move_cfg_axis_r"] = "0.5 0.25 2";
  body["automatic_global_device_max_fail_in_row"] = "7";
  body["clamp_on_wait"] = Json::Value();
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

  Json::Value failing(Json::objectValue);
  failing["machine_speed"] = "1";
  failing["automatic_global_device_max_fail_in_row"] = "0";
  failing["tray_inf_io"] = "0";
  signals.clear();
  EXPECT_EQ(refusal_of([&] { options_from_json(failing); }), bad_arguments);
  EXPECT_EQ(option_machine_speed_value(), 1);  // before the failing key
  EXPECT_TRUE(option_tray_inf_io_value());     // after it
  EXPECT_EQ(signals, std::vector<std::vector<std::string>>{{"machine_speed"}});

  Json::Value boolean_body(Json::objectValue);
  boolean_body["automatic_vision"] = true;
  EXPECT_EQ(standard_error_of([&] { options_from_json(boolean_body); }), "invalid stol argument");
  Json::Value array_member(Json::objectValue);
  array_member["machine_buzz"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(standard_error_of([&] { options_from_json(array_member); }), "Type is not convertible to string");
  signals.clear();
  EXPECT_EQ(standard_error_of([] { options_from_json(json_names({"machine_speed"})); }),
            "in Json::Value::find(begin, end): requires objectValue or nullValue");
  EXPECT_TRUE(signals.empty());
  options_from_json(Json::Value());
  EXPECT_EQ(signals, (std::vector<std::vector<std::string>>{{"automatic_vision", "automatic_device"}}));
}

TEST_F(options_test, the_requested_options_view_answers_known_names_only) {
  const auto object = options_with_to_json(json_names({"machine_speed", "nosuch", "machine_speed", "motion_move_cfg_axis_r"}));
  EXPECT_EQ(object.getMemberNames(), (std::vector<std::string>{"machine_info", "machine_speed", "motion_move_cfg_axis_r"}));
  EXPECT_EQ(object["machine_speed"], "0");
  EXPECT_EQ(signals, (std::vector<std::vector<std::string>>{{"automatic_vision", "automatic_device"}}));
  for (const auto& names : {json_names({"correction_site_mounted"}), json_names({"ng_corner_ord"}), json_names({}),
                            Json::Value("machine_speed"), Json::Value(3), Json::Value()})
    EXPECT_EQ(options_with_to_json(names).getMemberNames(), std::vector<std::string>{"machine_info"}) << json_to_string(names);
  Json::Value numbered(Json::arrayValue);
  numbered.append(12);
  EXPECT_EQ(options_with_to_json(numbered).getMemberNames(), std::vector<std::string>{"machine_info"});
  Json::Value object_names(Json::objectValue);
  object_names["a"] = "machine_speed";
  EXPECT_EQ(standard_error_of([&] { options_with_to_json(object_names); }),
            "in Json::Value::operator[](ArrayIndex)const: requires arrayValue");
  Json::Value nested(Json::arrayValue);
  nested.append(Json::Value(Json::objectValue));
  EXPECT_EQ(standard_error_of([&] { options_with_to_json(nested); }), "Type is not convertible to string");
}

TEST_F(options_test, the_settings_file_holds_the_keys_of_each_scope_and_type) {
  option_machine_io_label_set("S&2");
  option_machine_speed_set("2");
  EXPECT_EQ(refusal_of([] { option_machine_speed_set("3"); }), bad_arguments);
  option_io_pick_angle_set("-90");
  option_motion_move_cfg_axis_x_set("2 2 2");
  option_motion_auto_height_cfg_axis_z_set("0.1 0.2 0.3");
  option_tray_inf_io_set("0");
  option_tray_inf_io_set("0");
  option_machine_io_set("TubeIn-to-TapeOut");
  options_to_json();
  settings_db_flush();
  const auto rows = sqlite_query(settings_file(),
                                 "SELECT name, value FROM settings WHERE name GLOB 'machine*' OR name GLOB 'io*' OR "
                                 "name GLOB 'motion*' OR name GLOB 'tray*' ORDER BY name;");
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

TEST_F(options_test, marker_hooks_hold_one_handle_between_start_and_shutdown) {
  marker_load();
  marker_init();
  marker_init();
  marker_uninit();
  marker_uninit();
}

}  // namespace
