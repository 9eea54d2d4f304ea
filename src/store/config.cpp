#include "store/config.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/utils.h"
#include "store/config_models.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

machine_conf_t machine_conf;

constexpr std::size_t axis_count = 8;
constexpr const char* white_space = " \t\n\v\f\r";

// ---- built-in values -------------------------------------------------------------------------------

std::string local_uri(int port, const char* path = "") { return fmt::format("http://127.0.0.1:{}{}", port, path); }

std::string addon_dir() { return (path_system() / "addon").string(); }
std::string addon_exe() { return (path_system() / "addon" / "inner_addon.exe").string(); }

machine_conf_t common_record() {
  machine_conf_t record;
#define PER_MODEL {}
#define CONF_SET_BUILTIN(kind, key, builtin, accessor) record.key = builtin;
  CONF_KEYS(CONF_SET_BUILTIN)
#undef CONF_SET_BUILTIN
#undef PER_MODEL
  return record;
}

constexpr int model_ids[] = {CONF_MODEL_IDS};
constexpr std::size_t model_count = std::size(model_ids);

// ---- structured sections -----------------------------------------------------------------------------

struct section_tables {
  std::vector<axis_limit_t> axis_limits;
  std::map<std::string, double> scenario_gains;
  std::map<std::string, std::pair<std::string, std::string>> clamp_plc_cmd;
  std::map<std::string, std::string> status_code_map;
};

// MEWTOCOL-COM "write single contact" to PLC station 01, block check replaced by "**".
std::string clamp_frame(int contact, int value) { return fmt::format("%01#WCSY{:04d}{}**\r", contact, value); }

section_tables builtin_sections() {
  section_tables tables;
  for (const char* scenario :
       {"socket_cell", "footprint", "output_cell", "input_cell", "identity", "bare_nozzle", "cpk_mark"})
    tables.scenario_gains[scenario] = 12.0;
  for (const char* scenario : {"ng_corner", "rally_point", "ref_point"}) tables.scenario_gains[scenario] = 6.0;
  const char* clamps[] = {"Clamp_A1", "Clamp_A2", "Clamp_B1", "Clamp_B2",
                          "Clamp_C1", "Clamp_C2", "Clamp_D1", "Clamp_D2"};
  for (int contact = 0; contact < static_cast<int>(std::size(clamps)); ++contact)
    tables.clamp_plc_cmd[clamps[contact]] = {clamp_frame(contact, 0), clamp_frame(contact, 1)};
  return tables;
}

section_tables& sections() {
  static section_tables tables = builtin_sections();
  return tables;
}

struct velocity_acceleration {
  std::int32_t velocity;
  std::int32_t acceleration;
};

// Axes 0, 1 and 2 per group of models (the model table's axis_defaults_group); the deceleration
// default equals the acceleration default.
struct axis_defaults_row {
  axis_defaults_group_t group;
  std::array<velocity_acceleration, 3> first_axes;
};

constexpr axis_defaults_row axis_defaults[] = {
    {axis_defaults_group_t::axes_tx30, {{{500000, 3000000}, {500000, 4000000}, {500000, 5000000}}}},
    {axis_defaults_group_t::axes_tx20_tx50, {{{400000, 2500000}, {500000, 3500000}, {500000, 5000000}}}},
    {axis_defaults_group_t::axes_tx50e, {{{500000, 2000000}, {500000, 3000000}, {500000, 5000000}}}},
    {axis_defaults_group_t::axes_tx70, {{{200000, 2000000}, {250000, 2500000}, {500000, 5000000}}}},
    {axis_defaults_group_t::axes_tx10, {{{400000, 2400000}, {400000, 3200000}, {500000, 5000000}}}},
};
constexpr velocity_acceleration other_axes_defaults{20000, 200000};

// Null for a model without axis defaults (none is selected).
const axis_defaults_row* find_axis_defaults(int model_id) {
  const axis_defaults_group_t group = model_facts_of(model_id).axis_defaults_group;
  for (const auto& row : axis_defaults)
    if (row.group == group) return &row;
  return nullptr;
}

// ---- YAML values -----------------------------------------------------------------------------------

std::string file_name() { return conf_file_path().filename().string(); }

