/*
 * Brings the motion card up and down through the function table api_comizoa, turns configured
 * speeds into the card's speed patterns, and keeps the flag that tells whether the machine is
 * safe. Start-up loads the device, sets up the axes, switches the servos on and only then enables
 * interrupts; shutdown turns interrupts off first and unloads last. While the flag is up, a chain
 * of timer ticks scans the servos about once a second and takes it down at the first alarm or card
 * failure. The flag is atomic and read without a lock, while the chain belongs to
 * safe_update_mutex.
 */
#include "motion/zu_motion.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/ios.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/signals.h"
#include "base/utils.h"
#include "lua/scriptify.h"
#include "motion/api_comizoa.h"
#include "options/options.h"
#include "store/config.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Length of each set-up row and range of the interrupt masks; how many axes the card reports is a
// separate matter, asked by read_axis_counts.
constexpr int card_axes = 8;

// ---- axis set-up ----

// Where the two set-up procedures differ; every other step is the same for both.
struct axis_setup_values {
  cmm_long out_mode;
  cmm_long in_mode;
  cmm_long mio_property_0;
};
constexpr axis_setup_values linear_axis{4, 2, 1};
constexpr axis_setup_values rotation_axis{0, 4, 0};
constexpr cmm_long mio_properties = 29;

// The first step the card refuses raises, and the rest of the axis is left unset. The speed
// pattern is a starting value that set_axis_speed replaces, and the interrupt mask stays 0 until
// motion_init sets it.
void setup_axis(int axis, const axis_setup_values& values) {
  check_motion_result(api_comizoa._cmmCfgSetOutMode(axis, values.out_mode));
  check_motion_result(api_comizoa._cmmCfgSetUnitDist(axis, 1.0));
  check_motion_result(api_comizoa._cmmCfgSetUnitSpeed(axis, 1.0));
  check_motion_result(api_comizoa._cmmCfgSetInMode(axis, values.in_mode, 0));
  // Properties 0 to 28 are all written, so none keeps an earlier value: property 0 gets 1 on a
  // linear axis and 0 on a rotation axis, the others get 0.
  for (cmm_long property = 0; property < mio_properties; ++property)
    check_motion_result(api_comizoa._cmmCfgSetMioProperty(axis, property, property == 0 ? values.mio_property_0 : 0));
  check_motion_result(api_comizoa._cmmCfgSetSoftLimit(axis, 0, -99999999.0, 99999999.0));
  check_motion_result(api_comizoa._cmmHomeSetConfig(axis, 1, 0, 10000.0, 1000.0));
  check_motion_result(api_comizoa._cmmHomeSetSpeedPattern(axis, 2, 10000.0, 100000.0, 100000.0, 1000.0));
  check_motion_result(api_comizoa._cmmCfgSetSpeedRange(axis, 655350.0));
  check_motion_result(api_comizoa._cmmSxOptSetIniSpeed(axis, 0.0));
  check_motion_result(api_comizoa._cmmCfgSetSpeedPattern(axis, 2, 10000.0, 100000.0, 100000.0));
  check_motion_result(api_comizoa._cmmIntSetMask(axis, 0));
}

