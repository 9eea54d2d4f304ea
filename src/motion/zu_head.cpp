/*
 * Drives a gantry head with x, y and z axes and its nozzles through the motion card: moves, jogs,
 * pick and place, height probing and homing. setup_axes has to run first, because the axis
 * accessors raise until it has stored the three axes. Entry points such as CameraTo, ZTo, the
 * jogs, Pick and ProbeHome hold m_mutex and then work through _xy_to, _z_to or single_axis_move,
 * which take no lock themselves. These check their guards, turn millimetres into pulses, command
 * the card and tell the position signals. Pick and place go through m_handlers to run_pick or
 * run_place, which lower the nozzles, switch the air and rise again. Throughout, a larger z is a
 * lower head.
 */
#include "motion/zu_head.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/fresh_mt19937.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/utils.h"
#include "machine/zio.h"
#include "machine/zu_socket.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "motion/mileage.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "store/config.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

// ZU_HEAD_SIGNALS applies a macro to each signal name, so the same list defines the signals here
// and builds the test in positions_heard(). A name added to the list reaches both places, but
// raise_positions() names its signals one by one.
#define ZU_HEAD_DEFINE_SIGNAL(name) boost::signals2::signal<void(double)> name;
ZU_HEAD_SIGNALS(ZU_HEAD_DEFINE_SIGNAL)
#undef ZU_HEAD_DEFINE_SIGNAL

namespace {

// Lowest x and y in mm that _xy_to accepts; -5.0 itself still passes.
constexpr double xy_lower_limit = -5.0;
// Jogs longer than this many mm must pass the guards first. A jog of exactly 1.0 does not count as
// longer.
constexpr double jog_guard_distance = 1.0;
constexpr int rotation_probe_axis = 3;
// Homing that fails stops all of these, the rotation axis 3 included, whichever axis was being
// homed.
constexpr std::array<int, 4> emergency_stop_axes{0, 1, 2, 3};

// What each card axis of the gantry is built from.
struct linear_axis_keys {
  // The axis number on the card. set_soft_limits() counts 0 to 2 on its own, so it relies on these
  // three numbers.
  int axis;
  const char* name;
  // Functions instead of values: the settings are read when setup_axes() runs, not when this table
  // is initialised.
  std::int32_t (*ppt)();
  std::int32_t (*pitch)();
  axis_speed_t (*speed)();
};
// The order matters, since setup_axes() stores entry 0 as m_x, entry 1 as m_y and entry 2 as m_z.
constexpr std::array<linear_axis_keys, 3> linear_axes{{
    {0, "x", conf_head_axis_x_ppt, conf_head_axis_x_pitch, axis_speed_x},
    {1, "y", conf_head_axis_y_ppt, conf_head_axis_y_pitch, axis_speed_y},
    {2, "z", conf_head_axis_z_ppt, conf_head_axis_z_pitch, axis_speed_z},
}};

// The texts of the four checks that homing and the probes make while axes home.
struct safety_text {
  const char* check;
  const char* hint;
};

// Indexed by the counter number that counter_lines() passes to the card, so the order has to
// follow the card's numbering from 0 to 3.
constexpr const char* counter_names[] = {" comm cnt: ", " feed cnt: ", " dev cnt: ", " gen cnt: "};

// Asks the card to show its last error, then raises it; the probes' way with a failed card call.
void check_probe_result(cmm_long code) {
  if (code == 0) return;
  api_comizoa._cmmErrShowLast(nullptr);
  BOT_THROW(BE_COMIZOA, motion_last_error_info());
}

// Limit checks alone would not stop a NaN: every comparison with it is false, so "x > limit || x <
// lower" lets it through. Callers therefore test their input here before they compare or move.
void require_finite(const char* what, double value) {
  if (!std::isfinite(value)) BOT_THROW(BE_GENERIC, fmt::format("{} is not a finite number: {}", what, value));
}

void set_soft_limits(cmm_long enable, double lower, double upper) {
  for (int axis = 0; axis < 3; ++axis) api_comizoa._cmmCfgSetSoftLimit(axis, enable, lower, upper);
}

}  // namespace

// ---- helpers ----

std::int32_t CLinearAxis::pulses(double mm) const {
  // Pulses per turn times the turns needed, with the fraction dropped towards zero. With a ppt of
  // 10000 and a pitch of 10, 2.5 mm becomes 2500 pulses and 0.0019 mm becomes 1.
  const double value = m_ppt * mm / m_pitch;
  // The range is tested before the cast, because converting an out-of-range double to an integer
  // is undefined behaviour. Truncating first keeps a value such as 2147483647.4, which still fits
  // once its fraction is gone.
  if (!std::isfinite(value) || std::trunc(value) > std::numeric_limits<std::int32_t>::max() ||
      std::trunc(value) < std::numeric_limits<std::int32_t>::min())
    BOT_THROW(BE_GENERIC, fmt::format("{} mm is beyond the range of axis {}.", mm, m_axis));
  return static_cast<std::int32_t>(value);
}

// Asks the card on each call, so the answer is where the axis counter stands now and not the last
// commanded target.
double CLinearAxis::Position() const { return millimetres(read_axis_counter(m_axis)); }

double read_axis_counter(int axis) {
  double pulses = 0;
  check_motion_result(api_comizoa._cmmStGetPosition(axis, 0, &pulses));
  return pulses;
}

// Counts the axes that the card no longer reports as busy homing. A failed query raises through
// check_probe_result() instead of counting as done or not done.
int count_homing_done(const std::vector<int>& axes) {
  int done = 0;
  for (const int axis : axes) {
    // Starts as busy, so an axis counts as done only when the card has written a zero.
    cmm_long busy = 1;
    check_probe_result(api_comizoa._cmmHomeIsBusy(axis, &busy));
    if (busy == 0) ++done;
  }
  return done;
}

// Polls until every condition gives the expected answer. A time-out is only logged and the caller
// carries on, so whoever needs certainty has to check again afterwards. On the simulated card it
// returns at once without reading anything, and an empty list is satisfied on the first pass.
void f_wait_for_bool(const std::vector<std::function<bool()>>& conditions, std::chrono::milliseconds timeout,
                     bool expected) {
  if (comizoa_is_fake()) return;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool all = true;
    // Every sensor is read on every pass, also after one has answered wrong.
    for (const auto& condition : conditions) all = (condition() == expected) && all;
    if (all) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Tested after the reading and the sleep, so the conditions are read at least once even with a
    // timeout of zero.
    if (std::chrono::steady_clock::now() - start >= timeout) break;
  }
  BOT_LOG(error) << "f_wait_for_bool() failed.";
}

// Each condition holds its own shared pointer, which keeps the nozzle alive while the conditions
// are in use. The list must not contain null entries, because the test is called without a check;
// lists from nozzles_at() fulfil this.
std::vector<std::function<bool()>> each_nozzle(const zu_nozzle_list& nozzles, bool (CZuNozzle::*test)()) {
  std::vector<std::function<bool()>> conditions;
  for (const auto& nozzle : nozzles) conditions.emplace_back([nozzle, test] { return (*nozzle.*test)(); });
  return conditions;
}

// What remains of a wait that began earlier. With a wait of 300 ms and 120 ms gone it gives 180
// ms; with 450 ms gone it gives -150 ms, so callers must expect a negative result. The elapsed
// time is rounded down to whole milliseconds, so the wait is not cut short.
std::chrono::milliseconds wait_left(std::int32_t wait_ms, std::chrono::steady_clock::duration elapsed) {
  return std::chrono::milliseconds(wait_ms) - std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
}

// Adjacent blanks are not merged: "1  2" with two blanks gives three fields, the middle one empty.
// An empty text gives one empty field, not none.
std::vector<std::string> blank_fields(const std::string& text) {
  std::vector<std::string> fields;
  boost::split(fields, text, boost::is_any_of(" \t"));
  return fields;
}