[[noreturn]] void throw_value_error(const std::string& key, const YAML::Mark& mark, const std::string& wanted) {
  if (mark.is_null()) BOT_THROW(BE_GENERIC, fmt::format("{}: {} is not {}.", file_name(), key, wanted));
  BOT_THROW(BE_GENERIC, fmt::format("{} line {}: {} is not {}.", file_name(), mark.line + 1, key, wanted));
}

// A map entry found by its key's text; the mark is the key's place, which a null value lacks.
struct yaml_entry {
  YAML::Node value;
  YAML::Mark mark = YAML::Mark::null_mark();
  bool found = false;
};

yaml_entry find_entry(const YAML::Node& map, const std::string& key) {
  if (!map.IsMap()) return {};
  for (const auto& entry : map)
    if (entry.first.IsScalar() && entry.first.Scalar() == key) return {entry.second, entry.first.Mark(), true};
  return {};
}

// The value of a section that must be a map; absent or null counts as empty.
yaml_entry find_map_section(const YAML::Node& root, const std::string& key) {
  yaml_entry section = find_entry(root, key);
  if (section.found && !section.value.IsNull() && !section.value.IsMap()) throw_value_error(key, section.mark, "a map");
  return section;
}

std::int32_t yaml_integer(const yaml_entry& entry, const std::string& key) {
  try {
    if (entry.value.IsScalar()) return entry.value.as<std::int32_t>();
  } catch (const YAML::Exception&) {
  }
  throw_value_error(key, entry.mark, "a 32-bit integer");
}

// A port is read whole, blanks around it aside, from the file as from the environment: decimal
// digits only, from 1 to 65535. A reading of the leading part would bind "8081x" as 8081, "1e3" as
// 1, and the file's reader takes "0x1F90" for 8080; a port outside the range would not fail the
// bind either (0 binds a port of the system's choice), and no client finds any of them.
constexpr const char* port_number = "a port number (1 to 65535)";

std::optional<std::int32_t> whole_port(std::string_view text) {
  const auto first = text.find_first_not_of(white_space);
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(first, text.find_last_not_of(white_space) + 1 - first);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int32_t port = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (failure != std::errc{} || port < 1 || port > 65535) return std::nullopt;
  return port;
}

// A NaN or infinite limit would switch its check off.
double yaml_double(const yaml_entry& entry, const std::string& key) {
  try {
    if (entry.value.IsScalar())
      if (const double value = entry.value.as<double>(); std::isfinite(value)) return value;
  } catch (const YAML::Exception&) {
  }
  throw_value_error(key, entry.mark, "a finite number");
}

bool yaml_bool(const yaml_entry& entry, const std::string& key) {
  try {
    if (entry.value.IsScalar()) return entry.value.as<bool>();
  } catch (const YAML::Exception&) {
  }
  throw_value_error(key, entry.mark, "true or false");
}

// The library would read a null as the text "null".
std::string yaml_text(const yaml_entry& entry, const std::string& key) {
  if (!entry.value.IsScalar()) throw_value_error(key, entry.mark, "a text");
  return entry.value.Scalar();
}

std::vector<std::string> yaml_text_list(const yaml_entry& entry, const std::string& key) {
  if (!entry.value.IsSequence()) throw_value_error(key, entry.mark, "a list of texts");
  std::vector<std::string> items;
  for (const auto& item : entry.value) {
    if (!item.IsScalar()) throw_value_error(key, entry.mark, "a list of texts");
    items.push_back(item.Scalar());
  }
  return items;
}

// ---- environment values ----------------------------------------------------------------------------

// Formatted extraction of a 32-bit integer: leading blanks skipped, trailing text ignored, 0 when
// the text does not start with a number; a number outside the type's range is an error.
std::int32_t env_integer(const std::string& key, const std::string& text,
                         std::int32_t (*convert)(const std::string&, std::size_t*, int)) {
  try {
    return convert(text, nullptr, 10);
  } catch (const std::invalid_argument&) {
    return 0;
  } catch (const std::out_of_range& e) {
    BOT_THROW(BE_GENERIC, fmt::format("environment variable {}: {}", key, e.what()));
  }
}

