#include "motion/zu_head.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/utils.h"
#include "machine/zio.h"
#include "motion/api_comizoa.h"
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
#include <thread>

#define ZU_HEAD_DEFINE_SIGNAL(name) boost::signals2::signal<void(double)> name;
ZU_HEAD_SIGNALS(ZU_HEAD_DEFINE_SIGNAL)
#undef ZU_HEAD_DEFINE_SIGNAL

namespace {

constexpr double xy_lower_limit = -5.0;
constexpr double jog_guard_distance = 1.0;
constexpr int rotation_probe_axis = 3;
constexpr std::array<int, 4> emergency_stop_axes{0, 1, 2, 3};

// What each card axis of the gantry is built from.
struct linear_axis_keys {
  int axis;
  const char* name;
  std::int32_t (*ppt)();
  std::int32_t (*pitch)();
  axis_speed_t (*speed)();
};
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

constexpr const char* counter_names[] = {" comm cnt: ", " feed cnt: ", " dev cnt: ", " gen cnt: "};

// Asks the card to show its last error, then raises it; the probes' way with a failed card call.
void check_probe_result(cmm_long code) {
  if (code == 0) return;
  api_comizoa._cmmErrShowLast(nullptr);
  BOT_THROW(BE_COMIZOA, motion_last_error_info());
}

void require_finite(const char* what, double value) {
  if (!std::isfinite(value)) BOT_THROW(BE_GENERIC, fmt::format("{} is not a finite number: {}", what, value));
}

void set_soft_limits(cmm_long enable, double lower, double upper) {
  for (int axis = 0; axis < 3; ++axis) api_comizoa._cmmCfgSetSoftLimit(axis, enable, lower, upper);
}

}  // namespace

// ---- helpers ----

std::int32_t CLinearAxis::pulses(double mm) const {
  const double value = m_ppt * mm / m_pitch;
  if (!std::isfinite(value) || std::trunc(value) > std::numeric_limits<std::int32_t>::max() ||
      std::trunc(value) < std::numeric_limits<std::int32_t>::min())
    BOT_THROW(BE_GENERIC, fmt::format("{} mm is beyond the range of axis {}.", mm, m_axis));
  return static_cast<std::int32_t>(value);
}

double CLinearAxis::Position() const { return millimetres(read_axis_counter(m_axis)); }

double read_axis_counter(int axis) {
  double pulses = 0;
  check_motion_result(api_comizoa._cmmStGetPosition(axis, 0, &pulses));
  return pulses;
}

int count_homing_done(const std::vector<int>& axes) {
  int done = 0;
  for (const int axis : axes) {
    cmm_long busy = 1;
    check_probe_result(api_comizoa._cmmHomeIsBusy(axis, &busy));
    if (busy == 0) ++done;
  }
  return done;
}

void f_wait_for_bool(const std::vector<std::function<bool()>>& conditions, std::chrono::milliseconds timeout,
                     bool expected) {
  if (comizoa_is_fake()) return;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool all = true;
    for (const auto& condition : conditions) all = all && condition() == expected;
    if (all) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::chrono::steady_clock::now() - start >= timeout) break;
  }
  BOT_LOG(error) << "f_wait_for_bool() failed.";
}

std::array<double, 4> parse_four_numbers(const std::string& text) {
  std::vector<std::string> fields;
  boost::split(fields, text, boost::is_any_of(" \t"));
  if (fields.size() != 4) BOT_THROW(BE_GENERIC, "unexpected position conf");
  std::array<double, 4> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = conv::stod(fields[i]);
  return numbers;
}

// ---- structure ----

CZuHead::CZuHead() : CSlot_p(nullptr, "Ref") {}

CZuHead::~CZuHead() = default;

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

std::shared_ptr<CZuNozzle> CZuHead::nozzle_at(int n) const {
  const zu_nozzle_list nozzles = GetNozzles();
  if (n < 0 || static_cast<std::size_t>(n) >= nozzles.size() || !nozzles[static_cast<std::size_t>(n)])
    BOT_THROW(BE_GENERIC, fmt::format("There is no nozzle with index {}; the head has {}.", n, nozzles.size()));
  return nozzles[static_cast<std::size_t>(n)];
}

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