namespace {

std::array<double, 4> four_numbers(const std::string& text) {
  const std::vector<std::string> fields = blank_fields(text);
  // Since blanks are not merged, a doubled, leading or trailing blank makes a fifth field and the
  // text is refused here.
  if (fields.size() != 4) BOT_THROW(BE_GENERIC, "unexpected position conf");
  std::array<double, 4> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = conv::stod(fields[i]);
  return numbers;
}

}  // namespace

std::array<double, 4> parse_four_numbers(const std::string& text) { return parsed_while_unchanged<four_numbers>(text); }

// ---- structure ----

CZuHead::CZuHead() : CSlot_p(nullptr, "Ref") {}

CZuHead::~CZuHead() = default;

// Builds all three axes in a local array and stores them only when every setting has passed. A bad
// ppt or pitch therefore raises with the axes from an earlier call still in place.
void CZuHead::setup_axes() {
  std::array<std::shared_ptr<CLinearAxis>, 3> axes;
  for (std::size_t i = 0; i < linear_axes.size(); ++i) {
    const linear_axis_keys& keys = linear_axes[i];
    const std::int32_t ppt = keys.ppt();
    const std::int32_t pitch = keys.pitch();
    // Either would turn every conversion into a division by zero or a move the wrong way.
    if (ppt <= 0 || pitch <= 0)
      BOT_THROW(BE_GENERIC, fmt::format("head_axis_{0}_ppt ({1}) and head_axis_{0}_pitch ({2}) must be positive.",
                                        keys.name, ppt, pitch));
    axes[i] = std::make_shared<CLinearAxis>(keys.axis, ppt, static_cast<double>(pitch));
  }
  m_x = axes[0];
  m_y = axes[1];
  m_z = axes[2];
  // Speeds come last, after the new axes are stored, so a refused setting also leaves the card's
  // speeds as they were.
  for (const linear_axis_keys& keys : linear_axes) set_axis_speed(keys.axis, keys.speed());
}

long CZuHead::conf_load() {
  load_from_db();
  return 0;
}

std::shared_ptr<zu_point_t> CZuHead::GetDockPosition() { return parse_position_conf(conf_dock_position()); }
std::shared_ptr<zu_point_t> CZuHead::GetZeroPosition() { return parse_position_conf(conf_zero_position()); }
std::shared_ptr<zu_point_t> CZuHead::GetMaintenancePosition() {
  return parse_position_conf(conf_maintenance_position());
}
std::shared_ptr<zu_point_t> CZuHead::GetPhysicalLimit() { return parse_position_conf(conf_physical_limit()); }

long CZuHead::NozzleDown(int n) {
  nozzle_at(n)->Down(true, false);
  return 0;
}

zu_nozzle_list CZuHead::GetNozzles() const { return zu_nozzles(); }

// Takes an index from 0 and raises for a negative one, one past the end or an empty place in the
// list, so callers can use the result without a null check. The snapshot is held in a local
// because the list is only a reference into it.
std::shared_ptr<CZuNozzle> CZuHead::nozzle_at(int n) const {
  const auto registry = zu_registry_snapshot();
  const zu_nozzle_list& nozzles = registry->zu_nozzles;
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (n < 0 || static_cast<std::size_t>(n) >= nozzles.size() || !nozzles[static_cast<std::size_t>(n)])
    BOT_THROW(BE_GENERIC, fmt::format("There is no nozzle with index {}; the head has {}.", n, nozzles.size()));
  return nozzles[static_cast<std::size_t>(n)];
}

// Keeps the order and any duplicates of the indices, so entry i of the result belongs to entry i
// of the input; cylinder_faults() depends on that. The first index without a nozzle raises, which
// makes this a check of the whole list before anything moves.
zu_nozzle_list CZuHead::nozzles_at(const nozzle_index_list& indices) const {
  zu_nozzle_list listed;
  for (const std::int32_t n : indices) listed.push_back(nozzle_at(n));
  return listed;
}

// Hands out a shared pointer, so a caller can finish its move with the axis it got even if
// setup_axes() stores a new one meanwhile.
std::shared_ptr<CLinearAxis> CZuHead::axis_x() const {
  if (auto axis = m_x.load()) return axis;
  BOT_THROW(BE_GENERIC, "The head's axes are not set up.");
}
std::shared_ptr<CLinearAxis> CZuHead::axis_y() const {
  if (auto axis = m_y.load()) return axis;
  BOT_THROW(BE_GENERIC, "The head's axes are not set up.");
}
std::shared_ptr<CLinearAxis> CZuHead::axis_z() const {
  if (auto axis = m_z.load()) return axis;
  BOT_THROW(BE_GENERIC, "The head's axes are not set up.");
}

zu_point_t zu_head_point() {
  const std::shared_ptr<CZuHead> head = zu_head();
  if (!head) BOT_THROW(BE_GENERIC, "no head.");
  zu_point_t point;
  head->GetXYZ(&point.x, &point.y, &point.z);
  return point;
}

// A null pointer skips that axis and its query to the card, which the probe loop uses to read z
// alone. The axes are read one after another, so during a move the three values do not belong to
// the same instant.
long CZuHead::GetXYZ(double* x, double* y, double* z) {
  if (x) *x = axis_x()->Position();
  if (y) *y = axis_y()->Position();
  if (z) *z = axis_z()->Position();
  return 0;
}

namespace {

double angle_of(const zu_nozzle_list& nozzles, int k) {
  // Here k counts from 1, unlike the index of nozzle_at(), and a missing nozzle yields 0 instead
  // of raising. With two nozzles, k = 2 reads the second and k = 3 gives 0.
  if (k < 1 || static_cast<std::size_t>(k) > nozzles.size() || !nozzles[static_cast<std::size_t>(k - 1)]) return 0;
  return nozzles[static_cast<std::size_t>(k - 1)]->GetAngle();
}

}  // namespace

double CZuHead::NozzleAngle(int k) { return angle_of(zu_registry_snapshot()->zu_nozzles, k); }

double CZuHead::SafeZ() const { return conf_safe_z(); }

// The mean of the listed nozzles' offsets, because they share one z axis and can only be lowered
// together. With offsets "0.1 0.2 0.3 0.4", nozzles 0 and 2 give 0.2.
double CZuHead::NozzleZOffset(const std::vector<int>& nozzles) {
  // Parsed before the test for an empty list, so a malformed option raises even when no nozzle is
  // listed.
  const std::array<double, 4> offsets = parse_four_numbers(option_nozzle_z_offsets_value());
  if (nozzles.empty()) return 0;
  double sum = 0;
  for (const int n : nozzles) {
    if (n < 0 || static_cast<std::size_t>(n) >= offsets.size())
      BOT_THROW(BE_GENERIC, fmt::format("There is no nozzle with index {}; the head has {}.", n, offsets.size()));
    sum += offsets[static_cast<std::size_t>(n)];
  }
  return sum / static_cast<double>(nozzles.size());
}

// Lets a caller run several steps with no locked move of another thread in between. The lock is
// also released when the call throws.
void CZuHead::with_lock(const std::function<void()>& call) {
  const std::lock_guard lock(m_mutex);
  call();
}

namespace {

// Whether any window, script or test listens to the positions: without one (a run with no windows)
// the card is not asked for seven positions after every move only to tell nobody.
bool positions_heard() {
// Each name adds "!name.empty() ||", and the false after the list closes the expression, so it
// also compiles for an empty list.
#define ZU_HEAD_HEARD(name) !name.empty() ||
  return ZU_HEAD_SIGNALS(ZU_HEAD_HEARD) false;
#undef ZU_HEAD_HEARD
}

}  // namespace

