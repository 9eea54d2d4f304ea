// The machine configuration: what one installed machine is made of and how it is wired (I/O
// numbers, mounted devices, ports, speeds, timings, switches of the automatic run).
//
// The boot calls conf_init once, on the start-up thread, after paths_setup and log_init and before
// any other thread exists. It writes the model's default file "machine<short key>.yaml" into the
// work directory when it is missing, then loads the model's built-in record, each key overridden
// by the YAML file and then by the environment variable of the same name, and the four structured
// sections (file only). From then on nothing changes: every part of the program reads the
// configuration through conf_<key>, the section accessors and conf_to_json, from any thread,
// without locks. Before conf_init the accessors return zeros, false and empty texts.
//
// A failed load ends the start: std::runtime_error "I cannot create this basic path: <dir>",
// "YAML NOT FOUND." or "CODE NOT FOUND."; a botex of BE_GENERIC whose text names the file and the
// line for a file that is not valid YAML, and the key for a value of the wrong type, a null, a
// number out of range (a port outside 1 to 65535 included, from the file or the environment) or a
// section of the wrong shape. The file is only read, never rewritten.
#pragma once

#include "store/config_keys.h"

#include <boost/filesystem/path.hpp>
#include <json/value.h>
#include <yaml-cpp/node/node.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// C++ types of the key kinds: int, long and port are 32-bit signed, as on the original platform.
#define CONF_TYPE_int std::int32_t
#define CONF_TYPE_long std::int32_t
#define CONF_TYPE_port std::int32_t
#define CONF_TYPE_double double
#define CONF_TYPE_text std::string
#define CONF_TYPE_bool bool
#define CONF_TYPE_list std::vector<std::string>

// One field per key, in key order; default-constructed it holds 0, 0.0, false and empty texts.
struct machine_conf_t {
#define CONF_FIELD(kind, key, builtin, accessor) CONF_TYPE_##kind key{};
  CONF_KEYS(CONF_FIELD)
#undef CONF_FIELD
  bool operator==(const machine_conf_t&) const = default;
};

// conf_<key>() for the 189 keys that have an accessor: the loaded value, by value, never failing.
#define CONF_ACCESSOR_with_accessor(kind, key) CONF_TYPE_##kind conf_##key();
#define CONF_ACCESSOR_no_accessor(kind, key)
#define CONF_DECLARE_ACCESSOR(kind, key, builtin, accessor) CONF_ACCESSOR_##accessor(kind, key)
CONF_KEYS(CONF_DECLARE_ACCESSOR)
#undef CONF_DECLARE_ACCESSOR

// ---- file and loading ------------------------------------------------------------------------------

// conf_write_default, then conf_load.
void conf_init();
// Creates the work directory and writes the model's default text when the file does not exist.
void conf_write_default();
// Fills the configuration and the section tables from the built-in record, the file and the
// environment; all or nothing: on failure the previous configuration stays.
void conf_load();
// How many loads have succeeded: a load may change any value, so what was worked out from the
// configuration holds only while this stays.
std::uint64_t conf_loads();
// <work>/machine<short key>.yaml
boost::filesystem::path conf_file_path();
// The built-in record of each of the eleven model ids, built afresh (host name, home directory).
std::map<int, machine_conf_t> conf_base_records();

// ---- structured sections ---------------------------------------------------------------------------

// Limits of one motion-card axis and the card's error codes tolerated on it.
struct axis_limit_t {
  std::int32_t veloc_limit = 0;
  std::int32_t accel_limit = 0;
  std::int32_t decel_limit = 0;
  std::vector<std::int32_t> ignore;
};

// Eight entries, axes 0 to 7, after the load.
const std::vector<axis_limit_t>& conf_axis_limits();
// True when the code is in the axis's ignore list; false for an axis outside the table.
bool conf_axis_error_ignored(int axis, int code);
// Camera gain per vision scenario (YAML section "mercurius_senario_gain").
const std::map<std::string, double>& conf_mercurius_senario_gain();
// Clamp name to its PLC frames: first switches the contact off, second on (section "clamp_plc_cmd").
const std::map<std::string, std::pair<std::string, std::string>>& conf_clamp_plc_cmds();
// Status code text to display text (section "status_code_map"); empty unless the file has it.
const std::map<std::string, std::string>& conf_status_code_map();

// The axis table in the file's shape: AXIS_<n>: {VELOC_LIMIT, ACCEL_LIMIT, DECEL_LIMIT}.
YAML::Node conf_emit_axis_limits();
// [{"limit": [v, a, d], "ignore": [codes] or null}, ...] in axis order.
Json::Value conf_axis_limits_json();
// {"<clamp>": "<on frame>, <off frame>", ...}
Json::Value conf_clamp_plc_cmds_json();

// ---- JSON view -------------------------------------------------------------------------------------

// Every key by name ("addon_args" null when empty), plus "axis", "vision", "clamp_plc_cmds" and
// "status_code_map" (null when empty): 207 members.
Json::Value conf_to_json();