// Only a decimal number as stream extraction reads it: no "inf", "nan" or hexadecimal forms.
double env_double(const std::string& key, const std::string& text) {
  static const std::regex decimal(R"(^[ \t\n\v\f\r]*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
  std::smatch number;
  if (!std::regex_search(text, number, decimal)) return 0.0;
  try {
    return conv::stod(number.str());
  } catch (const std::out_of_range& e) {
    // The conversion also refuses a number too small for a double; extraction reads it as the
    // nearest double (0 or a denormal), as the file's reader does. Only an overflow is an error.
    std::istringstream extraction(number.str());
    extraction.imbue(std::locale::classic());
    if (double tiny = 0.0; extraction >> tiny) return tiny;
    BOT_THROW(BE_GENERIC, fmt::format("environment variable {}: {}", key, e.what()));
  }
}

// As extraction with boolalpha: only the lower-case word "true" reads true.
bool env_bool(const std::string& text) {
  const auto start = text.find_first_not_of(white_space);
  return start != std::string::npos && text.compare(start, 4, "true") == 0;
}

std::string env_first_word(const std::string& text) {
  const auto start = text.find_first_not_of(white_space);
  if (start == std::string::npos) return {};
  const auto end = text.find_first_of(white_space, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> env_text_list(const std::string& text) {
  std::vector<std::string> items;
  boost::split(items, text, boost::is_any_of(";"));
  return items;
}

// ---- key kinds: how each kind reads from the file and from the environment ---------------------------

struct conf_kind_int {
  using type = std::int32_t;
  static type from_yaml(const yaml_entry& entry, const std::string& key) { return yaml_integer(entry, key); }
  static type from_env(const std::string& key, const std::string& text) { return env_integer(key, text, conv::stoi); }
};
struct conf_kind_long {
  using type = std::int32_t;
  static type from_yaml(const yaml_entry& entry, const std::string& key) { return yaml_integer(entry, key); }
  static type from_env(const std::string& key, const std::string& text) { return env_integer(key, text, conv::stol); }
};
struct conf_kind_port {
  using type = std::int32_t;
  static type from_yaml(const yaml_entry& entry, const std::string& key) {
    if (entry.value.IsScalar())
      if (const auto port = whole_port(entry.value.Scalar())) return *port;
    throw_value_error(key, entry.mark, port_number);
  }
  static type from_env(const std::string& key, const std::string& text) {
    if (const auto port = whole_port(text)) return *port;
    BOT_THROW(BE_GENERIC, fmt::format("environment variable {}: {} is not {}.", key, text, port_number));
  }
};
struct conf_kind_double {
  using type = double;
  static type from_yaml(const yaml_entry& entry, const std::string& key) { return yaml_double(entry, key); }
  static type from_env(const std::string& key, const std::string& text) { return env_double(key, text); }
};
struct conf_kind_text {
  using type = std::string;
  static type from_yaml(const yaml_entry& entry, const std::string& key) { return yaml_text(entry, key); }
  static type from_env(const std::string&, const std::string& text) { return env_first_word(text); }
};
struct conf_kind_bool {
  using type = bool;
  static type from_yaml(const yaml_entry& entry, const std::string& key) { return yaml_bool(entry, key); }
  static type from_env(const std::string&, const std::string& text) { return env_bool(text); }
};
struct conf_kind_list {
  using type = std::vector<std::string>;
  static type from_yaml(const yaml_entry& entry, const std::string& key) { return yaml_text_list(entry, key); }
  static type from_env(const std::string&, const std::string& text) { return env_text_list(text); }
};

template <class Kind>
typename Kind::type conf_yaml_value(const YAML::Node& root, const std::string& key, typename Kind::type fallback) {
  const yaml_entry entry = find_entry(root, key);
  if (!entry.found) return fallback;
  BOT_LOG(trace) << "YAML: " << key << " = " << YAML::Dump(entry.value);
  return Kind::from_yaml(entry, key);
}

template <class Kind>
typename Kind::type conf_env_value(const std::string& key, typename Kind::type fallback) {
  const char* text = std::getenv(key.c_str());
  if (!text) return fallback;
  BOT_LOG(trace) << "ENV: " << key << " = " << text;
  return Kind::from_env(key, text);
}

// ---- section readers ---------------------------------------------------------------------------------

std::int32_t axis_limit(const yaml_entry& axis, const std::string& axis_key, const char* name, std::int32_t fallback) {
  const yaml_entry limit = find_entry(axis.value, name);
  if (!limit.found || !limit.value.IsScalar()) return fallback;
  return yaml_integer(limit, axis_key + "." + name);
}

// A sequence, or a map read under the keys 0, 1, 2, ...; a single value or nothing is no list.
std::vector<std::int32_t> axis_ignore_list(const yaml_entry& axis, const std::string& axis_key) {
  const std::string key = axis_key + ".IGNORE";
  const yaml_entry ignore = find_entry(axis.value, "IGNORE");
  std::vector<std::int32_t> codes;
  if (!ignore.found) return codes;
  if (ignore.value.IsSequence()) {
    for (const auto& item : ignore.value) codes.push_back(yaml_integer({item, ignore.mark, true}, key));
  } else if (ignore.value.IsMap()) {
    for (std::size_t i = 0; i < ignore.value.size(); ++i) {
      const YAML::Node item = ignore.value[i];
      if (!item.IsDefined()) throw_value_error(fmt::format("{}.{}", key, i), ignore.mark, "present");
      codes.push_back(yaml_integer({item, ignore.mark, true}, key));
    }
  }
  return codes;
}

void comizoa_init_limit(const YAML::Node& root, std::vector<axis_limit_t>& limits) {
  scope_tracer trace("comizoa_init_limit");
  limits.resize(axis_count);
  const axis_defaults_row* defaults = find_axis_defaults(machine_code());
  if (!defaults) return;
  for (std::size_t n = 0; n < axis_count; ++n) {
    const std::string key = fmt::format("AXIS_{}", n);
    const yaml_entry axis = find_map_section(root, key);
    const velocity_acceleration fallback =
        n < defaults->first_axes.size() ? defaults->first_axes[n] : other_axes_defaults;
    axis_limit_t entry;
    entry.veloc_limit = axis_limit(axis, key, "VELOC_LIMIT", fallback.velocity);
    entry.accel_limit = axis_limit(axis, key, "ACCEL_LIMIT", fallback.acceleration);
    entry.decel_limit = axis_limit(axis, key, "DECEL_LIMIT", fallback.acceleration);
    entry.ignore = axis_ignore_list(axis, key);
    limits[n] = std::move(entry);
  }
}

void mercurius_init_gain(const YAML::Node& root, std::map<std::string, double>& gains) {
  scope_tracer trace("mercurius_init_gain");
  const std::string section_key = "mercurius_senario_gain";
  const yaml_entry section = find_map_section(root, section_key);
  for (auto& [scenario, gain] : gains)
    if (const yaml_entry value = find_entry(section.value, scenario); value.found)
      gain = yaml_double(value, section_key + "." + scenario);
}

void clamp_plc_cmd_init(const YAML::Node& root, std::map<std::string, std::pair<std::string, std::string>>& commands) {
  scope_tracer trace("clamp_plc_cmd_init");
  const std::string section_key = "clamp_plc_cmd";
  const yaml_entry section = find_map_section(root, section_key);
  if (!section.found) return;
  for (auto& [clamp, frames] : commands) {
    const std::string key = section_key + "." + clamp;
    const yaml_entry entry = find_entry(section.value, clamp);
    if (!entry.found) throw_value_error(key, section.mark, "present");
    const std::vector<std::string> items = yaml_text_list(entry, key);
    if (items.size() != 2) BOT_THROW(BE_GENERIC, fmt::format("clamp_plc_cmd: {}; size != 2", clamp));
    frames = {items[1], items[0]};
  }
}

void status_code_map_init(const YAML::Node& root, std::map<std::string, std::string>& texts) {
  scope_tracer trace("status_code_map_init");
  const yaml_entry section = find_entry(root, "status_code_map");
  if (!section.found) return;
  if (!section.value.IsMap()) BOT_THROW(BE_GENERIC, "Node status_code_map is not map.");
  for (const auto& item : section.value) {
    const std::string code = yaml_text({item.first, item.first.Mark(), true}, "status_code_map");
    const std::string text = yaml_text({item.second, item.first.Mark(), true}, "status_code_map." + code);
    BOT_LOG(trace) << "status code" << code << " - " << text;
    texts[code] = text;
  }
}

// ---- the file --------------------------------------------------------------------------------------

constexpr const char* default_head_lines[] = {
    "# unit: mm", "ng_tray_ord : \"-30 0 0\"", "", "# unit: mm", "ng_tray_size : \"10 220\"", "",
};

constexpr const char* default_common_lines[] = {
    "# options: ele, air, remote",
    "# ele -> electricity",
    "# air",
    "# remote",
    "#",
    "# reelin_if : ele",
    "",
    "# options: io, air, remote",
    "# io",
    "# air",
    "# remote",
    "#",
    "# reelout_if : io",
    "",
    "#",
    "# fp0r",
    "#",
    "# fp0r_port : com1",
    "",
    "#",
    "# carried camera serial number",
    "#",
    "camera_carried_sn : \"ED0123456789\"",
    "",
    "#",
    "# debug",
    "#",
    "# logger_severity : 3",
    "",
    "#",
    "# options: none, interest, all",
    "# ",
    "# cv_save: none",
    "",
    "# automatic_use_checkpoint: false",
    "# automatic_use_auto_probe: false",
    "# automatic_probe_effective_time: 900",
    "",
};

std::string conf_default_text(int model_id) {
  std::string text;
  if (model_facts_of(model_id).default_head)
    for (const char* line : default_head_lines) text.append(line).append("\n");
  for (const char* line : default_common_lines) text.append(line).append("\n");
  return text;
}

// Creates the file only if no file of that name exists (also one created meanwhile), so an
// operator's file is never replaced; a text that could not be written whole is removed again.
void write_new_file(const boost::filesystem::path& file, const std::string& text) {
  std::FILE* out = std::fopen(file.string().c_str(), "wx");
  if (!out) return;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) {
    BOT_LOG(warning) << "the default configuration could not be written to " << file.string();
    boost::system::error_code ignored;
    boost::filesystem::remove(file, ignored);
  }
}

YAML::Node load_document(const boost::filesystem::path& file) {
  YAML::Node root;
  try {
    root = YAML::LoadFile(file.string());
  } catch (const YAML::ParserException& e) {
    BOT_THROW(BE_GENERIC,
              fmt::format("{} line {}, column {}: {}", file_name(), e.mark.line + 1, e.mark.column + 1, e.msg));
  } catch (const YAML::Exception& e) {
    BOT_THROW(BE_GENERIC, fmt::format("{}: {}", file_name(), e.msg));
  }
  if (!root.IsNull() && !root.IsMap())
    BOT_THROW(BE_GENERIC, fmt::format("{}: the document is not a map.", file_name()));
  return root;
}

// ---- JSON values -------------------------------------------------------------------------------------

Json::Value json_of(std::int32_t value) { return Json::Value(value); }
Json::Value json_of(double value) { return Json::Value(value); }
Json::Value json_of(bool value) { return Json::Value(value); }
Json::Value json_of(const std::string& value) { return Json::Value(value); }
Json::Value json_of(const std::vector<std::string>& items) {
  Json::Value array;
  for (const auto& item : items) array.append(item);
  return array;
}

}  // namespace

// ---- accessors ---------------------------------------------------------------------------------------

#define CONF_DEFINE_with_accessor(kind, key) \
  CONF_TYPE_##kind conf_##key() { return machine_conf.key; }
#define CONF_DEFINE_no_accessor(kind, key)
#define CONF_DEFINE_ACCESSOR(kind, key, builtin, accessor) CONF_DEFINE_##accessor(kind, key)
CONF_KEYS(CONF_DEFINE_ACCESSOR)
#undef CONF_DEFINE_ACCESSOR

// ---- file and loading ----------------------------------------------------------------------------------

boost::filesystem::path conf_file_path() { return path_work() / ("machine" + machine_code_s() + ".yaml"); }

std::map<int, machine_conf_t> conf_base_records() {
  const machine_conf_t common = common_record();
  std::map<int, machine_conf_t> records;
  for (int id : model_ids) records.emplace(id, common);
#define CONF_SET_MODEL_VALUES(key, ...)                                                           \
  {                                                                                               \
    using value_type = decltype(machine_conf_t::key);                                             \
    const value_type values[] = {__VA_ARGS__};                                                    \
    static_assert(sizeof values / sizeof values[0] == model_count, #key ": one value per model"); \
    for (std::size_t i = 0; i < model_count; ++i) records[model_ids[i]].key = values[i];          \
  }
  CONF_MODEL_VALUES(CONF_SET_MODEL_VALUES)
#undef CONF_SET_MODEL_VALUES
  return records;
}

void conf_write_default() {
  const boost::filesystem::path work = path_work();
  boost::system::error_code error;
  boost::filesystem::create_directories(work, error);
  if (error && !boost::filesystem::is_directory(work))
    throw std::runtime_error("I cannot create this basic path: " + work.string());
  const boost::filesystem::path file = conf_file_path();
  if (boost::filesystem::exists(file)) return;
  write_new_file(file, conf_default_text(machine_code()));
}

namespace {
std::atomic<std::uint64_t> loads_done{0};
}  // namespace

void conf_load() {
  const std::map<int, machine_conf_t> base_records = conf_base_records();
  const boost::filesystem::path file = conf_file_path();
  if (!boost::filesystem::exists(file)) throw std::runtime_error("YAML NOT FOUND.");
  const YAML::Node root = load_document(file);
  const auto base = base_records.find(machine_code());
  if (base == base_records.end()) throw std::runtime_error("CODE NOT FOUND.");

  machine_conf_t conf = base->second;
#define CONF_READ_KEY(kind, key, builtin, accessor) \
  conf.key = conf_env_value<conf_kind_##kind>(#key, conf_yaml_value<conf_kind_##kind>(root, #key, conf.key));
  CONF_KEYS(CONF_READ_KEY)
#undef CONF_READ_KEY

  section_tables tables = builtin_sections();
  comizoa_init_limit(root, tables.axis_limits);
  mercurius_init_gain(root, tables.scenario_gains);
  clamp_plc_cmd_init(root, tables.clamp_plc_cmd);
  status_code_map_init(root, tables.status_code_map);

  machine_conf = std::move(conf);
  sections() = std::move(tables);
  loads_done.fetch_add(1);
}

std::uint64_t conf_loads() { return loads_done.load(); }

void conf_init() {
  conf_write_default();
  conf_load();
}

// ---- structured sections -----------------------------------------------------------------------------

const std::vector<axis_limit_t>& conf_axis_limits() { return sections().axis_limits; }

bool conf_axis_error_ignored(int axis, int code) {
  const auto& limits = sections().axis_limits;
  if (axis < 0 || static_cast<std::size_t>(axis) >= limits.size()) return false;
  const auto& ignore = limits[axis].ignore;
  return std::find(ignore.begin(), ignore.end(), code) != ignore.end();
}

const std::map<std::string, double>& conf_mercurius_senario_gain() { return sections().scenario_gains; }

const std::map<std::string, std::pair<std::string, std::string>>& conf_clamp_plc_cmds() {
  return sections().clamp_plc_cmd;
}

const std::map<std::string, std::string>& conf_status_code_map() { return sections().status_code_map; }

YAML::Node conf_emit_axis_limits() {
  YAML::Node axes(YAML::NodeType::Map);
  const auto& limits = sections().axis_limits;
  for (std::size_t n = 0; n < limits.size(); ++n) {
    YAML::Node axis(YAML::NodeType::Map);
    axis["VELOC_LIMIT"] = limits[n].veloc_limit;
    axis["ACCEL_LIMIT"] = limits[n].accel_limit;
    axis["DECEL_LIMIT"] = limits[n].decel_limit;
    axes[fmt::format("AXIS_{}", n)] = axis;
  }
  return axes;
}

Json::Value conf_axis_limits_json() {
  Json::Value axes(Json::arrayValue);
  for (const auto& limit : sections().axis_limits) {
    Json::Value axis;
    axis["limit"].append(limit.veloc_limit);
    axis["limit"].append(limit.accel_limit);
    axis["limit"].append(limit.decel_limit);
    axis["ignore"] = Json::Value();
    for (std::int32_t code : limit.ignore) axis["ignore"].append(code);
    axes.append(axis);
  }
  return axes;
}

Json::Value conf_clamp_plc_cmds_json() {
  Json::Value commands(Json::objectValue);
  for (const auto& [clamp, frames] : sections().clamp_plc_cmd) commands[clamp] = frames.second + ", " + frames.first;
  return commands;
}

// ---- JSON view ---------------------------------------------------------------------------------------

Json::Value conf_to_json() {
  Json::Value view;
#define CONF_JSON_MEMBER(kind, key, builtin, accessor) view[#key] = json_of(machine_conf.key);
  CONF_KEYS(CONF_JSON_MEMBER)
#undef CONF_JSON_MEMBER
  view["axis"] = conf_axis_limits_json();
  Json::Value vision;
  for (const auto& [scenario, gain] : sections().scenario_gains) vision[scenario] = gain;
  view["vision"] = vision;
  view["clamp_plc_cmds"] = conf_clamp_plc_cmds_json();
  Json::Value status_texts;
  for (const auto& [code, text] : sections().status_code_map) status_texts[code] = text;
  view["status_code_map"] = status_texts;
  return view;
}
