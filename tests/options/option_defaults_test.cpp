// Every option against the option tables of the machine's description: its default text on a fresh
// settings store, the range its setter keeps to (both edges accepted, one step beyond refused) with
// the text form it reads back in, the settings keys of its scope, and the defaults that follow the
// machine model.
#include "options_fixture.h"
#include "sqlite_file.h"

#include "options/options.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The kind of value decides how cases_of picks test values and how text_form writes them back. The
// trailing underscores are there because int, bool and double are keywords.
enum class value_type { int_, bool_, double_, text, flow, speed_triple };
// Where an option is stored: global under its bare name, per_label under both "name&*" and
// "name&<label>", flow_keys under "io.<label>.io".
enum class scope { global, per_label, flow_keys };
using enum value_type;
using enum scope;

// A default that the model decides (the table of model defaults below).
constexpr const char* by_model = nullptr;

// One line of the description. The range is text that cases_of parses, so a new wording needs a
// matching branch there. A null default_text sends the lookup to model_default.
struct option_row {
  const char* name;
  value_type type;
  const char* default_text;
  const char* range;  // as the tables write it: "any", "0 to 3", "> 0", ">= 0", "1 only", ...
  scope keys;
};

// One row per option, table by table: machine and flow, run, tray and height limits, tube and
// tape feeders, vision and reference points, motion profiles, pick-and-place timing and tolerances.
const option_row option_rows[] = {
    {"last_ref_nozzle", int_, "0", "0 to 3", global},
    {"machine_buzz", int_, "0", "0 to 2", global},
    {"machine_io", flow, "Tray-to-Tray", "canonical flow name", flow_keys},
    {"machine_io_label", text, "S1", "any", global},
    {"machine_io_model", text, by_model, "any", global},
    {"machine_speed", int_, "0", "0 to 2", per_label},
    {"auto_fetch_usage_info", bool_, "0", "any", global},
    {"auto_skip_failed_socket", bool_, "0", "any", global},
    {"automatic_clean_cut", bool_, "0", "any", global},
    {"automatic_device", bool_, "1", "any", per_label},
    {"automatic_device_max_fail_in_row", int_, "4", "> 0", global},
    {"automatic_device_maximum_wait", int_, "300", "any", per_label},
    {"automatic_economic", bool_, "0", "any", global},
    {"automatic_global_device_max_fail_in_row", int_, "4", "> 0", global},
    {"automatic_multipick", int_, "4", "any", per_label},
    {"automatic_multipick_in", int_, "1", "any", per_label},
    {"automatic_socket_recorrection", int_, "3", ">= 0", per_label},
    {"automatic_stop_at_device_max_fail_in_row", bool_, "0", "any", global},
    {"automatic_stop_at_ng_full", bool_, "0", "any", global},
    {"automatic_vision", bool_, "1", "any", per_label},
    {"automatic_vision_empty_check", bool_, "0", "any", per_label},
    {"automatic_vision_mode", int_, "0", "any", per_label},
    {"automatic_warm_up", int_, "300", "any", global},
    {"automatic_warn_at_device_disable", bool_, "0", "any", per_label},
    {"clamp_off_wait", int_, "2000", ">= 0", global},
    {"clamp_on_wait", int_, "2000", ">= 0", global},
    {"default_nozzle", int_, "0", "0 to 3", global},
    {"io_ancillary_tray_cols", int_, "20", "1 to 120", per_label},
    {"io_ancillary_tray_rows", int_, "4", "1 to 120", per_label},
    {"io_pick_angle", double_, "0.00", "any", per_label},
    {"io_place_angle", double_, "0.00", "any", per_label},
    {"io_place_angle_at_ng", double_, "0.00", "any", per_label},
    {"io_trashtray_cols", int_, "5", "1 to 120", per_label},
    {"io_trashtray_rows", int_, "15", "1 to 120", per_label},
    {"io_tray_cols", int_, "10", "1 to 120", per_label},
    {"io_tray_rows", int_, "20", "1 to 120", per_label},
    {"laser_marker_clearance", int_, "40", "any", per_label},
    {"tray_as_trash", bool_, "0", "any", per_label},
    {"tray_inf_io", bool_, "1", "any", global},
    {"use_ancillary_tray", bool_, "0", "any", per_label},
    {"z_limit_rally_point", double_, "30.00", "0 to 30", global},
    {"z_limit_reelin", double_, "30.00", "0 to 30", global},
    {"z_limit_reelout", double_, "30.00", "0 to 30", global},
    {"z_limit_socket", double_, "30.00", "0 to 30", global},
    {"z_limit_tray", double_, "30.00", "0 to 30", global},
    {"io_reelin_capacity", int_, "0", ">= 0", per_label},
    {"io_reelin_cell_number", int_, "1", "1 only", per_label},
    {"io_reelout_capacity", int_, "0", ">= 0", per_label},
    {"io_reelout_cell_clearance", double_, "8.00", "any", per_label},
    {"io_reelout_cell_number", int_, "4", "1 to 4", per_label},
    {"io_tubein_capacity", int_, "100", ">= 0", per_label},
    {"io_tubein_cell_clearance", double_, "8.00", "any", per_label},
    {"io_tubein_cell_number", int_, "8", "1 to 8", per_label},
    {"io_tubeout_capacity", int_, "100", ">= 0", per_label},
    {"io_tubeout_cell_clearance", double_, "8.00", "any", per_label},
    {"io_tubeout_cell_number", int_, "8", "1 to 8", per_label},
    {"io_use_reelin_capacity", bool_, "0", "any", per_label},
    {"io_use_reelout_capacity", bool_, "0", "any", per_label},
    {"io_use_tubein_capacity", bool_, "0", "any", per_label},
    {"io_use_tubeout_capacity", bool_, "0", "any", per_label},
    {"reelin_air_pull_time", int_, "100", "any", per_label},
    {"reelin_air_push_time", int_, "100", "any", per_label},
    {"reelin_ele_wait_time", int_, "1000", "any", per_label},
    {"reelout_timing_high", int_, "100", "any", global},
    {"reelout_timing_timeout", int_, "100", "any", global},
    {"reelout_timing_wait", int_, "100", "any", global},
    {"tube_in_cell_wait", int_, "1000", ">= 0", per_label},
    {"tube_out_cell_wait", int_, "1000", ">= 0", per_label},
    {"ng_corner_ord", text, by_model, "any", global},
    {"rally_point_ord", text, by_model, "any", global},
    {"vision_scenario_bare_nozzle_et", int_, "15", "any", global},
    {"vision_scenario_cpk_mark_et", int_, "1000", "any", global},
    {"vision_scenario_footprint_et", int_, "100", "any", per_label},
    {"vision_scenario_identity_et", int_, "100", "any", per_label},
    {"vision_scenario_input_cell_et", int_, "100", "any", per_label},
    {"vision_scenario_ng_corner_et", int_, "5", "any", global},
    {"vision_scenario_output_cell_et", int_, "100", "any", per_label},
    {"vision_scenario_rally_point_et", int_, "5", "any", global},
    {"vision_scenario_ref_point_et", int_, "100", "any", global},
    {"vision_scenario_socket_cell_et", int_, "100", "any", per_label},
    {"motion_auto_height_cfg_axis_z", speed_triple, "0.005 0.005 0.005", "any", global},
    {"motion_cfg_axis_r", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_ix_cfg_axis_x", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_ix_cfg_axis_y", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_move_cfg_axis_r", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_move_cfg_axis_x", speed_triple, "0.500 0.500 0.500", "any", per_label},
    {"motion_move_cfg_axis_y", speed_triple, "0.500 0.500 0.500", "any", per_label},
    {"motion_move_cfg_axis_z", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_pick_ascend_cfg_z_at_correction", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_pick_ascend_cfg_z_at_slot", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_pick_ascend_cfg_z_at_socket", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_pick_descend_cfg_z_at_correction", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_pick_descend_cfg_z_at_slot", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_pick_descend_cfg_z_at_socket", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_place_ascend_cfg_z_at_correction", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_place_ascend_cfg_z_at_slot", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_place_ascend_cfg_z_at_socket", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_place_descend_cfg_z_at_correction", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_place_descend_cfg_z_at_slot", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_place_descend_cfg_z_at_socket", speed_triple, "1.000 1.000 1.000", "any", per_label},
    {"motion_pp_pick_gap_at_correction", double_, "1.00", "-5.0 to 2.0", per_label},
    {"motion_pp_pick_gap_at_slot", double_, "1.00", "-5.0 to 2.0", per_label},
    {"motion_pp_pick_gap_at_socket", double_, "1.00", "-5.0 to 2.0", per_label},
    {"motion_pp_place_gap_at_correction", double_, "-1.00", "-5.0 to 2.0", per_label},
    {"motion_pp_place_gap_at_slot", double_, "-1.00", "-5.0 to 2.0", per_label},
    {"motion_pp_place_gap_at_socket", double_, "-1.00", "-5.0 to 2.0", per_label},
    {"motion_pp_pick_stable_time_at_correction", int_, "100", "any", per_label},
    {"motion_pp_pick_stable_time_at_slot", int_, "100", "any", per_label},
    {"motion_pp_pick_stable_time_at_socket", int_, "100", "any", per_label},
    {"motion_pp_pick_wait_at_correction", int_, "200", "any", per_label},
    {"motion_pp_pick_wait_at_slot", int_, "200", "any", per_label},
    {"motion_pp_pick_wait_at_socket", int_, "200", "any", per_label},
    {"motion_pp_place_puff_time_at_correction", int_, "100", "any", per_label},
    {"motion_pp_place_puff_time_at_slot", int_, "100", "any", per_label},
    {"motion_pp_place_puff_time_at_socket", int_, "100", "any", per_label},
    {"motion_pp_place_stable_time_at_correction", int_, "100", "any", per_label},
    {"motion_pp_place_stable_time_at_slot", int_, "100", "any", per_label},
    {"motion_pp_place_stable_time_at_socket", int_, "100", "any", per_label},
    {"motion_pp_place_wait_at_correction", int_, "200", "any", per_label},
    {"motion_pp_place_wait_at_slot", int_, "200", "any", per_label},
    {"motion_pp_place_wait_at_socket", int_, "200", "any", per_label},
    {"multipick_in_tolerance_x", double_, "0.20", "any", per_label},
    {"multipick_in_tolerance_y", double_, "0.20", "any", per_label},
    {"multipick_in_tolerance_z", double_, "0.20", "any", per_label},
    {"multipick_tolerance_x", double_, "1.00", "any", per_label},
    {"multipick_tolerance_y", double_, "1.00", "any", per_label},
    {"multipick_tolerance_z", double_, "1.00", "any", per_label},
    {"unattended_tolerance_x", double_, "1.00", "any", per_label},
    {"unattended_tolerance_y", double_, "1.00", "any", per_label},
    {"unattended_tolerance_z", double_, "1.00", "any", per_label},
    {"nozzle_z_offsets", text, "0.0 0.0 0.0 0.0", "any", global},
};

