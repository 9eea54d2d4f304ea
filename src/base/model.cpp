/*
 * Holds the table of models and the one model this process runs as. machine_code_init turns the
 * name the program was started under into a model id and stores it; the other machine_ functions
 * that describe the model read that id and look it up in the table or in maps built from it.
 * machine_set_executable therefore has to come before machine_code_init, and both before the
 * description is asked for. Until then the id is 0, which no row has: the key functions throw,
 * while the display name is "n/a" and the facts are the default ones.
 */
#include "base/model.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

// The distributor the build is made for, fixed by the build (cmake -DZUBAL_AGENT_CODE=5).
#ifndef ZUBAL_AGENT_CODE
#define ZUBAL_AGENT_CODE 0
#endif

namespace {

// One model. A row without a short key is left out of the three key maps, so it can't be selected
// by name, yet find_model still finds it by id: 110 has facts and a display name but no entry in
// model_long_keys.
struct model_row {
  const char* key;
  int id;
  const char* short_key;       // null: not selectable
  const char* display_agent5;  // the display name for agent code 5, null: the long key
  // Rows fill these by position, so a field added or moved in model_facts must be followed in
  // every row; two neighbouring flags swapped by mistake would still compile.
  model_facts facts;
};

using enum camera_library_t;
using enum avatar_variant_t;
using enum plc_link_t;
using enum axis_defaults_group_t;
using enum socket_layout_group_t;
using enum motion_axes_t;
using enum nozzle_clamp_t;
using enum clamp_kind_t;
using enum socket_map_t;
using enum out_patterns_t;

// The product line; the long key is always "progent-" + key. The second line of a row holds its
// facts in the order of model_facts: camera library, aggregate, PLC link, axis defaults, NG-tray
// head of the configuration file, first fixed settings set, socket rows, io model, ng_corner_ord,
// rally_point_ord, motion axes, nozzles, homing of the rotation axis, nozzle clamp,
// vision target scale, reject-tray origin from the configuration, socket clamps, programmer sites,
// ancillary tray, fixed camera, socket map, output multi-pick patterns, rally point, nozzle grid,
// gripper lamp.
constexpr model_row model_table[] = {
    {"tx10", 110, nullptr, nullptr,
     {hv1351, vardex, no_plc_link, axes_tx10, true, true, sites_ab_shv, "M8",
      "0.0 0.0 0.0", "0.0 0.0 0.0", gantry_only, 1, false, clamp_at_slots, "0.06 0.06", false,
      no_clamps, 1, false, false, first_free_nozzle, no_out_patterns, false, false, false}},
    {"tx10p", 111, nullptr, nullptr,
     {mercurius, vardex, no_plc_link, axes_tx10, true, true, sites_ab_shv, "M8",
      "0.0 0.0 0.0", "0.0 0.0 0.0", gantry_only, 1, false, clamp_at_sockets, "0.06 0.06", false,
      no_clamps, 1, false, false, first_free_nozzle, no_out_patterns, false, false, false}},
    {"tx20", 8, "20", nullptr,
     {hv1351, vardex, no_plc_link, axes_tx20_tx50, true, true, sites_ab_shv, "M8",
      "0.0 0.0 0.0", "0.0 0.0 0.0", rotation_on_3, 1, true, clamp_at_sockets, "0.06 0.06", true,
      no_clamps, 4, false, true, first_free_nozzle, no_out_patterns, false, false, true}},
    {"tx20m", 9, "20m", nullptr,
     {hv1351, vardex, no_plc_link, axes_tx20_tx50, true, true, sites_ab_shv, "M8",
      "0.0 0.0 0.0", "0.0 0.0 0.0", rotation_on_3, 1, true, clamp_at_sockets, "0.06 0.06", true,
      no_clamps, 4, false, true, first_free_nozzle, no_out_patterns, false, false, true}},
    {"tx30", 6, "30", "TX30-Q400",
     {hv1351, plain, tx30_serial, axes_tx30, false, false, sites_abcd_shv, "S4",
      "560 80 0.0", "560 180 0.0", rotation_on_4_to_7, 4, false, no_nozzle_clamp, "0.06 0.06", false,
      clamp_30, 8, false, true, map_tx50, s4_four_nozzles, true, true, false}},
    {"tx50", 22, "50", "QM-500",
     {mercurius, plain, tx50_clamp_server, axes_tx20_tx50, false, false, sites_abcd_shv, "S4",
      "560 80 0.0", "560 180 0.0", rotation_on_4_to_7, 4, false, no_nozzle_clamp, "0.025 0.025", false,
      clamp_50, 8, false, true, map_tx50, s4_four_nozzles, true, true, false}},
    {"tx50x", 25, "50x", "QM-500X",
     {mercurius, plain, tx50_clamp_server, axes_tx20_tx50, false, false, sites_abc_m, "M8",
      "560 80 0.0", "560 180 0.0", rotation_on_4_to_7, 4, false, no_nozzle_clamp, "0.06 0.06", false,
      clamp_50, 6, false, true, map_tx50x, m8_four_nozzles, true, false, false}},
    {"tx50e", 23, "50e", "QM-500E",
     {mercurius, plain, no_plc_link, axes_tx50e, false, true, sites_ab_shv, "S4",
      "180 80 0.0", "180 180 0.0", rotation_on_3, 2, true, no_nozzle_clamp, "0.025 0.025", false,
      clamp_50e, 4, false, true, map_tx50e, s4_two_nozzles, true, true, false}},
    {"tx50ex", 24, "50ex", "QM-500EX",
     {mercurius, plain, no_plc_link, axes_tx50e, false, true, sites_ab_m, "M8",
      "180 80 0.0", "180 180 0.0", rotation_on_3, 2, false, no_nozzle_clamp, "0.06 0.06", false,
      clamp_50e, 4, false, true, map_tx50ex, m8_two_nozzles, true, false, false}},
    {"tx50a", 30, "50a", nullptr,
     {mercurius, plain, tx50_clamp_server, axes_tx20_tx50, false, false, sites_abcd_shv, "S4",
      "560 80 0.0", "560 180 0.0", rotation_on_4_to_7, 4, false, no_nozzle_clamp, "0.025 0.025", false,
      clamp_50, 8, true, true, map_tx50, s4_four_nozzles, true, true, false}},
    {"tx70", 31, "70", nullptr,
     {mercurius, plain, tx50_clamp_server, axes_tx70, false, false, sites_abcd_shv, "S4",
      "560 80 0.0", "560 180 0.0", rotation_on_4_to_7, 4, false, no_nozzle_clamp, "0.025 0.025", false,
      clamp_50, 8, true, true, first_free_nozzle, no_out_patterns, true, true, false}},
};

// Searches all rows, selectable or not; the pointer refers to the constant table and stays valid
// for the whole run.
const model_row* find_model(int id) {
  for (const auto& row : model_table)
    if (row.id == id) return &row;
  return nullptr;
}

// Atomic, so that any thread may read the id; the name below is a plain string without a lock and
// must be set before other threads use it.
std::atomic<int> selected_model{0};
std::string executable_name;

// The message of a failed lookup lists every selectable model in id order, beginning with "6 =
// progent-tx30;".
std::string long_key_or_throw(int id) {
  const auto& keys = model_long_keys();
  if (const auto found = keys.find(id); found != keys.end()) return found->second;
  std::string listing;
  for (const auto& [row_id, key] : keys) listing += fmt::format("{} = {};\n", row_id, key);
  throw std::runtime_error(fmt::format("bad key {};\n{}", id, listing));
}

// The search resumes behind the inserted text, so a replacement that contains the searched text
// can't loop forever. The searched text must not be empty, since that matches at every position.
void replace_all(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

// Each selectable model is entered under two names, so "tx50" and "tx50_cpk" both give 22. The map
// is built at the first call, which the language makes thread-safe for a local static, and the
// reference stays valid afterwards.
const std::map<std::string, int>& model_key_ids() {
  static const std::map<std::string, int> table = [] {
    std::map<std::string, int> rows;
    for (const auto& row : model_table) {
      if (!row.short_key) continue;
      rows.emplace(row.key, row.id);
      rows.emplace(std::string(row.key) + "_cpk", row.id);
    }
    return rows;
  }();
  return table;
}

const std::map<int, std::string>& model_short_keys() {
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> rows;
    for (const auto& row : model_table)
      if (row.short_key) rows.emplace(row.id, row.short_key);
    return rows;
  }();
  return table;
}

const std::map<int, std::string>& model_long_keys() {
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> rows;
    for (const auto& row : model_table)
      if (row.short_key) rows.emplace(row.id, std::string("progent-") + row.key);
    return rows;
  }();
  return table;
}