// The slots run on the calling thread, and the moves call this with m_mutex held, so a slow slot
// delays the head and every other thread waiting for it.
void CZuHead::raise_positions() {
  if (!positions_heard()) return;
  double x = 0, y = 0, z = 0;
  GetXYZ(&x, &y, &z);
  sig_head_x(x);
  sig_head_y(y);
  sig_head_z(z);
  // One look at the registry for the four angles (the head raises its positions after every move),
  // let go of before the signals run: a slot must not find the nozzles still held here.
  std::array<double, 4> angles{};
  {
    const auto registry = zu_registry_snapshot();
    for (int k = 1; k <= 4; ++k) angles[static_cast<std::size_t>(k - 1)] = angle_of(registry->zu_nozzles, k);
  }
  sig_head_r1(angles[0]);
  sig_head_r2(angles[1]);
  sig_head_r3(angles[2]);
  sig_head_r4(angles[3]);
}

// ---- readiness ----

bool CZuHead::servo_ready() { return motion_servo_check(); }

// The safe zone lies at or above the configured height, and z grows downwards. With a safe z of
// 10, a position of 10 passes and 10.1 is refused.
bool CZuHead::z_ready() {
  const double z = axis_z()->Position();
  const double safe = conf_safe_z();
  if (z <= safe) return true;
  BOT_LOG(error) << "current z: " << z << " safe: " << safe;
  BOT_LOG(error) << "ACTION GUARD: Z axis is not in safe zone.";
  return false;
}

bool CZuHead::nozzle_ready() {
  return every_nozzle([](CZuNozzle& nozzle) { return nozzle.IsCylinderReady(); },
                      "ACTION GUARD: Nozzle cylinder is not in position: {}");
}

// Stops at the first nozzle that is not ready, so only that one is logged. Empty places are
// skipped, and a head without nozzles counts as ready. The record needs one {} for the nozzle's
// number counted from 1; it arrives as a parameter, which is why fmt::runtime is needed.
bool CZuHead::every_nozzle(const std::function<bool(CZuNozzle&)>& ready, const char* record) {
  const auto registry = zu_registry_snapshot();
  for (const auto& nozzle : registry->zu_nozzles) {
    if (!nozzle || ready(*nozzle)) continue;
    BOT_LOG(error) << fmt::format(fmt::runtime(record), nozzle->GetNozzleId() + 1);
    return false;
  }
  return true;
}

// ---- guards ----

bool CZuHead::passes(head_guard guard) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new guard that lacks a case.
  switch (guard) {
    case head_guard::servo: return servo_ready();
    case head_guard::door: return IsDoorClosed();
    case head_guard::air: return IsAirGood();
    case head_guard::z_position: return z_ready();
    case head_guard::nozzle_position: return nozzle_ready();
    case head_guard::machine_safe: return is_machine_safe();
    case head_guard::motion_servo: return motion_servo_check();
  }
  // Reached only with a value outside the enumeration, which then counts as not passed.
  return false;
}

// The raising form of passes(). Callers choose whether the operator sees the translated text or
// the plain English one.
void CZuHead::require(head_guard guard, bool translated) {
  struct guard_message {
    head_guard guard;
    const char* message;
  };
  static constexpr guard_message messages[] = {
      {head_guard::servo, "Servo is not ready."},
      {head_guard::door, "Security door is not ready."},
      {head_guard::air, "Air pressure is not ready."},
      {head_guard::z_position, "Z axis is not in proper position."},
      {head_guard::nozzle_position, "Nozzle is not in proper position."},
      {head_guard::machine_safe, "Machine is NOT in safe condition; Please redo probe/home."},
      {head_guard::motion_servo, "Servo is not ready."},
  };
  // The table is searched only after a failure. A guard without a row still raises, with the last
  // message below.
  if (passes(guard)) return;
  for (const guard_message& row : messages)
    if (row.guard == guard) BOT_THROW(BE_GENERIC, translated ? translate_str(row.message) : std::string(row.message));
  BOT_THROW(BE_GENERIC, "unknown guard");
}

// Checks the same five guards as travel_ready() but raises. The flag changes only whether door or
// air is tested first, and so which of the two messages appears when both fail.
void CZuHead::require_travel_guards(bool door_before_air) {
  require(head_guard::servo);
  require(door_before_air ? head_guard::door : head_guard::air, false);
  require(door_before_air ? head_guard::air : head_guard::door, false);
  require(head_guard::z_position, false);
  require(head_guard::nozzle_position, false);
}

// The quiet form for callers that report a refusal by their return value. It ends at the first
// guard that fails, so later ones are neither evaluated nor logged.
bool CZuHead::travel_ready() {
  for (const head_guard guard : {head_guard::servo, head_guard::door, head_guard::air, head_guard::z_position,
                                 head_guard::nozzle_position})
    if (!passes(guard)) return false;
  return true;
}

// Called before homing and again on each pass of the probe loops, so an opened door or lost air
// ends a homing that is under way. The machine_safe guard is not in the list: its own message asks
// for a new homing, which it would then block.
void CZuHead::require_safe_to_home() {
  struct safety_check {
    head_guard guard;
    safety_text text;
  };
  static constexpr safety_check checks[] = {
      {head_guard::servo, {"servo_ready() failed", "Please check servo status."}},
      {head_guard::door, {"IsDoorClosed() failed", "Please secure the door."}},
      {head_guard::air, {"IsAirGood() failed", "Please check air supply."}},
      {head_guard::nozzle_position, {"nozzle_ready() failed", "Please check nozzle status."}},
  };
  for (const safety_check& check : checks)
    if (!passes(check.guard))
      BOT_THROW(BE_GENERIC, translate_str(check.text.check) + " / " + translate_str(check.text.hint));
}

// ---- moves ----

long CZuHead::_xy_to(double x, double y, const axis_ratio_t& ratio, cmm_long blocking) {
  // Takes the position of the head itself; callers have already subtracted a nozzle's offset. They
  // also hold m_mutex, since axis map, speeds and move belong together.
  scope_tracer tracer("CZuHead::_xy_to");
  require_finite("x", x);
  require_finite("y", y);
  for (const head_guard guard : {head_guard::servo, head_guard::door, head_guard::air, head_guard::z_position,
                                 head_guard::nozzle_position})
    require(guard);
  // Read from the settings at each move, so a changed limit counts from the next move on.
  const std::shared_ptr<zu_point_t> limit = GetPhysicalLimit();
  // Both ends are inclusive: with a limit of 600, the positions 600 and -5 are accepted and 600.1
  // is refused.
  if (x > limit->x || x < xy_lower_limit)
    BOT_THROW(BE_GENERIC, translate_str("x is over limit:") + fmt::format("{:.17g}", x));
  if (y > limit->y || y < xy_lower_limit)
    BOT_THROW(BE_GENERIC, translate_str("y is over limit: ") + fmt::format("{:.17g}", y));
  const std::shared_ptr<CLinearAxis> ax = axis_x();
  const std::shared_ptr<CLinearAxis> ay = axis_y();
  // Converted before the map and the speeds are set, so a target beyond the pulse range raises
  // without touching the card's state.
  double target[2] = {static_cast<double>(ax->pulses(x)), static_cast<double>(ay->pulses(y))};
  // The map is the card's state, set the same way every time; a refusal shows in the move below.
  api_comizoa._cmmIxMapAxes(0, 3, 0);
  // Three factors multiply: the axis' base speed, the option for interpolated moves and the ratio
  // the caller asked for. The speed stays on the card after the move, which is why other moves set
  // their own.
  set_axis_speed(ax->axis(), axis_speed_x() * option_motion_ix_cfg_axis_x_value() * ratio);
  set_axis_speed(ay->axis(), axis_speed_y() * option_motion_ix_cfg_axis_y_value() * ratio);
  require(head_guard::machine_safe);
  // The start has to be read before the move, because the mileage is counted from where the head
  // stands to the target.
  double x0 = 0, y0 = 0;
  GetXYZ(&x0, &y0, nullptr);
  mileage::mileage_add_xy(x0, y0, x, y);
  check_motion_result(api_comizoa._cmmIxLineTo(0, target, blocking));
  raise_positions();
  return 0;
}

