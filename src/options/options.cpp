#include "options/options.h"

#include "base/botex.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/utils.h"
#include "options/labeled_keys.h"
#include "options/zio_flow.h"
#include "store/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

boost::signals2::signal<void(std::vector<std::string>)> sig_options_update;

namespace {

// ---- defaults that depend on the machine model ------------------------------------------------------

std::string machine_io_model_default() { return machine_facts().io_model; }
std::string ng_corner_ord_default() { return machine_facts().ng_corner_ord; }
std::string rally_point_ord_default() { return machine_facts().rally_point_ord; }

// ---- the table --------------------------------------------------------------------------------------

constexpr option_range any{};
constexpr option_range range(double low, double high) { return {true, low, high}; }
constexpr option_range at_least(double low) { return {true, low, std::numeric_limits<std::int32_t>::max()}; }
constexpr option_range label_text{false, 0.0, 0.0, true};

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
    if (row.range.label && row.type != option_type::text) return false;
  }
  return true;
}
static_assert(option_count == 131);
static_assert(table_is_consistent(), "an option row's default or range does not fit its type");

// The labeled keys read the label in force from the option machine_io_label's own setting.
constexpr const option_descriptor& label_row = rows[static_cast<std::size_t>(option_id::machine_io_label)];
static_assert(std::string_view(label_row.name) == machine_io_label_setting &&
                  label_row.type == option_type::text && label_row.scope == option_scope::global &&
                  label_row.range.label && label_row.fallback.of == option_default::kind::text &&
                  std::string_view(label_row.fallback.text) == machine_io_label_default,
              "the option machine_io_label and the labeled keys keep the label in different settings");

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

// The place of a row in the table; a row made outside it (a test's) has none.
std::optional<std::size_t> table_place(const option_descriptor& option) {
  const std::less<const option_descriptor*> before;
  if (before(&option, rows.data()) || !before(&option, rows.data() + rows.size())) return std::nullopt;
  return static_cast<std::size_t>(&option - rows.data());
}

// The default of a triple in its text form, made once per row of the table: a triple is read at
// every rotation of a nozzle, and its default's text never changes.
const std::string* table_default_text(const option_descriptor& option) {
  static const auto texts = [] {
    std::array<std::string, option_count> made;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].fallback.of == option_default::kind::real) made[i] = default_text(rows[i]);
    return made;
  }();
  const auto place = table_place(option);
  if (option.fallback.of != option_default::kind::real || !place) return nullptr;
  return &texts[*place];
}

std::string load_text(const option_descriptor& option, const std::string& fallback) {
  if (option.scope == option_scope::global) return settings_get_string(option.name, fallback);
  return get_labeled_string(option.name, fallback);
}