long CZuHead::GetXYZ(double* x, double* y, double* z) {
  if (x) *x = axis_x()->Position();
  if (y) *y = axis_y()->Position();
  if (z) *z = axis_z()->Position();
  return 0;
}

double CZuHead::NozzleAngle(int k) {
  const zu_nozzle_list nozzles = GetNozzles();
  if (k < 1 || static_cast<std::size_t>(k) > nozzles.size() || !nozzles[static_cast<std::size_t>(k - 1)]) return 0;
  return nozzles[static_cast<std::size_t>(k - 1)]->GetAngle();
}

double CZuHead::SafeZ() const { return conf_safe_z(); }

double CZuHead::NozzleZOffset(const std::vector<int>& nozzles) {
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

void CZuHead::with_lock(const std::function<void()>& call) {
  const std::lock_guard lock(m_mutex);
  call();
}

void CZuHead::raise_positions() {
  double x = 0, y = 0, z = 0;
  GetXYZ(&x, &y, &z);
  sig_head_x(x);
  sig_head_y(y);
  sig_head_z(z);
  sig_head_r1(NozzleAngle(1));
  sig_head_r2(NozzleAngle(2));
  sig_head_r3(NozzleAngle(3));
  sig_head_r4(NozzleAngle(4));
}

// ---- readiness ----

bool CZuHead::servo_ready() { return motion_servo_check(); }

bool CZuHead::z_ready() {
  const double z = axis_z()->Position();
  const double safe = conf_safe_z();
  if (z <= safe) return true;
  BOT_LOG(error) << "current z: " << z << " safe: " << safe;
  BOT_LOG(error) << "ACTION GUARD: Z axis is not in safe zone.";
  return false;
}

bool CZuHead::nozzle_ready() {
  for (const auto& nozzle : GetNozzles()) {
    if (!nozzle || nozzle->IsCylinderReady()) continue;
    BOT_LOG(error) << fmt::format("ACTION GUARD: Nozzle cylinder is not in position: {}", nozzle->GetNozzleId() + 1);
    return false;
  }
  return true;
}

// ---- guards ----

bool CZuHead::passes(head_guard guard) {
  switch (guard) {
    case head_guard::servo: return servo_ready();
    case head_guard::door: return IsDoorClosed();
    case head_guard::air: return IsAirGood();
    case head_guard::z_position: return z_ready();
    case head_guard::nozzle_position: return nozzle_ready();
    case head_guard::machine_safe: return is_machine_safe();
    case head_guard::motion_servo: return motion_servo_check();
  }
  return false;
}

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
  if (passes(guard)) return;
  for (const guard_message& row : messages)
    if (row.guard == guard) BOT_THROW(BE_GENERIC, translated ? translate_str(row.message) : std::string(row.message));
  BOT_THROW(BE_GENERIC, "unknown guard");
}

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
  scope_tracer tracer("CZuHead::_xy_to");
  require_finite("x", x);
  require_finite("y", y);
  for (const head_guard guard : {head_guard::servo, head_guard::door, head_guard::air, head_guard::z_position,
                                 head_guard::nozzle_position})
    require(guard);
  if (x > GetPhysicalLimit()->x || x < xy_lower_limit)
    BOT_THROW(BE_GENERIC, translate_str("x is over limit:") + fmt::format("{:.17g}", x));
  if (y > GetPhysicalLimit()->y || y < xy_lower_limit)
    BOT_THROW(BE_GENERIC, translate_str("y is over limit: ") + fmt::format("{:.17g}", y));
  const std::shared_ptr<CLinearAxis> ax = axis_x();
  const std::shared_ptr<CLinearAxis> ay = axis_y();
  double target[2] = {static_cast<double>(ax->pulses(x)), static_cast<double>(ay->pulses(y))};
  // The map is the card's state, set the same way every time; a refusal shows in the move below.
  api_comizoa._cmmIxMapAxes(0, 3, 0);
  set_axis_speed(ax->axis(), axis_speed_x() * option_motion_ix_cfg_axis_x_value() * ratio);
  set_axis_speed(ay->axis(), axis_speed_y() * option_motion_ix_cfg_axis_y_value() * ratio);
  require(head_guard::machine_safe);
  double x0 = 0, y0 = 0;
  GetXYZ(&x0, &y0, nullptr);
  mileage::mileage_add_xy(x0, y0, x, y);
  check_motion_result(api_comizoa._cmmIxLineTo(0, target, blocking));
  raise_positions();
  return 0;
}

