#include "options/options.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/utils.h"
#include "base/zio_flow.h"
#include "store/identity.h"
#include "store/settings.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/regex.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include <locale.h>

boost::signals2::signal<void(std::vector<std::string>)> sig_options_update;

namespace {

// ---- defaults that depend on the machine model ------------------------------------------------------

std::string machine_io_model_default() {
  switch (machine_code()) {
    case 6: case 22: case 23: case 30: case 31: return "S4";
    default: return "M8";
  }
}

std::string model_row(const std::map<int, std::string>& rows) {
  const auto row = rows.find(machine_code());
  return row == rows.end() ? std::string() : row->second;
}

const std::map<int, std::string> ng_corner_ord_defaults = {
    {110, "0.0 0.0 0.0"}, {111, "0.0 0.0 0.0"}, {8, "0.0 0.0 0.0"}, {9, "0.0 0.0 0.0"},
    {6, "560 80 0.0"},    {22, "560 80 0.0"},   {23, "180 80 0.0"}, {24, "180 80 0.0"},
    {30, "560 80 0.0"},   {25, "560 80 0.0"},   {31, "560 80 0.0"},
};
const std::map<int, std::string> rally_point_ord_defaults = {
    {110, "0.0 0.0 0.0"}, {111, "0.0 0.0 0.0"}, {8, "0.0 0.0 0.0"},  {9, "0.0 0.0 0.0"},
    {6, "560 180 0.0"},   {22, "560 180 0.0"},  {23, "180 180 0.0"}, {24, "180 180 0.0"},
    {30, "560 180 0.0"},  {25, "560 180 0.0"},  {31, "560 180 0.0"},
};

std::string ng_corner_ord_default() { return model_row(ng_corner_ord_defaults); }
std::string rally_point_ord_default() { return model_row(rally_point_ord_defaults); }

// ---- the table --------------------------------------------------------------------------------------

constexpr option_range any{};
constexpr option_range range(double low, double high) { return {true, low, high}; }
constexpr option_range at_least(double low) { return {true, low, std::numeric_limits<std::int32_t>::max()}; }

constexpr std::size_t option_count = 0
#define OPTION(...) +1
#include "options/options_table.h"
#undef OPTION
    ;

constexpr std::array<option_descriptor, option_count> make_table() {
  std::array<option_descriptor, option_count> rows{{
#define OPTION(name, type, scope, fallback, range_check, typed, view, apply, check)                        \
  {#name, option_type::type, option_scope::scope, option_default(fallback), range_check, view, apply, check, \
   __LINE__, 0},
#include "options/options_table.h"
#undef OPTION
  }};
  struct api_entry {
    option_id id;
    int line;
  };
  constexpr api_entry api_entries[] = {
#define OPTION_API(name) {option_id::name, __LINE__},
#include "options/def_option_api.h"
#undef OPTION_API
  };
  for (const auto& entry : api_entries) rows[static_cast<std::size_t>(entry.id)].api_line = entry.line;
  return rows;
}

constexpr auto rows = make_table();

constexpr bool default_fits_type(const option_descriptor& row) {
  using kind = option_default::kind;
  switch (row.type) {
    case option_type::boolean:
    case option_type::integer: return row.fallback.of == kind::integer;
    case option_type::real:
    case option_type::triple: return row.fallback.of == kind::real;
    case option_type::text:
    case option_type::flow: return row.fallback.of == kind::text || row.fallback.of == kind::by_model;
  }
  return false;
}

constexpr bool table_is_consistent() {
  for (const auto& row : rows) {
    if (!default_fits_type(row)) return false;
    if (row.range.bounded && row.type != option_type::integer && row.type != option_type::real) return false;
  }
  return true;
}
static_assert(option_count == 131);
static_assert(table_is_consistent(), "an option row's default or range does not fit its type");

// The rows with a place in a view, in the order of that place.
std::vector<const option_descriptor*> rows_by_place(int option_descriptor::*place) {
  std::vector<const option_descriptor*> placed;
  for (const auto& row : rows)
    if (row.*place > 0) placed.push_back(&row);
  std::sort(placed.begin(), placed.end(), [place](auto* a, auto* b) { return a->*place < b->*place; });
  return placed;
}

const std::vector<const option_descriptor*>& view_rows() {
  static const auto placed = rows_by_place(&option_descriptor::view_place);
  return placed;
}

const std::vector<const option_descriptor*>& apply_rows() {
  static const auto placed = rows_by_place(&option_descriptor::apply_place);
  return placed;
}

// ---- checks -----------------------------------------------------------------------------------------

[[noreturn]] void refuse(const option_descriptor& option, const std::string& text) {
  if (option.check_line != 0) bot_throw(BE_GENERIC, text, "options.cpp", option.check_line);
  bot_throw(BE_GENERIC, text, "options_table.h", option.row_line);
}

[[noreturn]] void refuse_bad_argument(const option_descriptor& option) {
  refuse(option, translate_str("bad arguments."));
}

template <class Number>
Number checked(const option_descriptor& option, Number value) {
  const double v = static_cast<double>(value);
  if (option.range.bounded && !(v >= option.range.low && v <= option.range.high)) refuse_bad_argument(option);
  return value;
}

// A NaN limit compares false both ways and would switch the limit off; nothing non-finite is stored.
double checked_finite(const option_descriptor& option, double value) {
  if (!std::isfinite(value)) refuse_bad_argument(option);
  return checked(option, value);
}

// ---- store access by scope --------------------------------------------------------------------------

std::int64_t load_integer(const option_descriptor& option) {
  const auto fallback = option.fallback.integer;
  if (option.scope == option_scope::global) return settings_get_int64(option.name, fallback);
  return get_labeled_int(option.name, static_cast<std::int32_t>(fallback));
}

double load_real(const option_descriptor& option) {
  if (option.scope == option_scope::global) return settings_get_double(option.name, option.fallback.real);
  return get_labeled_double(option.name, option.fallback.real);
}

std::string default_text(const option_descriptor& option) {
  switch (option.fallback.of) {
    case option_default::kind::real: return axis_ratio_to_text(axis_ratio_t(option.fallback.real));
    case option_default::kind::by_model: return option.fallback.by_model();
    default: return option.fallback.text;
  }
}

std::string load_text(const option_descriptor& option) {
  if (option.scope == option_scope::global) return settings_get_string(option.name, default_text(option));
  return get_labeled_string(option.name, default_text(option));
}

void store_integer(const option_descriptor& option, std::int64_t value) {
  if (option.scope == option_scope::global)
    settings_set_int64(option.name, value);
  else
    set_labeled_int64(option.name, value);
}

void store_real(const option_descriptor& option, double value) {
  if (option.scope == option_scope::global)
    settings_set_double(option.name, value);
  else
    set_labeled_double(option.name, value);
}

void store_text(const option_descriptor& option, const std::string& value) {
  if (option.scope == option_scope::global)
    settings_set_string(option.name, value);
  else
    set_labeled_string(option.name, value);
}

void announce(const option_descriptor& option) { sig_options_update(std::vector<std::string>{option.name}); }

std::string current_label() { return option_machine_io_label_value(); }

// ---- the medium flow --------------------------------------------------------------------------------

std::mutex project_source_mutex;
project_info_source project_source;

project_info_source current_project_source() {
  std::lock_guard lock(project_source_mutex);
  return project_source;
}

struct project_keys {
  std::string device;
  std::string sid;
};

std::optional<project_keys> current_project_keys() {
  const auto source = current_project_source();
  if (!source) return std::nullopt;
  const auto info = source();
  if (!info) return std::nullopt;
  return project_keys{info->get("device", "").asString(), info->get("sid", "").asString()};
}

std::string canonical_flow(const std::string& name) { return zio_flow_name(zio_flow_code(name)); }

// The most specific of "io.<label>.io", "io.<label>.<device>.io" and "io.<label>.<device>.<sid>.io"
// that holds a value wins; the device keys count only while a project is current.
std::string read_flow(const option_descriptor& option) {
  const auto label = current_label();
  auto flow = settings_get_string(join_with_dot({"io", label, "io"}), option.fallback.text);
  if (const auto project = current_project_keys()) {
    flow = settings_get_string(join_with_dot({"io", label, project->device, "io"}), flow);
    flow = settings_get_string(join_with_dot({"io", label, project->device, project->sid, "io"}), flow);
  }
  return canonical_flow(flow);
}

void write_flow(const option_descriptor& option, const std::string& flow) {
  if (canonical_flow(flow) != flow) refuse(option, "Not a valid io string.");
  const auto label = current_label();
  if (const auto project = current_project_keys()) {
    settings_set_string(join_with_dot({"io", label, project->device, "io"}), flow);
    settings_set_string(join_with_dot({"io", label, project->device, project->sid, "io"}), flow);
  }
  settings_set_string(join_with_dot({"io", label, "io"}), flow);
}

// ---- typed reads and writes, one pair per value type ------------------------------------------------

bool read_boolean(const option_descriptor& option) { return static_cast<std::int32_t>(load_integer(option)) != 0; }

std::int32_t read_integer(const option_descriptor& option) {
  return checked(option, static_cast<std::int32_t>(load_integer(option)));
}

double read_real(const option_descriptor& option) { return checked(option, load_real(option)); }

axis_ratio_t read_triple(const option_descriptor& option) { return axis_ratio_from_text(load_text(option)); }

std::string read_text(const option_descriptor& option) { return load_text(option); }

void write_boolean(const option_descriptor& option, bool value) {
  store_integer(option, value ? 1 : 0);
  announce(option);
}

void write_integer(const option_descriptor& option, std::int32_t value) {
  store_integer(option, checked(option, value));
  announce(option);
}

void write_real(const option_descriptor& option, double value) {
  store_real(option, checked_finite(option, value));
  announce(option);
}

void write_triple(const option_descriptor& option, const axis_ratio_t& value) {
  for (const double factor : {value.spd, value.acc, value.dec}) checked_finite(option, factor);
  store_text(option, axis_ratio_to_text(value));
  announce(option);
}

void write_text(const option_descriptor& option, const std::string& value) {
  store_text(option, value);
  announce(option);
}

// printf's "%.2f" into the original's 30-character buffer.
std::string real_text(double value) {
  auto text = fmt::format("{:.2f}", value);
  if (text.size() > 29) text.resize(29);
  return text;
}

}  // namespace

