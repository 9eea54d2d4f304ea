// The machine options: 131 named, typed settings with built-in defaults and range checks, kept in
// the settings store globally or per configuration label (the label is option machine_io_label,
// the keys are those of labeled_keys.h). Options hold no state: every read asks the store and every
// write goes through it, then sig_options_update names the option. The rows live in
// options_table.h; the option routes and the script functions are generated from def_option_api.h
// and reach the options through the text accessors or through option_find / option_get_text /
// option_set_text; the JSON views (option_views.h) walk the rows. The machine's objects call the
// typed accessors.
//
// Called from any thread (GUI, API server, scripts, job and programmer-site workers), holding no
// lock around the store: each store access is atomic, a labeled access is three of them. The signal
// runs its slots on the setter's thread. Failures: botex BE_GENERIC {"info": "bad arguments."} for
// a number out of range and a plain text for a text too long or a label refused, the conversion
// errors of conv:: and boost::bad_lexical_cast for texts, and whatever the settings store raises.
//
// Setting machine_io_label to another label makes the settings store forget the keys of the labels
// given up (labeled_keys.h).
#pragma once

#include "options/axis_ratio.h"

#include <boost/signals2/signal.hpp>
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- the option rows ----------------------------------------------------------------------------

enum class option_type { boolean, integer, real, triple, text, flow };
enum class option_scope { global, per_label };

// The built-in default in the row's type; a text default may depend on the machine model.
struct option_default {
  enum class kind { integer, real, text, by_model } of;
  std::int64_t integer = 0;
  double real = 0.0;
  const char* text = "";
  std::string (*by_model)() = nullptr;

  constexpr option_default(int value) : of(kind::integer), integer(value) {}
  constexpr option_default(double value) : of(kind::real), real(value) {}
  constexpr option_default(const char* value) : of(kind::text), text(value) {}
  constexpr option_default(std::string (*value)()) : of(kind::by_model), by_model(value) {}
};

// The check of a value: an inclusive range of a number, or the rules of a configuration label
// (labeled_keys.h) for the text option that holds it.
struct option_range {
  bool bounded = false;
  double low = 0.0;
  double high = 0.0;
  bool label = false;
};

// The longest text an option takes from outside (option_set_text): far above any real value, so
// that a few requests cannot fill the memory and the settings journal. The program's own writes of
// the typed setters are not limited.
inline constexpr std::size_t option_text_limit = 64 * 1024;

struct option_descriptor {
  const char* name;
  option_type type;
  option_scope scope;
  option_default fallback;
  option_range range;
  int view_place;   // place in options_to_json and options_with_to_json, 0: not in the views
  int apply_place;  // place in options_from_json, 0: not applied
  int check_line;   // line a refused value reports in "options.cpp", 0: the row's line in options_table.h
  int row_line;     // line of the row in options_table.h
  int api_line;     // line in def_option_api.h, 0: no text setter, route or script functions
};

enum class option_id {
#define OPTION(name, ...) name,
#include "options/options_table.h"
#undef OPTION
};

// The file the option routes' log records name, and the prefix of the option routes.
inline constexpr std::string_view option_api_list_file = "def_option_api.h";
inline constexpr std::string_view option_route_prefix = "/api/v3/json/option/";

// Every row, in the order of options_table.h (the all-options view first).
std::span<const option_descriptor> option_table();
const option_descriptor& option_at(option_id id);
// The row of an option name (exact, case-sensitive), or null.
const option_descriptor* option_find(std::string_view name);
// The rows with a place in a list (view_place, apply_place, api_line), in the order of that place.
std::vector<const option_descriptor*> option_rows_by_place(int option_descriptor::*place);
// The rows of def_option_api.h in the order of its lines.
std::vector<const option_descriptor*> option_api_rows();
// "/api/v3/json/option/<name>".
std::string option_route(const option_descriptor& option);

// The text form of the option's value: "0"/"1", decimal, "%.2f", "%.3f %.3f %.3f", the flow name
// or the stored text; a stored value outside the option's range raises the range error.
std::string option_get_text(const option_descriptor& option);
// Parses the text by the option's type and stores it; an empty text changes nothing (machine_io
// refuses it), a text option refuses a text longer than option_text_limit. This is what every
// option_<name>_set does, also for the three options without one.
void option_set_text(const option_descriptor& option, const std::string& text);

// ---- the accessors of every option ----------------------------------------------------------------

using option_value_boolean = bool;
using option_value_integer = std::int32_t;
using option_value_real = double;
using option_value_triple = axis_ratio_t;
using option_value_text = std::string;
using option_value_flow = std::string;

#define OPTION_DECLARE_text_only(name, type)
#define OPTION_DECLARE_get(name, type) option_value_##type option_##name##_value();
#define OPTION_DECLARE_set(name, type) void option_##name##_set_value(const option_value_##type& value);
#define OPTION_DECLARE_get_set(name, type) OPTION_DECLARE_get(name, type) OPTION_DECLARE_set(name, type)
#define OPTION(name, type, scope, fallback, range, typed, ...) \
  std::string option_##name##_get();                           \
  OPTION_DECLARE_##typed(name, type)
#include "options/options_table.h"
#undef OPTION
#undef OPTION_DECLARE_text_only
#undef OPTION_DECLARE_get
#undef OPTION_DECLARE_set
#undef OPTION_DECLARE_get_set

#define OPTION_API(name) void option_##name##_set(const std::string& text);
#include "options/def_option_api.h"
#undef OPTION_API

// ---- change signal --------------------------------------------------------------------------------

// Raised with the names of the options just set, on the setter's thread, also for an unchanged value.
extern boost::signals2::signal<void(std::vector<std::string>)> sig_options_update;

// ---- the medium flow --------------------------------------------------------------------------------

// Runs the reader on the information object of the current project, where it stands, and answers
// true; answers false while no project is current. The flow reads only its device keys, several times
// a part, so the project is not copied for them. The production records install their source at
// start; without one the flow uses no device keys.
//
// The count, where one is installed, tells how many times the current project was replaced (made,
// opened or dropped): while it and the settings stay as they were, the flow answers what it worked
// out before without reading the project again. Without a count the flow reads the project at every
// read.
using project_info_reader = std::function<void(const Json::Value& info)>;
using project_info_source = std::function<bool(const project_info_reader& read)>;
using project_replacement_count = std::function<std::uint64_t()>;
void machine_io_set_project_source(project_info_source source, project_replacement_count replacements = {});