long CZuHead::_z_to(double z, cmm_long blocking) {
  require_finite("z", z);
  const std::shared_ptr<zu_point_t> limit = GetPhysicalLimit();
  const double target = z < 0 ? 0 : z;
  if (!(target < limit->z))
    BOT_THROW(BE_GENERIC, translate_str("Z is over limit: ") + fmt::format("{:.6f} >= {:.6f}", target, limit->z));
  const std::shared_ptr<CLinearAxis> az = axis_z();
  const std::int32_t pulses = az->pulses(target);
  require(head_guard::machine_safe);
  mileage::mileage_add_z(az->Position(), z);
  const cmm_long result = api_comizoa._cmmSxMoveTo(az->axis(), pulses, blocking);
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
  const std::int32_t pulses = axis->pulses(distance);
  check_motion_result(api_comizoa._cmmSxMove(axis->axis(), negate ? -static_cast<double>(pulses) : pulses, 1));
  signal(axis->Position());
  return 0;
}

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

long CZuHead::z_move(double distance) {
  require_finite("distance", distance);
  const std::shared_ptr<CLinearAxis> axis = axis_z();
  set_axis_speed(axis->axis(), axis_speed_z() * option_motion_move_cfg_axis_z_value());
  return single_axis_move(axis, distance, true, sig_head_z);
}

long CZuHead::CameraTo(const std::shared_ptr<zu_point_t>& target, cmm_long blocking, const axis_ratio_t& ratio) {
  scope_tracer tracer("CZuHead::CameraTo");
  if (!target) BOT_THROW(BE_GENERIC, "CameraTo: no target.");
  const std::lock_guard lock(m_mutex);
  require_finite("x", target->x);
  require_finite("y", target->y);
  _z_to(conf_zero_z(), 1);
  return _xy_to(target->x, target->y, ratio, blocking);
}

long CZuHead::NozzleTo(const std::shared_ptr<zu_point_t>& target, int n, const zu_point_t& shift, double angle_shift,
                       const axis_ratio_t& ratio, cmm_long blocking) {
  scope_tracer tracer("CZuHead::NozzleTo");
  if (!target) BOT_THROW(BE_GENERIC, "NozzleTo: no target.");
  const std::lock_guard lock(m_mutex);
  const std::shared_ptr<CZuNozzle> nozzle = nozzle_at(n);
  require_finite("x", target->x + shift.x);
  require_finite("y", target->y + shift.y);
  require_finite("angle shift", angle_shift);
  double angle = 0;
  if (const auto slot = std::dynamic_pointer_cast<CSlot>(target))
    if (const std::shared_ptr<CZio> medium = slot->GetZio().lock()) angle = medium->Angle() + angle_shift;
  if (angle != 0) nozzle->RotateTo(angle);
  else nozzle->RotateZero();
  const CSlot_p& offset = nozzle->GetOffset();
  return _xy_to(target->x - offset.x + shift.x, target->y - offset.y + shift.y, ratio, blocking);
}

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
  set_axis_speed(axis_z()->axis(), axis_speed_z() * option_motion_move_cfg_axis_z_value());
  return _z_to(z, 1);
}

long CZuHead::ZToPoint(const std::shared_ptr<zu_point_t>& point) {
  if (!point) BOT_THROW(BE_GENERIC, "ZToPoint: no point.");
  return ZTo(point->z);
}