// The set-up table: per kind of model, the procedure of each card axis 0 to 7 (null: left alone).
using axis_setup = void (*)(int axis);
struct axis_layout {
  motion_axes_t axes;
  std::array<axis_setup, card_axes> setup;
};
constexpr axis_setup L = setup_linear_axis;
constexpr axis_setup R = setup_rotation_axis;
// motion_setup_axes finds its row by the first member, so a new kind of axes needs a row here or
// start-up fails. In the last row axis 3 is null: it keeps whatever the card has, and rotation
// begins at axis 4.
constexpr axis_layout axis_layouts[] = {
    {motion_axes_t::gantry_only, {L, L, L, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {motion_axes_t::rotation_on_3, {L, L, L, R, nullptr, nullptr, nullptr, nullptr}},
    {motion_axes_t::rotation_on_4_to_7, {L, L, L, nullptr, R, R, R, R}},
};

struct axis_counts {
  cmm_long available = 0;
  cmm_long defined = 0;
};

// The return codes are not looked at; a count the card does not write stays 0.
axis_counts read_axis_counts() {
  axis_counts counts;
  api_comizoa._cmmAdvGetNumAvailAxes(&counts.available);
  api_comizoa._cmmAdvGetNumDefinedAxes(&counts.defined);
  return counts;
}

// The return codes are dropped on purpose of the loop: an axis that refuses does not keep the
// following ones from being switched. A count of 0 switches nothing.
void switch_servos(cmm_long available, cmm_long on) {
  for (cmm_long axis = 0; axis < available; ++axis) api_comizoa._cmmGnSetServoOn(axis, on);
}

// ---- speed profiles ----

using speed_texts = std::array<std::string (*)(), 3>;  // slow, medium, fast
// The order is the meaning: the machine speed option is the index, 0 slow, 1 medium, 2 fast. The
// entries are functions, so the text is fetched anew on each read.
constexpr speed_texts x_speeds{conf_speed_slow_axis_x_cfg, conf_speed_medium_axis_x_cfg, conf_speed_fast_axis_x_cfg};
constexpr speed_texts y_speeds{conf_speed_slow_axis_y_cfg, conf_speed_medium_axis_y_cfg, conf_speed_fast_axis_y_cfg};
constexpr speed_texts z_speeds{conf_speed_slow_axis_z_cfg, conf_speed_medium_axis_z_cfg, conf_speed_fast_axis_z_cfg};
constexpr speed_texts r_speeds{conf_speed_slow_axis_r_cfg, conf_speed_medium_axis_r_cfg, conf_speed_fast_axis_r_cfg};

// A profile is asked before every move while its text seldom changes: each thread keeps its last
// parse of each profile beside the text it came from. Only a text of exactly four fields is kept,
// so that any other still logs its fatal record on every read.
struct kept_speed {
  std::string text;
  axis_speed_t speed;
};

// Counts separators the way parse_axis_speed splits: three blanks or tabs make four fields. A
// doubled blank counts twice, so "0  0.5 0.3 0.3" has five fields and is not kept.
bool four_fields(const std::string& text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; }) == 3;
}

// The profile is a template parameter so that each one gets its own function and with it its own
// thread_local kept; no lock is needed.
template <const speed_texts& texts>
axis_speed_t axis_speed_of() {
  thread_local std::optional<kept_speed> kept;
  const std::int32_t speed = option_machine_speed_value();
  const bool known = speed >= 0 && speed < static_cast<std::int32_t>(texts.size());
  // An option outside 0 to 2 does not raise: with 3, the substitute text yields mode -1 and a
  // tenth of each limit of the axis.
  std::string text = known ? texts[static_cast<std::size_t>(speed)]() : std::string("-1 0.1 0.1 0.1");
  // The text is compared, not the option, so a changed option and an edited configuration both
  // lead to a new parse.
  if (kept && kept->text == text) return kept->speed;
  const axis_speed_t parsed = parse_axis_speed(text);
  // The text is moved away here and must not be used afterwards. If the parse raised, this line is
  // not reached and the earlier entry stays.
  if (four_fields(text)) kept = kept_speed{std::move(text), parsed};
  return parsed;
}

// ---- machine safety ----

std::atomic<bool> machine_safe{false};

// One chain of re-check ticks: its timer, its tick counter, and whether a stop ended it (a tick
// whose wait had already completed when the stop came cannot be cancelled any more).
struct safe_update_chain {
  explicit safe_update_chain(boost::asio::io_context& service) : timer(service) {}
  boost::asio::steady_timer timer;
  std::int64_t count = 0;
  bool stopped = false;
};

// Held across a tick, so that a stop returns only once no tick is using the card.
std::mutex safe_update_mutex;
// Null before the first start and after a stop; a chain that ended by itself stays here until the
// next start or stop. The mutex is not recursive, so nothing a tick calls may start or stop the
// chain.
std::shared_ptr<safe_update_chain> safe_update;