std::string load_text(const option_descriptor& option) {
  if (const std::string* fallback = table_default_text(option)) return load_text(option, *fallback);
  return load_text(option, default_text(option));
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

// Sets come by the thousand a second through the API: without a listener, the names are not even
// gathered.
void announce(const option_descriptor& option) {
  if (!sig_options_update.empty()) sig_options_update(std::vector<std::string>{option.name});
}

// ---- answers kept between reads ---------------------------------------------------------------------

// What a read of an option worked out from the store, kept on the reading thread with the store's
// change count of that moment: the job thread reads the same options several times a part, and each
// read would build its keys, read the label in force and parse the text again. The label is a
// setting, so a new label moves the count too.
template <class Value>
struct kept_answer {
  std::uint64_t changes = 0;
  Value value{};
};

// On the heap, made on a thread's first read: in the thread's own block the four arrays, some 14 KB,
// would be copied and cleared at every thread's start, the short-lived site workers' too, whether
// the thread reads an option or not. A read during the thread's end, after its answers went, finds
// none and starts afresh.
template <class Value>
std::array<kept_answer<Value>, option_count>& kept_answers() {
  thread_local std::unique_ptr<std::array<kept_answer<Value>, option_count>> kept;
  if (!kept) kept = std::make_unique<std::array<kept_answer<Value>, option_count>>();
  return *kept;
}

// The answer kept for the option while the store has not changed, else the one worked out now. An
// answer whose working out wrote a record (a get the log filter picks, a triple of another count of
// fields) is not kept: every read writes that record again. Work(bool& logged) tells of its own
// records; the store's are counted here.
template <class Value, class Work>
Value kept_or_worked(const option_descriptor& option, Work work) {
  bool logged = false;
  const auto place = table_place(option);
  if (!place) return work(logged);
  auto& kept = kept_answers<Value>()[*place];
  const auto changes = settings_changes();
  if (kept.changes == changes) return kept.value;
  const auto gets_logged = settings_gets_logged_here();
  Value value = work(logged);
  if (!logged && settings_gets_logged_here() == gets_logged) kept = {changes, value};
  return value;
}

// ---- the medium flow --------------------------------------------------------------------------------

std::mutex project_source_mutex;
project_info_source project_source;
project_replacement_count project_replacements;
// Moves with every installation, so that a count of one source never passes for another's.
std::uint64_t project_source_installs = 0;

project_info_source current_project_source() {
  std::lock_guard lock(project_source_mutex);
  return project_source;
}

// Which source counted, and its count.
struct project_mark {
  std::uint64_t installs = 0;
  std::uint64_t replacements = 0;

  bool operator==(const project_mark&) const = default;
};

// Read before the project, as settings_changes is read before the settings; nothing without a count.
std::optional<project_mark> current_project_mark() {
  project_replacement_count count;
  std::uint64_t installs = 0;
  {
    std::lock_guard lock(project_source_mutex);
    count = project_replacements;
    installs = project_source_installs;
  }
  if (!count) return std::nullopt;
  return project_mark{installs, count()};
}

struct project_keys {
  std::string device;
  std::string sid;

  bool operator==(const project_keys&) const = default;
};

std::optional<project_keys> current_project_keys() {
  const auto source = current_project_source();
  if (!source) return std::nullopt;
  std::optional<project_keys> keys;
  source([&keys](const Json::Value& info) {
    keys = project_keys{info.get("device", "").asString(), info.get("sid", "").asString()};
  });
  return keys;
}

std::string canonical_flow(const std::string& name) { return zio_flow_name(zio_flow_code(name)); }

// The most specific of "io.<label>.io", "io.<label>.<device>.io" and "io.<label>.<device>.<sid>.io"
// that holds a value wins; the device keys count only while a project is current.
std::string flow_of(const option_descriptor& option, const std::optional<project_keys>& project) {
  const auto label = machine_io_label_in_force();
  auto flow = settings_get_string(join_with_dot({"io", label, "io"}), option.fallback.text);
  if (project) {
    flow = settings_get_string(join_with_dot({"io", label, project->device, "io"}), flow);
    flow = settings_get_string(join_with_dot({"io", label, project->device, project->sid, "io"}), flow);
  }
  return canonical_flow(flow);
}

// Kept as the other answers are, and only for the project it was worked out for: the placements
// read the flow several times a part, and the project's keys are looked up in its information each
// time they are read. While the project has not been replaced since, they are not read at all.
struct kept_flow {
  std::uint64_t changes = 0;
  std::optional<project_mark> mark;
  const option_descriptor* option = nullptr;
  std::optional<project_keys> project;
  std::string flow;
};

std::string read_flow(const option_descriptor& option) {
  thread_local kept_flow kept;
  const auto changes = settings_changes();
  const auto mark = current_project_mark();
  const bool settings_kept = kept.changes == changes && kept.option == &option;
  if (settings_kept && mark && kept.mark == mark) return kept.flow;
  auto project = current_project_keys();
  if (settings_kept && kept.project == project) {
    kept.mark = mark;
    return kept.flow;
  }
  const auto gets_logged = settings_gets_logged_here();
  auto flow = flow_of(option, project);
  if (settings_gets_logged_here() == gets_logged) kept = {changes, mark, &option, std::move(project), flow};
  return flow;
}

void write_flow(const option_descriptor& option, const std::string& flow) {
  if (canonical_flow(flow) != flow) refuse(option, "Not a valid io string.");
  const auto label = machine_io_label_in_force();
  if (const auto project = current_project_keys()) {
    settings_set_string(join_with_dot({"io", label, project->device, "io"}), flow);
    settings_set_string(join_with_dot({"io", label, project->device, project->sid, "io"}), flow);
  }
  settings_set_string(join_with_dot({"io", label, "io"}), flow);
}

// ---- typed reads and writes, one pair per value type ------------------------------------------------

// The range is checked at every read, so that a value out of range is refused every time.
std::int64_t kept_integer(const option_descriptor& option) {
  return kept_or_worked<std::int64_t>(option, [&](bool&) { return load_integer(option); });
}

bool read_boolean(const option_descriptor& option) { return static_cast<std::int32_t>(kept_integer(option)) != 0; }

std::int32_t read_integer(const option_descriptor& option) {
  return checked(option, static_cast<std::int32_t>(kept_integer(option)));
}

double read_real(const option_descriptor& option) {
  return checked(option, kept_or_worked<double>(option, [&](bool&) { return load_real(option); }));
}

axis_ratio_t read_triple(const option_descriptor& option) {
  return kept_or_worked<axis_ratio_t>(option, [&](bool& logged) {
    const auto read = axis_ratio_read_text(load_text(option));
    logged = read.logged;
    return read.ratio;
  });
}

std::string read_text(const option_descriptor& option) {
  return kept_or_worked<std::string>(option, [&](bool&) { return load_text(option); });
}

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

// A label refused is stored nowhere; a label that replaces another makes the store forget the keys
// of the labels given up, which nothing reads any more.
void write_label(const option_descriptor& option, const std::string& label) {
  if (!machine_io_label_acceptable(label))
    refuse(option, translate_format("{1}: a label has at most {2} characters and no control characters.",
                                    {option.name, std::to_string(machine_io_label_limit)}));
  const bool replaces = machine_io_label_in_force() != label;
  store_text(option, label);
  if (replaces) forget_keys_of_other_labels();
}

void write_text(const option_descriptor& option, const std::string& value) {
  if (option.range.label)
    write_label(option, value);
  else
    store_text(option, value);
  announce(option);
}

// The label has a limit of its own, with its own refusal.
const std::string& received_text(const option_descriptor& option, const std::string& text) {
  if (!option.range.label && text.size() > option_text_limit)
    refuse(option, translate_format("{1}: a value has at most {2} bytes.",
                                    {option.name, std::to_string(option_text_limit)}));
  return text;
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

std::vector<const option_descriptor*> option_rows_by_place(int option_descriptor::*place) {
  std::vector<const option_descriptor*> placed;
  for (const auto& row : rows)
    if (row.*place > 0) placed.push_back(&row);
  std::sort(placed.begin(), placed.end(), [place](auto* a, auto* b) { return a->*place < b->*place; });
  return placed;
}

std::vector<const option_descriptor*> option_api_rows() { return option_rows_by_place(&option_descriptor::api_line); }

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
    case option_type::text: return write_text(option, received_text(option, text));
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

// ---- the medium flow --------------------------------------------------------------------------------

void machine_io_set_project_source(project_info_source source, project_replacement_count replacements) {
  std::lock_guard lock(project_source_mutex);
  project_source = std::move(source);
  project_replacements = std::move(replacements);
  ++project_source_installs;
}