long CZuHead::jog_xy(bool x, double distance, bool door_before_air) {
  const std::lock_guard lock(m_mutex);
  require_finite("distance", distance);
  if (std::fabs(distance) > jog_guard_distance) {
    // Only the servo message of these jogs passes the catalogue.
    require(head_guard::servo);
    require(door_before_air ? head_guard::door : head_guard::air, false);
    require(door_before_air ? head_guard::air : head_guard::door, false);
    require(head_guard::z_position, false);
    require(head_guard::nozzle_position, false);
  }
  return x ? x_move(distance) : y_move(distance);
}

long CZuHead::jog_z(double distance) {
  const std::lock_guard lock(m_mutex);
  require_finite("distance", distance);
  if (std::fabs(distance) > jog_guard_distance)
    for (const head_guard guard : {head_guard::motion_servo, head_guard::air, head_guard::door}) require(guard);
  return z_move(distance);
}

long CZuHead::JogXPlus(double distance) { return jog_xy(true, distance, true); }
long CZuHead::JogXMinus(double distance) { return jog_xy(true, -distance, true); }
long CZuHead::JogYPlus(double distance) { return jog_xy(false, distance, true); }
long CZuHead::JogYMinus(double distance) { return jog_xy(false, -distance, false); }
long CZuHead::JogZPlus(double distance) { return jog_z(distance); }
long CZuHead::JogZMinus(double distance) { return jog_z(-distance); }

long CZuHead::PrepareXYMove(duration timeout) {
  scope_tracer tracer("CZuHead::PrepareXYMove");
  const zu_nozzle_list nozzles = GetNozzles();
  for (const auto& nozzle : nozzles)
    if (nozzle) nozzle->Up(true, false);
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < timeout) {
    std::size_t ready = 0;
    for (const auto& nozzle : nozzles)
      if (!nozzle || nozzle->IsCylinderReady()) ++ready;
    if (ready == nozzles.size()) return 0;
    if (!comizoa_is_fake()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  BOT_LOG(error) << "Failed to Wait, Not all nozzle are in right position.";
  return -1;
}

// ---- homing ----

void CZuHead::probe_single(int axis, const char* timeout_message, duration limit,
                           const std::function<void()>& report) {
  check_probe_result(api_comizoa._cmmHomeMoveStart(axis, 0));
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    cmm_long busy = 1;
    check_probe_result(api_comizoa._cmmHomeIsBusy(axis, &busy));
    if (busy == 0) {
      report();
      return;
    }
    require_safe_to_home();
    if (std::chrono::steady_clock::now() - start > limit) BOT_THROW(BE_GENERIC, translate_str(timeout_message));
  }
}

void CZuHead::probe_r(duration limit) {
  probe_single(rotation_probe_axis, "Failed to probe r, timeout error.", limit, [this] { sig_head_r1(NozzleAngle(1)); });
}

void CZuHead::probe_z(duration limit) {
  probe_single(axis_z()->axis(), "Failed to probe z, timeout error.", limit,
               [this] { sig_head_z(axis_z()->Position()); });
}

void CZuHead::probe_xy(duration limit) {
  std::array<cmm_long, 2> axes{axis_x()->axis(), axis_y()->axis()};
  std::array<cmm_long, 2> directions{0, 0};
  check_probe_result(api_comizoa._cmmHomeMoveAllStart(2, axes.data(), directions.data()));
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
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

long CZuHead::ProbeHome(duration limit) {
  const std::lock_guard lock(m_mutex);
  require_safe_to_home();
  set_soft_limits(0, -10.0, 9999999.0);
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
    probe_z(limit);
    BOT_LOG(debug) << "Probing xy";
    probe_xy(limit);
  } catch (...) {
    for (const int axis : emergency_stop_axes) api_comizoa._cmmSxStopEmg(axis);
    throw;
  }
  std::string log = "axis counter(s):\n" + counter_lines();
  set_soft_limits(1, -500.0, 9999999.0);
  const std::array<std::shared_ptr<CLinearAxis>, 3> axes{axis_x(), axis_y(), axis_z()};
  for (const cmm_long counter : {0, 1})
    for (const auto& axis : axes) api_comizoa._cmmStSetCount(axis->axis(), counter, 0);
  log += "axis counter after reset.\n" + counter_lines();
  BOT_LOG(trace) << log;
  raise_positions();
  return 0;
}