long CZuHead::_z_to(double z, cmm_long blocking) {
  // Sets no speed: z moves with the one last given to the card, so callers that need a certain
  // speed set it first. Of the guards it asks only for machine_safe, since a z move must also be
  // able to start outside the safe zone.
  require_finite("z", z);
  const std::shared_ptr<zu_point_t> limit = GetPhysicalLimit();
  // A negative z is raised to 0 and not refused, so an offset that takes the target slightly above
  // the top does no harm.
  const double target = z < 0 ? 0 : z;
  // The limit itself is refused here, unlike in x and y: with a limit of 80, 79.9 passes and 80
  // does not. Written as a negated "less than", the test also refuses a limit that is NaN.
  if (!(target < limit->z))
    BOT_THROW(BE_GENERIC, translate_str("Z is over limit: ") + fmt::format("{:.6f} >= {:.6f}", target, limit->z));
  const std::shared_ptr<CLinearAxis> az = axis_z();
  const std::int32_t pulses = az->pulses(target);
  require(head_guard::machine_safe);
  mileage::mileage_add_z(az->Position(), z);
  const cmm_long result = api_comizoa._cmmSxMoveTo(az->axis(), pulses, blocking);
  // Some results can be configured per axis as ignorable. Such a one is logged, and the call goes
  // on as if the move had succeeded.
  if (result != 0) {
    if (!conf_axis_error_ignored(az->axis(), result)) BOT_THROW(BE_COMIZOA, motion_last_error_info());
    BOT_LOG(error) << "last error ignored: " << motion_last_error_info()["info"].asString();
  }
  raise_positions();
  return 0;
}

long CZuHead::single_axis_move(const std::shared_ptr<CLinearAxis>& axis, double distance, bool negate,
                               boost::signals2::signal<void(double)>& signal) {
  require(head_guard::machine_safe);
  // The distance is relative to where the axis stands. The sign is flipped after the conversion
  // and as a double, so even the smallest 32-bit value can be negated without overflow.
  const std::int32_t pulses = axis->pulses(distance);
  check_motion_result(api_comizoa._cmmSxMove(axis->axis(), negate ? -static_cast<double>(pulses) : pulses, 1));
  // Only the moved axis is reported, in contrast to raise_positions(), which reads all positions
  // again.
  signal(axis->Position());
  return 0;
}

// A relative move at the speed for single moves. The guards for long distances are checked by
// jog_xy(), not here.
long CZuHead::x_move(double distance) {
  require_finite("distance", distance);
  const std::shared_ptr<CLinearAxis> axis = axis_x();
  set_axis_speed(axis->axis(), axis_speed_x() * option_motion_move_cfg_axis_x_value());
  return single_axis_move(axis, distance, false, sig_head_x);
}

long CZuHead::y_move(double distance) {
  require_finite("distance", distance);
  const std::shared_ptr<CLinearAxis> axis = axis_y();
  set_axis_speed(axis->axis(), axis_speed_y() * option_motion_move_cfg_axis_y_value());
  return single_axis_move(axis, distance, false, sig_head_y);
}

// The direction is negated because z grows downwards: from z = 20, a distance of 5 leads to z =
// 15, so a positive distance raises the head.
long CZuHead::z_move(double distance) {
  require_finite("distance", distance);
  apply_z_move_speed();
  return single_axis_move(axis_z(), distance, true, sig_head_z);
}

// Puts z back to the speed for plain moves. Pick, place and the height probe leave their own
// speeds on the axis, and _z_to() would use them.
void CZuHead::apply_z_move_speed() {
  set_axis_speed(axis_z()->axis(), axis_speed_z() * option_motion_move_cfg_axis_z_value());
}

// Brings the head itself over the target, without a nozzle offset. The target is checked before z
// rises, so a NaN moves nothing.
long CZuHead::CameraTo(const std::shared_ptr<zu_point_t>& target, cmm_long blocking, const axis_ratio_t& ratio) {
  scope_tracer tracer("CZuHead::CameraTo");
  if (!target) BOT_THROW(BE_GENERIC, "CameraTo: no target.");
  const std::lock_guard lock(m_mutex);
  require_finite("x", target->x);
  require_finite("y", target->y);
  // z has to come up first: _xy_to() refuses to travel while z is below the safe height.
  _z_to(conf_zero_z(), 1);
  return _xy_to(target->x, target->y, ratio, blocking);
}

// Unlike CameraTo() and NozzleToPoint(), it does not raise z. The caller has to do that
// beforehand, or the z guard in _xy_to() raises.
long CZuHead::NozzleTo(const std::shared_ptr<zu_point_t>& target, int n, const zu_point_t& shift, double angle_shift,
                       const axis_ratio_t& ratio, cmm_long blocking) {
  scope_tracer tracer("CZuHead::NozzleTo");
  if (!target) BOT_THROW(BE_GENERIC, "NozzleTo: no target.");
  const std::lock_guard lock(m_mutex);
  const std::shared_ptr<CZuNozzle> nozzle = nozzle_at(n);
  require_finite("x", target->x + shift.x);
  require_finite("y", target->y + shift.y);
  require_finite("angle shift", angle_shift);
  // Stays 0 for a plain point and for a slot whose medium is gone; angle_shift is then not applied
  // and the nozzle turns to zero. It also becomes 0 when the two cancel out, such as 90 and -90.
  double angle = 0;
  if (const auto slot = std::dynamic_pointer_cast<CSlot>(target))
    if (const std::shared_ptr<CZio> medium = slot->GetZio().lock()) angle = medium->Angle() + angle_shift;
  if (angle != 0) nozzle->RotateTo(angle);
  else nozzle->RotateZero();
  // The nozzle sits beside the head's reference point, so the head stops short by that offset.
  // With a target x of 100, an offset of 12 and a shift of 0.5 the head goes to 88.5.
  const CSlot_p& offset = nozzle->GetOffset();
  return _xy_to(target->x - offset.x + shift.x, target->y - offset.y + shift.y, ratio, blocking);
}

// The third coordinate is accepted but not used, and the nozzle keeps its angle. z only rises to
// the zero height; lowering is left to the caller.
long CZuHead::NozzleToPoint(double x, double y, double, int n, const axis_ratio_t& ratio, cmm_long blocking) {
  const std::lock_guard lock(m_mutex);
  const std::shared_ptr<CZuNozzle> nozzle = nozzle_at(n);
  require_finite("x", x);
  require_finite("y", y);
  _z_to(conf_zero_z(), 1);
  const CSlot_p& offset = nozzle->GetOffset();
  return _xy_to(x - offset.x, y - offset.y, ratio, blocking);
}

long CZuHead::ZTo(double z) {
  const std::lock_guard lock(m_mutex);
  require_finite("z", z);
  apply_z_move_speed();
  return _z_to(z, 1);
}

// Takes no lock of its own, because ZTo() does.
long CZuHead::ZToPoint(const std::shared_ptr<zu_point_t>& point) {
  if (!point) BOT_THROW(BE_GENERIC, "ZToPoint: no point.");
  return ZTo(point->z);
}

// Common path of the four x and y jogs. Short steps skip the travel guards, so the head can still
// be nudged when, for example, z is not in the safe zone; machine_safe is checked in either case.
long CZuHead::jog_xy(bool x, double distance, bool door_before_air) {
  const std::lock_guard lock(m_mutex);
  require_finite("distance", distance);
  // The minus jogs arrive as negative distances, so the length is compared without its sign.
  if (std::fabs(distance) > jog_guard_distance) require_travel_guards(door_before_air);
  return x ? x_move(distance) : y_move(distance);
}

long CZuHead::jog_z(double distance) {
  const std::lock_guard lock(m_mutex);
  require_finite("distance", distance);
  // The z and cylinder positions are not asked for: a head standing below the safe height has to
  // be able to jog out of it.
  if (std::fabs(distance) > jog_guard_distance)
    for (const head_guard guard : {head_guard::motion_servo, head_guard::air, head_guard::door}) require(guard);
  return z_move(distance);
}