// ---- the table's interface ------------------------------------------------------------------------

std::span<const option_descriptor> option_table() { return rows; }

const option_descriptor& option_at(option_id id) { return rows[static_cast<std::size_t>(id)]; }

const option_descriptor* option_find(std::string_view name) {
  for (const auto& row : rows)
    if (row.name == name) return &row;
  return nullptr;
}

std::vector<const option_descriptor*> option_api_rows() { return rows_by_place(&option_descriptor::api_line); }

std::string option_route(const option_descriptor& option) { return std::string(option_route_prefix) + option.name; }

std::string option_get_text(const option_descriptor& option) {
  switch (option.type) {
    case option_type::boolean: return read_boolean(option) ? "1" : "0";
    case option_type::integer: return std::to_string(read_integer(option));
    case option_type::real: return real_text(read_real(option));
    case option_type::triple: return axis_ratio_to_text(read_triple(option));
    case option_type::text: return read_text(option);
    case option_type::flow: return read_flow(option);
  }
  return {};
}

void option_set_text(const option_descriptor& option, const std::string& text) {
  if (option.type == option_type::flow) return write_flow(option, text);
  if (text.empty()) return;
  switch (option.type) {
    case option_type::boolean: return write_boolean(option, conv::stol(text) != 0);
    case option_type::integer: return write_integer(option, conv::stol(text));
    case option_type::real: return write_real(option, conv::stod(text));
    case option_type::triple: return write_triple(option, axis_ratio_from_text(text));
    case option_type::text: return write_text(option, text);
    case option_type::flow: break;
  }
}