// The defaults that depend on the machine model.
struct model_defaults_row {
  std::vector<int> model_ids;
  const char* machine_io_model;
  const char* ng_corner_ord;
  const char* rally_point_ord;
};
// Lookup takes the first row that lists the id, so an id belongs in one row. Ids 110 and 111 have
// defaults here but no name among the selectable models, so the test that walks those models does
// not reach them.
const model_defaults_row model_defaults[] = {
    {{110, 111, 8, 9}, "M8", "0.0 0.0 0.0", "0.0 0.0 0.0"},
    {{6, 22, 30, 31}, "S4", "560 80 0.0", "560 180 0.0"},
    {{25}, "M8", "560 80 0.0", "560 180 0.0"},
    {{23}, "S4", "180 80 0.0", "180 180 0.0"},
    {{24}, "M8", "180 80 0.0", "180 180 0.0"},
};
// The name opens the settings and the number finds the expected row above, so each id here must
// appear in that table.
const std::pair<const char*, int> selectable_models[] = {{"tx20", 8},  {"tx20m", 9}, {"tx30", 6},
                                                         {"tx50", 22}, {"tx50x", 25}, {"tx50e", 23},
                                                         {"tx50ex", 24}, {"tx50a", 30}, {"tx70", 31}};

const model_defaults_row& defaults_of(int id) {
  for (const auto& row : model_defaults)
    if (std::find(row.model_ids.begin(), row.model_ids.end(), id) != row.model_ids.end()) return row;
  // An id without a row is a mistake in the tables; throwing fails the test at once instead of
  // comparing against some other model's defaults.
  throw std::logic_error("no model defaults for " + std::to_string(id));
}