// Declared ahead because arm_tick and the tick refer to each other.
void machine_safe_update(const boost::system::error_code& error, const std::shared_ptr<safe_update_chain>& chain);

// The handler's own copy of the pointer keeps the timer and the stopped mark alive until it has
// run, even after cancel_safe_update has let go of the chain. The expiry must be set before this
// call.
void arm_tick(const std::shared_ptr<safe_update_chain>& chain) {
  chain->timer.async_wait([chain](const boost::system::error_code& error) { machine_safe_update(error, chain); });
}

// A failure of the card or of its binding makes the machine unsafe; nothing may leave a tick.
bool servo_check_on_tick() {
  try {
    return motion_servo_check();
  } catch (const botex& e) {
    BOT_LOG(error) << "servo check failed: " << botex_message(e);
  } catch (const std::exception& e) {
    BOT_LOG(error) << "servo check failed: " << e.what();
  }
  return false;
}

// A flag that is already down is not checked again: the tick logs the error and arms no successor.
// After set_machine_safe(true) the scans therefore resume only with a new
// start_machine_safe_update.
void machine_safe_update(const boost::system::error_code& error, const std::shared_ptr<safe_update_chain>& chain) {
  const std::lock_guard lock(safe_update_mutex);
  // A wait cut short by the cancel arrives with an error; one that had completed before arrives
  // without and is recognised by the stopped mark.
  if (error || chain->stopped) {
    BOT_LOG(debug) << "machine_safe_update canceled?";
    return;
  }
  if (machine_safe) machine_safe = servo_check_on_tick();
  // Counts 0, 10, 20 and so on are logged, about one record in ten seconds.
  if (chain->count % 10 == 0) BOT_LOG(trace) << "machine_safe_update count: " << chain->count;
  if (!machine_safe) BOT_LOG(error) << "machine is not safe.";
  ++chain->count;
  // From the previous expiry, so that the ticks keep their rate whatever a check costs.
  chain->timer.expires_at(chain->timer.expiry() + std::chrono::seconds(1));
  // If the check took three seconds, the new expiry already lies two seconds back; the wait then
  // completes at once, and the late ticks follow each other until they have caught up.
  if (machine_safe) arm_tick(chain);
}

// The caller holds safe_update_mutex. Having no chain is fine, so a start can call this without
// asking first.
void cancel_safe_update() {
  if (!safe_update) return;
  safe_update->stopped = true;
  safe_update->timer.cancel();
  // The cancelled tick holds its chain until it has run; the timer must not outlive the service.
  safe_update.reset();
}

// A sensor the configuration does not watch counts as good and is not read at all. A watched one
// must read exactly 1; anything else counts as bad.
bool sensor_reads_one(bool watched, std::int32_t channel) {
  return !watched || comizoa_read_input(channel) == 1;
}

struct mio_flag {
  const char* name;
  int bit;
};
// The rows appear in motion_io_status in this order. Bit 10 has no row, so the bit number cannot
// be taken from the position in the table.
constexpr mio_flag mio_flags[] = {{"RDY", 0},  {"ALM", 1},  {"ELP", 2},  {"ELN", 3},  {"ORG", 4},  {"DIR", 5},
                                  {"RSV1", 6}, {"PCS", 7},  {"ERC", 8},  {"EZ", 9},   {"LTC", 11}, {"SD", 12},
                                  {"INP", 13}, {"DRP", 14}, {"DRN", 15}, {"STA", 16}, {"STP", 17}, {"SVON", 18}};
// The same bit as the ALM row above; motion_servo_scan tests it alone.
constexpr cmm_long servo_alarm_bit = 1;

}  // namespace

// ---- start-up and shutdown ----

void setup_linear_axis(int axis) { setup_axis(axis, linear_axis); }
void setup_rotation_axis(int axis) { setup_axis(axis, rotation_axis); }