void machine_set_executable(const std::string& argv0) { executable_name = argv0; }

std::string machine_executable_path() {
  // The name as started, so that a link named after a model selects that model. A bare name (found
  // through the search path) is placed in the directory of the running image; without a name
  // (a test program, a library user) the running image itself stands in.
  if (executable_name.find('/') != std::string::npos) return executable_name;
  char buffer[4096];
  // readlink writes no terminating zero, so the string below is built from the returned size.
  const ssize_t size = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // If the link can't be read, the name goes back as it was given, bare or empty.
  if (size <= 0) return executable_name;
  const boost::filesystem::path image(std::string(buffer, static_cast<std::size_t>(size)));
  if (executable_name.empty()) return image.string();
  return (image.parent_path() / executable_name).string();
}

// stem() drops the directory and the last extension: "/opt/bin/tx50.bin" gives "tx50".
std::string machine_exec() { return boost::filesystem::path(machine_executable_path()).stem().string(); }

// Selects the model by the executable's name. An unknown name throws before the store, so the
// earlier selection stays.
void machine_code_init() {
  std::string key = machine_exec();
  if (key.rfind("txany", 0) == 0) {
    const char* any = std::getenv("TXANY");
    // Only the "txany" part is replaced and a suffix survives: "txany_cpk" with TXANY=tx30 becomes
    // "tx30_cpk", id 6, and without the variable "tx50a_cpk", id 30. A variable that is set but
    // empty is used as it is, which turns plain "txany" into an empty key and ends in the
    // exception below.
    replace_all(key, "txany", any ? any : "tx50a");
  }
  const auto& ids = model_key_ids();
  const auto found = ids.find(key);
  if (found == ids.end()) throw std::runtime_error(fmt::format("bad key {};", key));
  selected_model = found->second;
}