long CZuHead::JogXPlus(double distance) { return jog_xy(true, distance, true); }
long CZuHead::JogXMinus(double distance) { return jog_xy(true, -distance, true); }
long CZuHead::JogYPlus(double distance) { return jog_xy(false, distance, true); }
// The only jog that tests air before door. This affects just which message comes first when both
// fail.
long CZuHead::JogYMinus(double distance) { return jog_xy(false, -distance, false); }
long CZuHead::JogZPlus(double distance) { return jog_z(distance); }
long CZuHead::JogZMinus(double distance) { return jog_z(-distance); }

// Raises all cylinders and waits for their sensors. A time-out is reported as -1 and not raised,
// so the caller must look at the result before it travels.
long CZuHead::PrepareXYMove(duration timeout) {
  scope_tracer tracer("CZuHead::PrepareXYMove");
  for (const auto& nozzle : GetNozzles())
    if (nozzle) nozzle->Up(true, false);
  return wait_for_nozzles([](CZuNozzle& nozzle) { return nozzle.IsCylinderReady(); }, timeout);
}

// The list is taken once, so nozzles registered during the wait are not included. Empty places
// count as ready. With a timeout of zero or less the sensors are not read at all and the result is
// -1.
long CZuHead::wait_for_nozzles(const std::function<bool(CZuNozzle&)>& ready, duration timeout) {
  const zu_nozzle_list nozzles = GetNozzles();
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < timeout) {
    std::size_t count = 0;
    for (const auto& nozzle : nozzles)
      if (!nozzle || ready(*nozzle)) ++count;
    if (count == nozzles.size()) return 0;
    if (!comizoa_is_fake()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  BOT_LOG(error) << "Failed to Wait, Not all nozzle are in right position.";
  return -1;
}

// ---- pick and place ----

// What a sequence reads at every call, by where it works; the place options have a puff time.
struct CZuHead::pp_settings {
  // Used as the name of the trace and in the log, so it has to be the full name of the sequence.
  const char* name;
  // The options are held as functions and called during each sequence, so a changed option takes
  // effect without building the table again.
  axis_ratio_t (*descend)();
  std::int32_t (*wait)();
  // Null for the picks. run_place() calls it without a test, so a place entry must have one.
  std::int32_t (*puff)();
  std::int32_t (*stable)();
  axis_ratio_t (*ascend)();
  // The failure of a nozzle that did not come down; only the pick at a socket has no trailing blank.
  const char* cylinder_fault;
};

namespace {

constexpr const char* cylinder_fault_at_slot = "Abnormal sensor error at nozzle {1} ";
constexpr auto cylinder_up_wait = std::chrono::milliseconds(500);
constexpr auto vacuum_off_wait = std::chrono::milliseconds(100);

using pp_operation = void (CZuHead::*)(double, const nozzle_index_list&, nozzle_index_list&, cmm_long);

// The handler slots and what each is bound to in mode 0 and in any other mode.
struct pp_binding {
  // The second operation makes the same movements as the first and then empties the list of
  // failures.
  pp_operation sequence;
  pp_operation reporting_nothing;
};
// The order has to match handler_index(): pick at slot 0, place at slot 1, pick at socket 2, place
// at socket 3. sequence_settings is indexed the same way, so all three change together.
constexpr std::array<pp_binding, 4> pp_bindings{{
    {&CZuHead::real_pick_from_slot, &CZuHead::pick_from_slot},
    {&CZuHead::real_place_to_slot, &CZuHead::place_to_slot},
    {&CZuHead::real_pick_from_socket, &CZuHead::pick_from_socket},
    {&CZuHead::real_place_to_socket, &CZuHead::place_to_socket},
}};

std::string nozzle_lines(const nozzle_index_list& nozzles) {
  std::string lines;
  for (const std::int32_t n : nozzles) lines += fmt::format("n: {}\n", n);
  return lines;
}

void log_pick_place(const char* name, const nozzle_index_list& nozzles, double z, double corrected) {
  const std::int32_t nozzle = option_default_nozzle_value();
  BOT_LOG(debug) << name << '\n'
                 << nozzle_lines(nozzles) << "z-> " << nozzle << " with " << z << '\n'
                 << "c/z-> " << nozzle << " with " << corrected << '\n';
}

// The listed nozzles whose cylinder sensor still reports them up after they were lowered.
nozzle_index_list cylinder_faults(const nozzle_index_list& nozzles, const zu_nozzle_list& listed) {
  nozzle_index_list faults;
  // Both lists run in parallel. For nozzles 1 and 3 with only the second still up, the result is
  // 3, the index on the head and not the place in the list.
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (listed[i]->IsCylinderReady()) faults.push_back(nozzles[i]);
  return faults;
}

// The first cylinder fault, on the real card; the simulated cylinder sensor does not follow the
// cylinder, so there a fault says nothing.
void raise_cylinder_fault(const nozzle_index_list& faults, const char* message) {
  if (faults.empty() || comizoa_is_fake()) return;
  // Only the first fault is named, counted from 1 as the operator sees it.
  BOT_THROW(BE_GENERIC, translate_format(message, {std::to_string(faults.front() + 1)}));
}

// Waits up to half a second for the cylinders to rise. A time-out is only logged, so the sequence
// goes on to its own checks.
void wait_until_up(const zu_nozzle_list& listed) {
  f_wait_for_bool(each_nozzle(listed, &CZuNozzle::IsCylinderReady), cylinder_up_wait, true);
}

}  // namespace

void CZuHead::pick_from_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                             cmm_long blocking) {
  // Used when the mode is not 0. The movements and exceptions are the same, but the caller gets an
  // empty list even if a nozzle holds nothing.
  real_pick_from_slot(z, nozzles, failures, blocking);
  failures.clear();
}

void CZuHead::place_to_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                            cmm_long blocking) {
  real_place_to_slot(z, nozzles, failures, blocking);
  failures.clear();
}

void CZuHead::pick_from_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                               cmm_long blocking) {
  real_pick_from_socket(z, nozzles, failures, blocking);
  failures.clear();
}

void CZuHead::place_to_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                              cmm_long blocking) {
  real_place_to_socket(z, nozzles, failures, blocking);
  failures.clear();
}

// Indexed by handler_index(), so the entries have to keep this order.
const CZuHead::pp_settings CZuHead::sequence_settings[4] = {
    {"CZuHead::real_pick_from_slot", option_motion_pp_pick_descend_cfg_z_at_slot_value,
     option_motion_pp_pick_wait_at_slot_value, nullptr, option_motion_pp_pick_stable_time_at_slot_value,
     option_motion_pp_pick_ascend_cfg_z_at_slot_value, cylinder_fault_at_slot},
    {"CZuHead::real_place_to_slot", option_motion_pp_place_descend_cfg_z_at_slot_value,
     option_motion_pp_place_wait_at_slot_value, option_motion_pp_place_puff_time_at_slot_value,
     option_motion_pp_place_stable_time_at_slot_value, option_motion_pp_place_ascend_cfg_z_at_slot_value,
     cylinder_fault_at_slot},
    {"CZuHead::real_pick_from_socket", option_motion_pp_pick_descend_cfg_z_at_socket_value,
     option_motion_pp_pick_wait_at_socket_value, nullptr, option_motion_pp_pick_stable_time_at_socket_value,
     option_motion_pp_pick_ascend_cfg_z_at_socket_value, "Abnormal sensor error at nozzle {1}"},
    {"CZuHead::real_place_to_socket", option_motion_pp_place_descend_cfg_z_at_socket_value,
     option_motion_pp_place_wait_at_socket_value, option_motion_pp_place_puff_time_at_socket_value,
     option_motion_pp_place_stable_time_at_socket_value, option_motion_pp_place_ascend_cfg_z_at_socket_value,
     cylinder_fault_at_slot},
};