// The row is looked up before the card is touched, so an unknown kind raises with no axis changed.
void motion_setup_axes(int model_id) {
  const motion_axes_t axes = model_facts_of(model_id).motion_axes;
  const axis_layout* layout = nullptr;
  for (const auto& row : axis_layouts)
    if (row.axes == axes) layout = &row;
  if (!layout) BOT_THROW(BE_GENERIC, fmt::format("Motion will not be initialized properly for machine::{}", machine_code_s()));
  for (int axis = 0; axis < card_axes; ++axis) {
    if (!layout->setup[axis]) continue;
    BOT_LOG(trace) << fmt::format("setting up axis {}.", axis);
    layout->setup[axis](axis);
  }
}

// The order matters. The script, which need not exist, runs after the table's set-up and can
// override it, and before the axes are counted, so the comparison sees its effect. Servos go on
// only once the counts have been accepted, and interrupts come last.
void motion_init() {
  scope_tracer tracer("motion_init");
  cmm_long unused = 0;
  // Unbound, the slot itself raises "_cmmGnDeviceLoad == 0".
  check_motion_result(api_comizoa._cmmGnDeviceLoad(1, &unused));
  motion_setup_axes(machine_code());

  // Relative: the scripts are the ones of the directory the program was started in.
  const boost::filesystem::path script("machine" + machine_code_s() + "_extra_motion_setup.lua");
  if (boost::filesystem::exists(script)) {
    BOT_LOG(trace) << "Found and loading ems.";
    lua_slurp(script.string());
  }

  const axis_counts counts = read_axis_counts();
  BOT_LOG(trace) << fmt::format("_cmmAdvGetNumAvailAxes({}), _cmmAdvGetNumDefinedAxes({}).", counts.available,
                                counts.defined);
  if (counts.available != counts.defined) {
    BOT_LOG(warning) << translate_str("Axis number is not matched.");
    BOT_LOG(warning) << translate_format("defined number: {1}", {std::to_string(counts.defined)});
    BOT_LOG(warning) << translate_format("Available number: {1}", {std::to_string(counts.available)});
    // Unless the configuration says to ignore it, a mismatch ends start-up here, with the servos
    // not yet switched on. If ignored, the warnings remain and the available axes are used.
    if (!conf_motion_ignore_axis_check())
      BOT_THROW(BE_GENERIC, std::string("Motion") + " / " + "cmmGnInitFromFile(conf.c_str()) != cmERR_NONE");
  }
  switch_servos(counts.available, 1);

  // All eight masks are set, replacing the 0 from setup_axis. The return codes are dropped, so an
  // axis the card does not have cannot stop start-up.
  for (cmm_long axis = 0; axis < card_axes; ++axis) api_comizoa._cmmIntSetMask(axis, 1);
  api_comizoa._cmmIntHandlerEnable(1);
  api_comizoa._cmmIntHandlerSetup(2, motion_interrupt_handler, 0, nullptr);
}

// With the library unbound there is nothing to undo. Otherwise interrupts go off before the servos
// do, and the device is unloaded last because the calls before it still need it. A failed unload
// is only shown, never raised.
void motion_uninit() {
  if (!api_comizoa._cmmIntHandlerEnable) return;
  api_comizoa._cmmIntHandlerEnable(0);
  switch_servos(read_axis_counts().available, 0);
  if (api_comizoa._cmmGnDeviceUnload() != 0) api_comizoa._cmmErrShowLast(nullptr);
}

void motion_interrupt_handler(void*) {
  // Called from inside the card library: an exception must not unwind through its frames.
  try {
    // The debug record follows the signal, so it is absent when a receiver raises; an error record
    // takes its place.
    sig_motion_update();
    BOT_LOG(debug) << " *motion error callback* ";
  } catch (const botex& e) {
    BOT_LOG(error) << "motion interrupt: " << botex_message(e);
  } catch (const std::exception& e) {
    BOT_LOG(error) << "motion interrupt: " << e.what();
  }
}

// ---- card results ----

void check_motion_result(cmm_long code) {
  // The code only decides whether to raise. The text comes from the card's last error, so the
  // check has to follow directly on the call it judges.
  if (code != 0) BOT_THROW(BE_COMIZOA, motion_last_error_info());
}