// ---- the generated accessors ------------------------------------------------------------------------

#define OPTION_DEFINE_text_only(name, type)
#define OPTION_DEFINE_get(name, type) \
  option_value_##type option_##name##_value() { return read_##type(option_at(option_id::name)); }
#define OPTION_DEFINE_set(name, type) \
  void option_##name##_set_value(const option_value_##type& value) { write_##type(option_at(option_id::name), value); }
#define OPTION_DEFINE_get_set(name, type) OPTION_DEFINE_get(name, type) OPTION_DEFINE_set(name, type)
#define OPTION(name, type, scope, fallback, range_check, typed, ...)                  \
  std::string option_##name##_get() { return option_get_text(option_at(option_id::name)); } \
  OPTION_DEFINE_##typed(name, type)
#include "options/options_table.h"
#undef OPTION

#define OPTION_API(name) \
  void option_##name##_set(const std::string& text) { option_set_text(option_at(option_id::name), text); }
#include "options/def_option_api.h"
#undef OPTION_API

// ---- keys -----------------------------------------------------------------------------------------

namespace {
// Appends the part without its '&', the separator of the key, in runs rather than byte by byte.
void append_without_ampersands(std::string& key, const std::string& part) {
  for (std::size_t from = 0; from <= part.size();) {
    const auto ampersand = std::min(part.find('&', from), part.size());
    key.append(part, from, ampersand - from);
    from = ampersand + 1;
  }
}
}  // namespace