void CZuHead::real_pick_from_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                  cmm_long blocking) {
  run_pick(sequence_settings[handler_index(pp_kind::pick, pp_place::slot)], z, nozzles, failures, blocking);
}

void CZuHead::real_place_to_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                 cmm_long blocking) {
  run_place(sequence_settings[handler_index(pp_kind::place, pp_place::slot)], z, nozzles, failures, blocking);
}

void CZuHead::real_pick_from_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                    cmm_long blocking) {
  run_pick(sequence_settings[handler_index(pp_kind::pick, pp_place::socket)], z, nozzles, failures, blocking);
}

void CZuHead::real_place_to_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                   cmm_long blocking) {
  run_place(sequence_settings[handler_index(pp_kind::place, pp_place::socket)], z, nozzles, failures, blocking);
}

std::chrono::steady_clock::time_point CZuHead::lower_to(const pp_settings& settings, double z,
                                                        const nozzle_index_list& nozzles,
                                                        const zu_nozzle_list& listed, cmm_long blocking) {
  // The cylinders go down before z does. The time taken after the commands is returned, so that
  // the callers can count the descent as part of their wait.
  for (const auto& nozzle : listed) nozzle->Down(true, true);
  const auto lowered = std::chrono::steady_clock::now();
  // Has to come before _z_to(), which sets no speed of its own.
  set_axis_speed(axis_z()->axis(), axis_speed_z() * settings.descend());
  // One z serves all listed nozzles, so it is corrected by their mean offset: a z of 50 with a
  // mean of 0.2 goes down to 50.2.
  const double corrected = z + NozzleZOffset(nozzles);
  log_pick_place(settings.name, nozzles, z, corrected);
  _z_to(corrected, blocking);
  return lowered;
}

// The cylinders are commanded up before z starts to rise. Ending at the safe height matters for
// the next travel, which the z guard would otherwise refuse.
void CZuHead::rise_from(const pp_settings& settings, const zu_nozzle_list& listed, cmm_long blocking) {
  for (const auto& nozzle : listed) nozzle->Up(true, false);
  set_axis_speed(axis_z()->axis(), axis_speed_z() * settings.ascend());
  _z_to(SafeZ(), blocking);
}

// The order is: lower, wait, suck, let the vacuum settle, rise, and only then judge the result. A
// cylinder fault is raised at the very end, when the head has already left the slot or socket.
void CZuHead::run_pick(const pp_settings& settings, double z, const nozzle_index_list& nozzles,
                       nozzle_index_list& failures, cmm_long blocking) {
  scope_tracer tracer(settings.name);
  // Resolved before anything moves, so an unknown index raises with the head still in place.
  const zu_nozzle_list listed = nozzles_at(nozzles);
  const auto lowered = lower_to(settings, z, nozzles, listed, blocking);
  // Counted from the lowering command: with a blocking z move its time is part of the wait.
  sleep_unless_fake(wait_left(settings.wait(), std::chrono::steady_clock::now() - lowered));
  for (const auto& nozzle : listed) nozzle->Suck();
  sleep_unless_fake(std::chrono::milliseconds(settings.stable()));
  // The sensors must be read while the nozzles should be down. After rise_from() "up" is the right
  // state and would no longer show a fault.
  const nozzle_index_list faults = cylinder_faults(nozzles, listed);
  rise_from(settings, listed, blocking);
  wait_until_up(listed);
  // Checked after the rise, so a part that stayed behind or fell off on the way counts as a
  // failure.
  vacuum_check(nozzles, failures, "Abnormal air pressure sensor status at nozzle {}");
  raise_cylinder_fault(faults, settings.cylinder_fault);
}

// Releases the parts in steps: puff until the vacuum is gone, keep puffing for the set time, shut
// the air, let it settle and rise. Rising before the air is shut would blow on the part just
// placed.
void CZuHead::run_place(const pp_settings& settings, double z, const nozzle_index_list& nozzles,
                        nozzle_index_list& failures, cmm_long blocking) {
  scope_tracer tracer(settings.name);
  const zu_nozzle_list listed = nozzles_at(nozzles);
  const auto lowered = lower_to(settings, z, nozzles, listed, blocking);
  const std::chrono::milliseconds left = wait_left(settings.wait(), std::chrono::steady_clock::now() - lowered);
  if (left.count() > 0) {
    BOT_LOG(debug) << settings.name << " sleep: " << left.count();
    sleep_unless_fake(left);
  }
  for (const auto& nozzle : listed) nozzle->Puff();
  // Waits at most 100 ms for the vacuum to go. If it does not, this is logged and the puff time
  // still follows.
  f_wait_for_bool(each_nozzle(listed, &CZuNozzle::IsSucked), vacuum_off_wait, false);
  sleep_unless_fake(std::chrono::milliseconds(settings.puff()));
  for (const auto& nozzle : listed) nozzle->Shut();
  sleep_unless_fake(std::chrono::milliseconds(settings.stable()));
  const nozzle_index_list faults = cylinder_faults(nozzles, listed);
  rise_from(settings, listed, blocking);
  // A place has no vacuum to judge afterwards, so reaching this point counts as success. If
  // something raised earlier, the list still holds what the caller put in it.
  failures.clear();
  wait_until_up(listed);
  raise_cylinder_fault(faults, settings.cylinder_fault);
}

// Rebuilds the list of failures from the vacuum sensors: a nozzle without vacuum has no part. With
// nozzles 0, 1 and 2 and vacuum only at 1, the result is 0 and 2.
void CZuHead::vacuum_check(const nozzle_index_list& nozzles, nozzle_index_list& failures, const char* record) {
  failures.clear();
  for (const std::int32_t n : nozzles) {
    if (nozzle_at(n)->IsSucked()) continue;
    BOT_LOG(warning) << fmt::format(fmt::runtime(record), n + 1);
    failures.push_back(n);
  }
  // Only the nozzles that failed are shut; the others keep their vacuum and with it their part.
  for (const std::int32_t n : failures) nozzle_at(n)->Shut();
}

// The place gives 0 or 2 and the kind adds 0 or 1, so placing at a socket is 2 + 1 = 3. The tables
// of settings and bindings rely on this numbering.
std::size_t CZuHead::handler_index(pp_kind kind, pp_place place) {
  return (place == pp_place::socket ? 2 : 0) + (kind == pp_kind::place ? 1 : 0);
}

// Called before each sequence, so a changed mode counts from the next pick or place. It binds the
// slot and the socket handler of this kind and leaves the other kind's two alone.
void CZuHead::bind_handlers(pp_kind kind) {
  const bool report_failures = conf_automatic_pick_place_mode() == 0;
  for (const pp_place place : {pp_place::slot, pp_place::socket}) {
    const std::size_t index = handler_index(kind, place);
    const pp_operation operation = report_failures ? pp_bindings[index].sequence : pp_bindings[index].reporting_nothing;
    // The handler keeps a plain pointer to this head, so a copy of it must not outlive the head.
    m_handlers[index] = [this, operation](double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                          cmm_long blocking) { (this->*operation)(z, nozzles, failures, blocking); };
  }
}

void CZuHead::guarded_pick_place(pp_kind kind, pp_place place, bool guarded, double z,
                                 const nozzle_index_list& nozzles, nozzle_index_list& failures) {
  const std::lock_guard lock(m_mutex);
  // The lists may come from a form: an index the head lacks is refused before anything moves, and
  // the sequence works on its own copy even when the caller passed one list for both.
  const nozzle_index_list listed = nozzles;
  // Called only for its check; the resulting list is not needed here.
  nozzles_at(listed);
  if (guarded) require_travel_guards(true);
  // Every nozzle counts as failed until the sequence has worked out the real list, so an exception
  // on the way does not look like success.
  failures = listed;
  bind_handlers(kind);
  m_handlers[handler_index(kind, place)](z, listed, failures, 0);
}