// Yields "message [code];" under the key info. The last byte of the buffer is forced to zero, so
// at most 999 characters of message are taken, whatever the card wrote.
Json::Value motion_last_error_info() {
  cmm_long code = 0;
  api_comizoa._cmmErrGetLastCode(&code);
  std::array<char, 1000> message{};
  api_comizoa._cmmErrGetString(code, message.data(), static_cast<cmm_long>(message.size()));
  message.back() = '\0';
  std::string text = fmt::format("{} [{}];", message.data(), code);
  if (text.size() > 1023) text.resize(1023);
  Json::Value info(Json::objectValue);
  info["info"] = text;
  return info;
}

// ---- speed profiles ----

axis_speed_t axis_speed_x() { return axis_speed_of<x_speeds>(); }
axis_speed_t axis_speed_y() { return axis_speed_of<y_speeds>(); }
axis_speed_t axis_speed_z() { return axis_speed_of<z_speeds>(); }
axis_speed_t axis_speed_r() { return axis_speed_of<r_speeds>(); }

// The mode comes first, then the three factors: "2 0.5 0.3 0.4" gives mode 2, spd 0.5, acc 0.3,
// dec 0.4. Too few fields raise; too many are logged and the surplus ignored. Separators are not
// merged, so a leading or doubled blank makes an empty field and shifts those after it.
axis_speed_t parse_axis_speed(const std::string& text) {
  std::vector<std::string> fields;
  boost::split(fields, text, boost::is_any_of(" \t"));
  if (fields.size() != 4) {
    BOT_LOG(fatal) << "check vs.size() == 4 failed. ";
    if (fields.size() < 4) BOT_THROW(BE_GENERIC, fmt::format("unexpected axis speed conf \"{}\"", text));
  }
  axis_speed_t speed;
  speed.spd = conv::stod(fields[1]);
  speed.acc = conv::stod(fields[2]);
  speed.dec = conv::stod(fields[3]);
  speed.mode = conv::stoi(fields[0]);
  return speed;
}

// The profile holds fractions of the axis's configured limits: a velocity limit of 200000 with spd
// 0.5 gives 100000. The lower bound is itself refused: a limit of 1000 with 0.1 gives 100 and
// raises. The axis is checked against the table before it is used as an index.
void set_axis_speed(int axis, const axis_speed_t& profile) {
  const auto& limits = conf_axis_limits();
  if (axis < 0 || axis >= static_cast<int>(limits.size()))
    BOT_THROW(BE_GENERIC, fmt::format("no limits for axis {}", axis));
  const axis_limit_t& limit = limits[static_cast<std::size_t>(axis)];
  const double spd = limit.veloc_limit * profile.spd;
  const double acc = limit.accel_limit * profile.acc;
  const double dec = limit.decel_limit * profile.dec;
  // The card takes any number; one that is too small, or not a number at all, would stall the axis.
  const auto too_low = [](double value) { return !std::isfinite(value) || value <= 100.0; };
  if (too_low(spd) || too_low(acc) || too_low(dec)) {
    BOT_LOG(error) << fmt::format("{}, {}, {} x {}, {}, {} => {}, {}, {}.", limit.veloc_limit, limit.accel_limit,
                                  limit.decel_limit, profile.spd, profile.acc, profile.dec, spd, acc, dec);
    BOT_THROW(BE_GENERIC, "This is a fatal error!\nspd <= 100.0 || acc <= 100.0 || dec <= 100.0");
  }
  check_motion_result(api_comizoa._cmmCfgSetSpeedPattern(axis, profile.mode, spd, acc, dec));
}

// ---- machine safety ----

bool is_machine_safe() { return machine_safe; }
// Changes the flag alone; it neither starts nor stops the ticks.
void set_machine_safe(bool safe) { machine_safe = safe; }

// Ends an earlier chain first, so that at most one is running, and starts none while the flag is
// down. Unlike in a tick, an exception from the check reaches the caller here, and no chain is
// then left behind.
void start_machine_safe_update() {
  scope_tracer tracer("start_machine_safe_update");
  const std::lock_guard lock(safe_update_mutex);
  cancel_safe_update();
  if (!machine_safe) return;
  machine_safe = motion_servo_check();
  // The chain starts even when this check cleared the flag: its first tick reports it and ends.
  safe_update = std::make_shared<safe_update_chain>(io_service_get());
  safe_update->timer.expires_after(std::chrono::microseconds(1000000));
  arm_tick(safe_update);
}