// Meant for the three options whose default_text is null. Another option marked by_model ends in
// the logic_error until it gets a column and a branch here.
std::string model_default(const option_row& row, int id) {
  const auto& defaults = defaults_of(id);
  const std::string name = row.name;
  if (name == "machine_io_model") return defaults.machine_io_model;
  if (name == "ng_corner_ord") return defaults.ng_corner_ord;
  if (name == "rally_point_ord") return defaults.rally_point_ord;
  throw std::logic_error("no model default for " + name);
}

// The text form an accepted text reads back in.
std::string text_form(value_type type, const std::string& given) {
  switch (type) {
    // Passing through a number gives the canonical form, without leading zeros or a plus sign.
    case int_: return std::to_string(std::stol(given));
    // Whatever is not zero reads back as "1", so a given "-1" comes back as "1".
    case bool_: return std::stol(given) != 0 ? "1" : "0";
    // Reals read back with two decimals: "-1000000" becomes "-1000000.00".
    case double_: return fmt::format("{:.2f}", std::stod(given));
    case speed_triple: {
      std::istringstream fields(given);
      double speed = 0, acceleration = 0, deceleration = 0;
      fields >> speed >> acceleration >> deceleration;
      // Three decimals for each field, so "-1 0 1000" becomes "-1.000 0.000 1000.000".
      return fmt::format("{:.3f} {:.3f} {:.3f}", speed, acceleration, deceleration);
    }
    case text:
    case flow: return given;
  }
  // Each enumerator returns inside the switch; this return covers a value outside the enumeration.
  return given;
}