void CZuHead::PickFromSlot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures) {
  guarded_pick_place(pp_kind::pick, pp_place::slot, true, z, nozzles, failures);
}

void CZuHead::PickFromSocket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures) {
  guarded_pick_place(pp_kind::pick, pp_place::socket, true, z, nozzles, failures);
}

void CZuHead::PlaceToSlot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures) {
  // The one entry point that asks for no travel guards before the sequence. _z_to() still requires
  // machine_safe.
  guarded_pick_place(pp_kind::place, pp_place::slot, false, z, nozzles, failures);
}

void CZuHead::PlaceToSocket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures) {
  guarded_pick_place(pp_kind::place, pp_place::socket, true, z, nozzles, failures);
}

// Differs from guarded_pick_place() in how it refuses: a guard that fails gives the value refused
// instead of raising, and failures then names all the listed nozzles. Otherwise the result is the
// number of failures, which is 0 in modes that report none.
std::uint32_t CZuHead::window_pick_place(pp_kind kind, const std::shared_ptr<CSlot>& target,
                                         const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                         cmm_long blocking) {
  if (!target) BOT_THROW(BE_GENERIC, kind == pp_kind::pick ? "Pick: no target." : "Place: no target.");
  const std::lock_guard lock(m_mutex);
  const nozzle_index_list listed = nozzles;
  nozzles_at(listed);
  failures = listed;
  if (!travel_ready()) return refused;
  const std::shared_ptr<CZio> owner = target->GetZio().lock();
  // Picking and placing have separate gaps, taken from the medium that owns the slot; without an
  // owner the gap is 0. A target z of 42 with a gap of 0.5 sends the sequence to 42.5, which is
  // lower.
  const double gap = !owner ? 0.0 : kind == pp_kind::pick ? owner->z_pick_gap() : owner->z_place_gap();
  bind_handlers(kind);
  // A socket is also a slot, so the actual type of the target decides which settings are used.
  const pp_place place = std::dynamic_pointer_cast<CSocket>(target) ? pp_place::socket : pp_place::slot;
  m_handlers[handler_index(kind, place)](target->z + gap, listed, failures, blocking);
  return static_cast<std::uint32_t>(failures.size());
}

std::uint32_t CZuHead::Pick(const std::shared_ptr<CSlot>& target, const nozzle_index_list& nozzles,
                            nozzle_index_list& failures, cmm_long blocking) {
  scope_tracer tracer("CZuHead::Pick");
  return window_pick_place(pp_kind::pick, target, nozzles, failures, blocking);
}

std::uint32_t CZuHead::Place(const std::shared_ptr<CSlot>& target, const nozzle_index_list& nozzles,
                             nozzle_index_list& failures, cmm_long blocking) {
  scope_tracer tracer("CZuHead::Place");
  return window_pick_place(pp_kind::place, target, nozzles, failures, blocking);
}

// ---- height probing ----

namespace {

constexpr int probe_axis = 2;
constexpr auto probe_poll = std::chrono::milliseconds(2);
constexpr auto probe_timeout = std::chrono::seconds(60);
constexpr auto sensor_poll = std::chrono::milliseconds(50);

// The readings of the time-out record, in ticks of 100 ns.
std::int64_t ticks_of(std::chrono::steady_clock::duration elapsed) {
  // One second is 10,000,000 ticks.
  return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(elapsed).count();
}

// The first check of the search that fails, or null: z at or beyond the limit, then the door, the
// air, the servos and the time.
const char* search_failure(CZuHead& head, double z, double z_limit, std::chrono::steady_clock::time_point start) {
  // The order decides which reason is reported when several apply. The text comes back
  // untranslated; the caller translates it.
  if (z >= z_limit) return "Failed to probe height, z over limit.";
  if (!IsDoorClosed()) return "Failed to probe height, door is not secured.";
  if (!IsAirGood()) return "Failed to probe height, air is not good.";
  if (!head.servo_ready()) return "Failed to probe height, servo error.";
  const auto now = std::chrono::steady_clock::now();
  if (now - start > probe_timeout) {
    BOT_LOG(error) << fmt::format("time out: {}, {}, {}", ticks_of(start.time_since_epoch()),
                                  ticks_of(now.time_since_epoch()), ticks_of(now - start));
    return "Failed to probe height, timeout error.";
  }
  return nullptr;
}

// After an unexpected failure the descent must stop all the same; if the stop fails too, the
// first failure is what the caller needs to hear of.
void stop_after_fault(const std::function<void()>& stop) {
  try {
    stop();
  } catch (const botex& e) {
    BOT_LOG(error) << "stopping the height probe failed: " << botex_message(e);
  } catch (const std::exception& e) {
    BOT_LOG(error) << "stopping the height probe failed: " << e.what();
  }
}

}  // namespace

// Lowers z until the nozzle's vacuum sensor reports a closed opening, then returns that z. On
// success z has not been stopped here, so the caller has to stop it at once; on failure the stop
// runs before the exception leaves.
double CZuHead::descend_to_contact(CZuNozzle& nozzle, double z_limit, const std::function<void()>& stop,
                                   const std::function<void()>& before_search) {
  set_axis_speed(axis_z()->axis(), axis_speed_t(-1, 1.0) * option_motion_auto_height_cfg_axis_z_value());
  bool stopped = false;
  try {
    // A move by speed, without a target: z goes on until something stops it, so each way out of
    // this function has to lead to a stop.
    check_motion_result(api_comizoa._cmmSxVMoveStart(probe_axis, 1));
    const auto start = std::chrono::steady_clock::now();
    // Runs with the descent already started; on the simulated card it places z at the pretended
    // contact.
    if (before_search) before_search();
    while (!nozzle.IsSucked()) {
      if (!comizoa_is_fake()) std::this_thread::sleep_for(probe_poll);
      double z = 0;
      GetXYZ(nullptr, nullptr, &z);
      if (const char* failure = search_failure(*this, z, z_limit, start)) {
        // Set before stop() is called, so the handler below does not run the stop a second time,
        // even if the stop itself raises.
        stopped = true;
        stop();
        BOT_THROW(BE_GENERIC, translate_str(failure));
      }
    }
    // Read before the axis is stopped, so the result is the height where contact was noticed and
    // not where z came to rest.
    double z = 0;
    GetXYZ(nullptr, nullptr, &z);
    return z;
  } catch (...) {
    // A failed read or move leaves the loop while z still descends.
    if (!stopped) stop_after_fault(stop);
    throw;
  }
}

// Ends a probe, whether it succeeded or failed. before_rise runs while z is still at the surface,
// after_rise once it is back at the zero height; either may be empty.
void CZuHead::probe_stop(CZuNozzle& nozzle, std::chrono::milliseconds settle,
                         const std::function<void()>& before_rise, const std::function<void()>& after_rise) {
  // Whatever else fails here, the stop comes first; a card that refuses it is worth a record.
  if (api_comizoa._cmmSxStopEmg(probe_axis) != 0)
    BOT_LOG(error) << "emergency stop of z failed: " << motion_last_error_info()["info"].asString();
  // The nozzle still holds on to the surface by its vacuum, so it is blown free before anything
  // rises.
  nozzle.Puff();
  sleep_unless_fake(std::chrono::milliseconds(50));
  nozzle.Shut();
  sleep_unless_fake(settle);
  if (before_rise) before_rise();
  // Without this the head would rise at the speed set for the descent.
  apply_z_move_speed();
  _z_to(conf_zero_z(), 1);
  if (after_rise) after_rise();
  sleep_unless_fake(std::chrono::milliseconds(100));
}

// Returns false before anything has moved when a travel guard fails. Otherwise it runs a cycle of
// suck, puff and shut, because a vacuum still reported when the descent begins would be taken for
// contact at once.
bool CZuHead::probe_prepare(CZuNozzle& nozzle, double z_limit) {
  if (!travel_ready()) return false;
  nozzle.RotateWait();
  BOT_LOG(debug) << "Using z_limit: " << z_limit;
  nozzle.Suck();
  sleep_unless_fake(std::chrono::seconds(2));
  nozzle.Puff();
  sleep_unless_fake(std::chrono::seconds(1));
  nozzle.Shut();
  return true;
}