std::string labeled_key(const std::string& stem, const std::string& label) {
  std::string key;
  key.reserve(stem.size() + 1 + label.size());
  append_without_ampersands(key, stem);
  key += '&';
  append_without_ampersands(key, label);
  return key;
}

std::string join_with_dot(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '.';
    joined += boost::erase_all_copy(parts[i], ".");
  }
  return joined;
}

std::int64_t get_labeled_int64(const std::string& stem, std::int64_t fallback) {
  const auto for_all = settings_get_int64(labeled_key(stem, "*"), fallback);
  return settings_get_int64(labeled_key(stem, current_label()), for_all);
}

std::int32_t get_labeled_int(const std::string& stem, std::int32_t fallback) {
  const auto for_all = static_cast<std::int32_t>(settings_get_int64(labeled_key(stem, "*"), fallback));
  return static_cast<std::int32_t>(settings_get_int64(labeled_key(stem, current_label()), for_all));
}

double get_labeled_double(const std::string& stem, double fallback) {
  const auto for_all = settings_get_double(labeled_key(stem, "*"), fallback);
  return settings_get_double(labeled_key(stem, current_label()), for_all);
}

std::string get_labeled_string(const std::string& stem, const std::string& fallback) {
  const auto for_all = settings_get_string(labeled_key(stem, "*"), fallback);
  return settings_get_string(labeled_key(stem, current_label()), for_all);
}

bool get_labeled_bool(const std::string& stem, bool fallback) { return get_labeled_int64(stem, fallback ? 1 : 0) != 0; }

void set_labeled_int64(const std::string& stem, std::int64_t value) {
  settings_set_int64(labeled_key(stem, "*"), value);
  settings_set_int64(labeled_key(stem, current_label()), value);
}

void set_labeled_int(const std::string& stem, std::int32_t value) { set_labeled_int64(stem, value); }

void set_labeled_double(const std::string& stem, double value) {
  settings_set_double(labeled_key(stem, "*"), value);
  settings_set_double(labeled_key(stem, current_label()), value);
}