// A text to hand to the setter and whether the setter must take it.
struct range_case {
  std::string given;
  bool accepted;
};

// What a range accepts and refuses: both edges, and one step beyond each (0.01 for reals).
std::vector<range_case> cases_of(const option_row& row) {
  // A named string is needed here: the match results point into it, so it has to outlive them.
  const std::string range = row.range;
  const std::string step = row.type == double_ ? "0.01" : "1";
  // Moves an edge by one step, down for -1 and up for +1. Formatting rounds away floating-point
  // noise, so the edges of "-5.0 to 2.0" give "-5.01" and "2.01", while those of "0 to 3" for an
  // integer give "-1" and "4".
  auto beyond = [&](const std::string& edge, int direction) {
    const double value = std::stod(edge) + direction * std::stod(step);
    return row.type == double_ ? fmt::format("{:.2f}", value) : fmt::format("{}", static_cast<long long>(value));
  };
  std::smatch match;
  // The whole range text must match, not just a part of it, so the order of these branches does
  // not matter. Accepted edges come first and refused values last, which lets the range test check
  // that a refusal leaves the last accepted value in place.
  if (std::regex_match(range, match, std::regex(R"((-?[0-9.]+) to (-?[0-9.]+))")))
    return {{match[1], true}, {match[2], true}, {beyond(match[1], -1), false}, {beyond(match[2], +1), false}};
  // With no upper bound described, the largest 32-bit integer must be accepted: ">= 0" gives "0"
  // and "2147483647" as accepted and "-1" as refused.
  if (std::regex_match(range, match, std::regex(R"(>= (-?[0-9]+))")))
    return {{match[1], true}, {"2147483647", true}, {beyond(match[1], -1), false}};
  // The edge itself is refused here: "> 0" accepts "1" and refuses "0".
  if (std::regex_match(range, match, std::regex(R"(> (-?[0-9]+))")))
    return {{beyond(match[1], +1), true}, {"2147483647", true}, {match[1], false}};
  // A single permitted value is tried with both neighbours: "1 only" accepts "1" and refuses "0"
  // and "2".
  if (std::regex_match(range, match, std::regex(R"((-?[0-9]+) only)")))
    return {{match[1], true}, {beyond(match[1], -1), false}, {beyond(match[1], +1), false}};
  // Flow names are case-sensitive, so the lower-case spelling of a valid flow must be refused.
  if (range == "canonical flow name") return {{"TubeIn-to-TapeOut", true}, {"tray-to-tray", false}};
  // Without limits there is nothing to refuse, so the values are extremes of the type, or a plain
  // sample for texts and triples.
  if (range == "any") {
    switch (row.type) {
      case int_: return {{"-2147483648", true}, {"2147483647", true}};
      case bool_: return {{"-1", true}, {"0", true}};
      case double_: return {{"-1000000", true}, {"1000000", true}};
      case speed_triple: return {{"-1 0 1000", true}};
      case text: return {{"any text", true}};
      case flow: break;
    }
  }
  // Reached by a range wording that no branch knows, and by a flow described as "any". Throwing
  // keeps such a row from passing without having been tested.
  throw std::logic_error(std::string("no cases for the range ") + row.range);
}

// A flow is refused with a message of its own; the other types share the general one for bad
// arguments.
std::string refusal_text(const option_row& row) {
  return row.type == flow ? "1 Not a valid io string." : bad_arguments;
}

const option_descriptor& option_named(const char* name) {
  const option_descriptor* option = option_find(name);
  // The lookup returns null for an unknown name. Throwing names the missing option and ends the
  // test before a null pointer is used.
  if (!option) throw std::logic_error(std::string("the program has no option ") + name);
  return *option;
}

TEST_F(options_test, the_program_has_the_options_of_the_tables_and_no_other) {
  std::set<std::string> described;
  // A set would silently swallow a row entered twice, so the result of each insert is checked.
  for (const auto& row : option_rows) EXPECT_TRUE(described.insert(row.name).second) << row.name << " twice";
  std::set<std::string> programmed;
  for (const auto& option : option_table()) programmed.insert(option.name);
  EXPECT_EQ(programmed, described);
  // The comparison above would still hold if an option were dropped from the program and the
  // tables together; the fixed count catches that, and it has to be updated whenever an option is
  // added.
  EXPECT_EQ(described.size(), 131u);
}