// Raises on a time-out, unlike f_wait_for_bool(), which only logs it. The sensor is read before
// the time is compared, so a sensor that is already right passes even with a limit of zero.
void CZuHead::wait_for_sensor(const std::function<bool()>& ready, duration limit, const std::string& failure) {
  const auto start = std::chrono::steady_clock::now();
  while (!ready()) {
    if (std::chrono::steady_clock::now() - start >= limit) BOT_THROW(BE_GENERIC, failure);
    sleep_unless_fake(sensor_poll);
  }
}

// Probes where the head stands; the point is not used, so the caller has to bring the nozzle there
// first. A failed guard gives -1 and leaves the result untouched, while failures during the
// descent are raised.
int CZuHead::probe_height(const std::shared_ptr<zu_point_t>&, double z_limit, double* result, int n,
                          duration limit) {
  const std::lock_guard lock(m_mutex);
  const std::shared_ptr<CZuNozzle> nozzle = nozzle_at(n);
  if (!probe_prepare(*nozzle, z_limit)) return -1;
  // The vacuum has to be on before the descent, because contact is recognised by the opening being
  // closed.
  nozzle->Suck();
  nozzle->Down(true, true);
  sleep_unless_fake(std::chrono::milliseconds(500));

  // Serves both as the stop after a failure and as the regular end. The cylinder goes up before z,
  // which takes the nozzle off the surface first.
  const auto abort = [&] {
    probe_stop(*nozzle, std::chrono::milliseconds(100), [&] { nozzle->Up(true, false); }, {});
  };
  // The simulated card has no surface below the nozzle unless a test gave it one, where the
  // descent has already stopped; otherwise the contact lies somewhere up to fake_autoheight_max.
  const auto simulated_contact = [&] {
    if (!comizoa_is_fake() || comizoa_sim::has_probe_touch(probe_axis)) return;
    fresh_mt19937 generator(simulation_seed());
    // The draw lies between 0 and 1 and scales the configured maximum: 0.25 with a maximum of 40
    // gives a contact at z = 10.
    _z_to(std::uniform_real_distribution<double>(0.0, 1.0)(generator) * conf_fake_autoheight_max(), 1);
  };
  const double contact = descend_to_contact(*nozzle, z_limit, abort, simulated_contact);
  // Stored before the rise, so the caller has the measured height even if raising the nozzle fails
  // afterwards.
  if (result) *result = contact;
  abort();
  wait_for_sensor([&] { return nozzle->IsCylinderReady(); }, limit,
                  translate_format("Nozzle {1} did not report raised after probing the height.",
                                   {std::to_string(n + 1)}));
  raise_positions();
  return 0;
}

// ---- homing ----

void CZuHead::probe_single(int axis, const char* timeout_message, duration limit,
                           const std::function<void()>& report) {
  // Starts homing for one axis and asks the card until it is done. It does not stop the axis when
  // a check or the time-out raises; ProbeHome() does that for all axes.
  check_probe_result(api_comizoa._cmmHomeMoveStart(axis, 0));
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    cmm_long busy = 1;
    check_probe_result(api_comizoa._cmmHomeIsBusy(axis, &busy));
    if (busy == 0) {
      // The new position is reported only when homing has finished.
      report();
      return;
    }
    require_safe_to_home();
    if (std::chrono::steady_clock::now() - start > limit) BOT_THROW(BE_GENERIC, translate_str(timeout_message));
  }
}

void CZuHead::probe_r(duration limit) {
  // Homes axis 3 but reports only the angle of the first nozzle.
  probe_single(rotation_probe_axis, "Failed to probe r, timeout error.", limit, [this] { sig_head_r1(NozzleAngle(1)); });
}

void CZuHead::probe_z(duration limit) {
  probe_single(axis_z()->axis(), "Failed to probe z, timeout error.", limit,
               [this] { sig_head_z(axis_z()->Position()); });
}

void CZuHead::probe_xy(duration limit) {
  std::array<cmm_long, 2> axes{axis_x()->axis(), axis_y()->axis()};
  std::array<cmm_long, 2> directions{0, 0};
  // x and y start together, so homing takes as long as the slower of them and one time limit
  // covers both.
  check_probe_result(api_comizoa._cmmHomeMoveAllStart(2, axes.data(), directions.data()));
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // Both have to be finished; one axis that is done early does not end the wait.
    if (count_homing_done({axes[0], axes[1]}) == 2) {
      sig_head_x(axis_x()->Position());
      sig_head_y(axis_y()->Position());
      return;
    }
    require_safe_to_home();
    if (std::chrono::steady_clock::now() - start > limit)
      BOT_THROW(BE_GENERIC, translate_str("Failed to probe xy, timeout error."));
  }
}

std::string CZuHead::counter_lines() {
  // Starts at 0, so without an answer from the card the loops run zero times and the log simply
  // has no lines.
  cmm_long available = 0;
  cmm_long defined = 0;
  api_comizoa._cmmAdvGetNumAvailAxes(&available);
  api_comizoa._cmmAdvGetNumDefinedAxes(&defined);
  std::string lines;
  for (cmm_long axis = 0; axis < available; ++axis) {
    for (cmm_long counter = 0; counter < 4; ++counter) {
      cmm_long count = 0;
      api_comizoa._cmmStGetCount(axis, counter, &count);
      lines += fmt::format("axis: {}{}{}\n", axis, counter_names[counter], count);
    }
  }
  return lines;
}

// Homes the axes and makes that position the new origin. The limit applies to each probe
// separately, so the whole homing can take up to three times as long when the rotation axis is
// included.
long CZuHead::ProbeHome(duration limit) {
  const std::lock_guard lock(m_mutex);
  require_safe_to_home();
  // Until homing is done the counters do not tell the true position, so limits based on them could
  // stop an axis on its way to the home switch.
  set_soft_limits(0, -10.0, 9999999.0);
  // Nothing moves until every cylinder is up, since a lowered nozzle could hit something while the
  // axes home.
  for (const auto& nozzle : GetNozzles()) {
    if (!nozzle || nozzle->IsCylinderReady()) continue;
    BOT_THROW(BE_GENERIC, translate_str("Failed to check cylinder sensor.") + " / " +
                              translate_format("Cylinder of Nozzle: {1} is not in right position.",
                                               {std::to_string(nozzle->GetNozzleId() + 1)}));
  }
  try {
    if (machine_facts().homes_rotation_axis) {
      BOT_LOG(debug) << "Probing r";
      probe_r(limit);
    }
    BOT_LOG(debug) << "Probing z";
    // z is homed before x and y, so the head is up before it travels sideways.
    probe_z(limit);
    BOT_LOG(debug) << "Probing xy";
    probe_xy(limit);
  } catch (...) {
    // A failed probe may leave axes running, so all four are stopped before the exception goes on
    // to the caller.
    for (const int axis : emergency_stop_axes) api_comizoa._cmmSxStopEmg(axis);
    throw;
  }
  // Collected before the counters are cleared, so the log shows how far they were off as well as
  // the state after the reset.
  std::string log = "axis counter(s):\n" + counter_lines();
  set_soft_limits(1, -500.0, 9999999.0);
  const std::array<std::shared_ptr<CLinearAxis>, 3> axes{axis_x(), axis_y(), axis_z()};
  // Both the command and the feedback counter are cleared for each axis. Clearing only one would
  // leave a difference between commanded and measured position.
  for (const cmm_long counter : {0, 1})
    for (const auto& axis : axes) api_comizoa._cmmStSetCount(axis->axis(), counter, 0);
  log += "axis counter after reset.\n" + counter_lines();
  BOT_LOG(trace) << log;
  raise_positions();
  return 0;
}