// Leaves the flag as it is: is_machine_safe goes on giving the last answer, now without re-checks.
void stop_machine_safe_update() {
  const std::lock_guard lock(safe_update_mutex);
  cancel_safe_update();
}

// Stops at the first finding. A card that does not answer fills failure, an alarm fills
// alarm_axis, and a scan that passes every axis returns with neither filled. Axes after the
// finding are not read.
servo_scan_t motion_servo_scan() {
  servo_scan_t scan;
  cmm_long available = 0;
  if (api_comizoa._cmmAdvGetNumAvailAxes(&available) != 0) {
    scan.failure = "the card does not tell its axes: " + motion_last_error_info()["info"].asString();
    BOT_LOG(error) << "Servo check: " << scan.failure;
    return scan;
  }
  for (cmm_long axis = 0; axis < available; ++axis) {
    cmm_long status = 0;
    if (api_comizoa._cmmStReadMioStatuses(axis, &status) != 0) {
      scan.failure = fmt::format("Servo {}: the card does not tell its status: {}", axis,
                                 motion_last_error_info()["info"].asString());
      BOT_LOG(error) << scan.failure;
      return scan;
    }
    // With the alarm at bit 1 the mask is 2: a status of 0b10 is an alarm, 0b1 is not.
    if (status & (1 << servo_alarm_bit)) {
      BOT_LOG(error) << fmt::format("Servo {}: {:#b}", axis, static_cast<std::uint32_t>(status)) << motion_io_status();
      scan.alarm_axis = static_cast<int>(axis);
      return scan;
    }
  }
  return scan;
}

bool motion_servo_check() { return motion_servo_scan().all_good(); }

bool IsAirGood() { return sensor_reads_one(conf_machine_air_ensure(), conf_air_sensor_i()); }
bool IsDoorClosed() { return sensor_reads_one(conf_machine_door_ensure(), conf_door_sensor_i()); }

// Made for log records, so it raises nothing over a refused call: the return codes are dropped,
// and a word the card does not write prints as 0.
std::string motion_io_status() {
  cmm_long inputs = 0;
  cmm_long outputs = 0;
  cmm_long available = 0;
  api_comizoa._cmmDiGetMulti(0, 32, &inputs);
  api_comizoa._cmmDoGetMulti(0, 32, &outputs);
  api_comizoa._cmmAdvGetNumAvailAxes(&available);
  // A negative count is taken as 0, since converted to size_t it would ask for an enormous vector.
  std::vector<cmm_long> statuses(static_cast<std::size_t>(std::max<cmm_long>(available, 0)), 0);
  for (std::size_t axis = 0; axis < statuses.size(); ++axis)
    api_comizoa._cmmStReadMioStatuses(static_cast<cmm_long>(axis), &statuses[axis]);

  std::string text = "\n I/O:";
  for (int channel = 0; channel < 32; ++channel) text += fmt::format("{:>3}", channel);
  for (const auto& [label, word] : {std::pair{"\n  DI:", inputs}, std::pair{"\n  DO:", outputs}}) {
    text += label;
    for (const char digit : fmt::format("{:032b}", static_cast<std::uint32_t>(word))) text += fmt::format("{:>3}", digit);
  }
  text += "\n" + fmt::format("{:<15}", "Axis");
  for (std::size_t axis = 0; axis < statuses.size(); ++axis) text += fmt::format("{:>3}", axis);
  // One line per flag and one column per axis: a status of 0b10 on axis 0 puts 0 in the RDY line
  // and 1 in the ALM line.
  for (const mio_flag& flag : mio_flags) {
    text += "\n" + fmt::format("{:<15}", flag.name);
    for (const cmm_long status : statuses) text += fmt::format("{:>3}", (static_cast<std::uint32_t>(status) >> flag.bit) & 1u);
  }
  return text;
}