TEST_F(options_test, every_option_reads_its_described_default_on_a_fresh_store) {  // on tx50
  for (const auto& row : option_rows) {
    // 22 is the id of tx50 in the list of selectable models.
    const std::string expected = row.default_text ? row.default_text : model_default(row, 22);
    EXPECT_EQ(option_get_text(option_named(row.name)), expected) << row.name;
  }
}

TEST_F(options_test, every_option_keeps_to_its_described_range) {
  for (const auto& row : option_rows) {
    const auto& option = option_named(row.name);
    // Holds the text the option should read back at each point. It is read anew for each row
    // because an earlier row can move it: once machine_io_label has been set to "any text", the
    // per-label options after it work under that label.
    std::string current = option_get_text(option);
    for (const auto& c : cases_of(row)) {
      // For machine_buzz, with its range of 0 to 2, the sequence is "0" and "2" accepted, then
      // "-1" and "3" refused.
      const std::string outcome = refusal_of([&] { option_set_text(option, c.given); });
      if (c.accepted) {
        EXPECT_EQ(outcome, "accepted") << row.name << " " << c.given;
        current = text_form(row.type, c.given);
      } else {
        EXPECT_EQ(outcome, refusal_text(row)) << row.name << " " << c.given;
      }
      // Checked after refusals too: in the machine_buzz sequence both refused values must leave
      // the option at "2".
      EXPECT_EQ(option_get_text(option), current) << row.name << " after " << c.given;
    }
  }
}

TEST_F(options_test, every_option_is_stored_under_the_keys_of_its_scope) {
  for (const auto& row : option_rows) {
    const auto& option = option_named(row.name);
    const auto cases = cases_of(row);
    // A value other than the default where the range has one; the option is not read before, so
    // that the store has no cached value that would spare it the write.
    const std::string default_text = row.default_text ? row.default_text : model_default(row, 22);
    // The comparison uses the read-back form, so a text that merely spells the default differently
    // does not count as another value. For machine_buzz, "0" equals the default and "2" is chosen.
    auto written = std::find_if(cases.begin(), cases.end(), [&](const range_case& c) {
      return c.accepted && text_form(row.type, c.given) != default_text;
    });
    // A range such as "1 only" with default 1 has no other value to offer, so the accepted default
    // itself is written.
    if (written == cases.end())
      written = std::find_if(cases.begin(), cases.end(), [](const range_case& c) { return c.accepted; });
    option_set_text(option, written->given);
    // The query below reads the file itself, so the queued write has to be there first.
    settings_db_flush();
    // Read after the write, because the machine_io_label row changes the label itself. That row
    // must directly follow machine_io in the table: a row tested between them under the old label
    // would find the flow key that machine_io left and report it as its own.
    const std::string label = option_machine_io_label_value();
    const std::string name = row.name;
    // Asks for every key form an option could have, not just the expected ones, so that a write in
    // the wrong scope appears as an extra row.
    const auto stored = sqlite_query(settings_file(), fmt::format("SELECT name FROM settings WHERE name IN ('{0}', "
                                                                  "'{0}&*', '{0}&{1}', 'io.{1}.io') ORDER BY name;",
                                                                  name, label));
    sqlite_rows expected;
    switch (row.keys) {
      case global: expected = {{name}}; break;
      case per_label: expected = {{name + "&*"}, {name + "&" + label}}; break;
      case flow_keys: expected = {{"io." + label + ".io"}}; break;
    }
    // Puts the expected names in ascending order to match the query's ORDER BY; where "&<label>"
    // sorts relative to "&*" depends on the label.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected) << row.name;
  }
}

// The store keeps the first default it hands out, so each model's defaults are read after its
// caches are emptied.
TEST_F(options_test, the_model_decides_the_defaults_the_tables_give_by_model) {
  for (const auto& [model, id] : selectable_models) {
    SCOPED_TRACE(model);
    // The store is closed and opened again under the next model's name, and the rollback then
    // empties what it holds. All three steps come before the first read, since a default handed
    // out earlier would be returned again for this model.
    db_settings_close();
    open_settings(model);
    settings_rollback(0);
    for (const auto& row : option_rows) {
      // Rows with a fixed default do not depend on the model and are covered by the test on a
      // fresh store.
      if (row.default_text) continue;
      EXPECT_EQ(option_get_text(option_named(row.name)), model_default(row, id)) << row.name;
    }
  }
}

}  // namespace