int machine_code() { return selected_model; }

// Throws for id 0, so it needs a successful machine_code_init first.
std::string machine_code_s() {
  const auto& keys = model_short_keys();
  const int id = machine_code();
  if (const auto found = keys.find(id); found != keys.end()) return found->second;
  throw std::runtime_error(fmt::format("bad key {};", id));
}

std::string machine_model() { return long_key_or_throw(machine_code()); }

std::string machine_model_s() {
  const std::string key = long_key_or_throw(machine_code());
  // The cut starts at the dash and keeps it: "progent-tx50" gives "-tx50".
  return key.substr(key.find('-'));
}

// Works for every row and never throws. Id 22 gives "QM-500" for agent code 5 and "progent-tx50"
// for any other; id 30 has no name for that agent and gives "progent-tx50a" either way.
std::string model_display_name(int id, int agent_code) {
  const model_row* row = find_model(id);
  if (!row) return "n/a";
  if (row->display_agent5 && agent_code == 5) return row->display_agent5;
  return std::string("progent-") + row->key;
}

std::string machine_model_norm() { return model_display_name(machine_code(), machine_agent_code()); }

int machine_agent_code() { return ZUBAL_AGENT_CODE; }

// Both results have static storage, so a caller may keep the reference. An unknown id gets default
// facts instead of an exception.
const model_facts& model_facts_of(int id) {
  static constexpr model_facts of_no_model{};
  const model_row* row = find_model(id);
  return row ? row->facts : of_no_model;
}

// The reference belongs to the model selected at the time of the call; one kept from before
// machine_code_init goes on showing the default facts.
const model_facts& machine_facts() { return model_facts_of(machine_code()); }