void set_labeled_string(const std::string& stem, const std::string& value) {
  settings_set_string(labeled_key(stem, "*"), value);
  settings_set_string(labeled_key(stem, current_label()), value);
}

void set_labeled_bool(const std::string& stem, bool value) { set_labeled_int64(stem, value ? 1 : 0); }

// ---- speed triples --------------------------------------------------------------------------------

std::string axis_ratio_to_text(const axis_ratio_t& ratio) {
  return fmt::format("{:.3f} {:.3f} {:.3f}", ratio.spd, ratio.acc, ratio.dec);
}

namespace {

// One number as a whole, as a strict lexical cast takes it, but always read in the classic locale:
// the stored triples have a decimal point whatever the locale the translations install.
double triple_factor(const std::string& field) {
  static const boost::regex number(R"([+-]?(?:(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?|inf|infinity|nan(?:\(\w*\))?))",
                                   boost::regex::perl | boost::regex::icase);
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!boost::regex_match(field, number)) throw boost::bad_lexical_cast();
  errno = 0;
  const double value = strtod_l(field.c_str(), nullptr, classic);
  if (errno == ERANGE && std::isinf(value)) throw boost::bad_lexical_cast();
  return value;
}

}  // namespace

axis_ratio_t axis_ratio_from_text(const std::string& text) {
  std::vector<std::string> fields;
  boost::split(fields, text, boost::is_any_of(" \t"), boost::token_compress_on);
  if (fields.size() != 3) BOT_LOG_FROM(boost::log::trivial::fatal, "utils.cpp", 41) << "check vs.size() == 3 failed. ";
  if (fields.size() < 3) throw boost::bad_lexical_cast();
  return {triple_factor(fields[0]), triple_factor(fields[1]), triple_factor(fields[2])};
}

// ---- the medium flow --------------------------------------------------------------------------------

void machine_io_set_project_source(project_info_source source) {
  std::lock_guard lock(project_source_mutex);
  project_source = std::move(source);
}

// ---- JSON views -----------------------------------------------------------------------------------

namespace {

const option_descriptor* view_row(const std::string& name) {
  const auto* row = option_find(name);
  return row && row->view_place > 0 ? row : nullptr;
}

void announce_run_switches() { sig_options_update(std::vector<std::string>{"automatic_vision", "automatic_device"}); }

}  // namespace

Json::Value options_to_json() {
  Json::Value object;
  object["machine_info"] = machine_info();
  object["correction_site_mounted"] = false;
  for (const auto* row : view_rows()) object[row->name] = option_get_text(*row);
  return object;
}

void options_from_json(const Json::Value& body) {
  for (const auto* row : apply_rows()) {
    const std::string_view name = row->name;
    const auto* member = body.find(name.data(), name.data() + name.size());
    if (member && !member->isNull()) option_set_text(*row, member->asString());
  }
  announce_run_switches();
}

Json::Value options_with_to_json(const Json::Value& names) {
  Json::Value object;
  object["machine_info"] = machine_info();
  for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
    const auto name = names[i].asString();
    if (const auto* row = view_row(name)) object[name] = option_get_text(*row);
  }
  announce_run_switches();
  return object;
}

// ---- laser marker hooks -----------------------------------------------------------------------------

namespace {
std::mutex marker_mutex;
CURL* marker_handle = nullptr;
}  // namespace

void marker_load() { scope_tracer trace("marker_load"); }

void marker_init() {
  scope_tracer trace("marker_init");
  std::lock_guard lock(marker_mutex);
  if (marker_handle) curl_easy_cleanup(marker_handle);
  marker_handle = curl_easy_init();
}

void marker_uninit() {
  std::lock_guard lock(marker_mutex);
  if (!marker_handle) return;
  curl_easy_cleanup(marker_handle);
  marker_handle = nullptr;
}
