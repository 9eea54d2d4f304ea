#include "motion/zu_nozzle.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/fresh_mt19937.h"
#include "base/ios.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"
#include "motion/zu_motion.h"
#include "options/options.h"
#include "store/config.h"

#include <boost/asio/post.hpp>
#include <boost/thread/thread.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <random>

// ---- rotation axis ----

// The moves of one axis wait here until they run: on a job of the I/O service, which exists while
// `draining` is set, or on a thread that waits for the axis and runs them itself rather than sleep
// till the job gets to them. Whoever runs a move takes `card` before popping it and keeps it while
// the move starts, so the moves start in their order, never two at once, and a wait or a counter
// reset holding `card` comes after the move under way.
struct CRotateAxis::move_queue {
  explicit move_queue(int axis_number) : axis(axis_number) {}
  const int axis;
  std::mutex mutex;
  std::deque<double> pulses;
  // The axis is on the burst list, in the burst job's hands or has a job of its own.
  bool draining = false;
  std::mutex card;
};

// The axes whose queued moves wait for the burst job. Every post wakes an I/O worker, and the
// worker that takes a job wakes another while more are queued: one job for a burst of moves over
// several axes spares the wake-ups of the rest.
struct CRotateAxis::burst_list {
  std::mutex mutex;
  std::deque<std::shared_ptr<move_queue>> axes;
  bool posted = false;
};

CRotateAxis::burst_list& CRotateAxis::bursts() {
  static burst_list list;
  return list;
}

CRotateAxis::CRotateAxis(int axis, int pulses_per_turn)
    : m_axis(axis), m_pulses_per_turn(pulses_per_turn), m_queue(std::make_shared<move_queue>(axis)) {}

CRotateAxis::~CRotateAxis() = default;

double CRotateAxis::Angle() const {
  double pulses = 0;
  check_motion_result(api_comizoa._cmmStGetPosition(m_axis, 0, &pulses));
  return pulses * 360 / m_pulses_per_turn;
}

long CRotateAxis::MoveTo(double degrees) {
  const double pulses = m_pulses_per_turn * degrees / 360;
  if (!std::isfinite(pulses) || std::fabs(pulses) > std::numeric_limits<cmm_long>::max())
    BOT_THROW(BE_GENERIC, fmt::format("rotate degree {} is beyond the range of axis {}.", degrees, m_axis));
  if (std::fabs(degrees) > 180) BOT_LOG(warning) << "rotate degree is over 180 degree: " << degrees;
  bool idle = false;
  {
    const std::lock_guard lock(m_queue->mutex);
    m_queue->pulses.push_back(pulses);
    idle = !std::exchange(m_queue->draining, true);
  }
  if (idle) enlist(m_queue);
  return 0;
}

void CRotateAxis::enlist(const std::shared_ptr<move_queue>& queue) {
  burst_list& list = bursts();
  bool post = false;
  {
    const std::lock_guard lock(list.mutex);
    list.axes.push_back(queue);
    post = !std::exchange(list.posted, true);
  }
  if (post) boost::asio::post(io_service_get(), [] { drain_bursts(); });
}

void CRotateAxis::drain_bursts() {
  burst_list& list = bursts();
  for (;;) {
    std::shared_ptr<move_queue> queue;
    {
      const std::lock_guard lock(list.mutex);
      if (list.axes.empty()) {
        list.posted = false;
        return;
      }
      queue = std::move(list.axes.front());
      list.axes.pop_front();
    }
    drain_moves(queue, false);
  }
}

void CRotateAxis::_move_to_(int axis, double pulses) { start_move(axis, pulses, false); }

void CRotateAxis::start_move(int axis, double pulses, bool known_done) {
  scope_tracer tracer("_move_to_");
  BOT_LOG(debug) << "axis: " << axis << "pulse: " << pulses;
  cmm_long done = known_done ? 1 : 0;
  if (!known_done && api_comizoa._cmmSxIsDone(axis, &done) != 0) BOT_LOG(error) << "_cmmSxIsDone failed.";
  if (done == 0) {
    BOT_LOG(warning) << "_cmmSxWaitDone: " << axis;
    if (api_comizoa._cmmSxWaitDone(axis, 0) != 0) BOT_LOG(error) << "_cmmSxWaitDone failed.";
    BOT_LOG(warning) << "_cmmSxWaitDone/Done: " << axis;
  }
  if (api_comizoa._cmmSxMoveToStart(axis, pulses) != 0) BOT_LOG(error) << "_cmmSxMoveToStart failed.";
}

std::unique_lock<std::mutex> CRotateAxis::run_queued_moves() const {
  std::unique_lock card(m_queue->card);
  while (run_next_move(*m_queue, false) == next_move::started) {
  }
  return card;
}

void CRotateAxis::WaitDone() {
  const auto card = run_queued_moves();
  check_motion_result(api_comizoa._cmmSxWaitDone(m_axis, 1));
}

void CRotateAxis::ZeroCounters() {
  const auto card = run_queued_moves();
  check_motion_result(api_comizoa._cmmStSetCount(m_axis, 0, 0));
  check_motion_result(api_comizoa._cmmStSetCount(m_axis, 1, 0));
}

void CRotateAxis::drain_moves(const std::shared_ptr<move_queue>& queue, bool may_wait) {
  for (;;) {
    {
      // Mostly a waiting thread has run them all: end without queueing for its `card`.
      const std::lock_guard lock(queue->mutex);
      if (queue->pulses.empty()) {
        queue->draining = false;
        return;
      }
    }
    std::unique_lock card(queue->card, std::defer_lock);
    if (may_wait) card.lock();
    // The holder of `card` may be waiting for the axis' motion to end.
    else if (!card.try_lock()) break;
    if (run_next_move(*queue, !may_wait) == next_move::held_back) break;
  }
  boost::asio::post(io_service_get(), [queue] { drain_moves(queue, true); });
}

namespace {

// Whether the card reports the axis done; a failure counts as not done, and the move's own query
// then reports it. That includes the unbound entry of a card library already let go, which a
// rotation queued by the machine's shutdown can still meet on the service.
bool reports_done(int axis) {
  try {
    cmm_long done = 0;
    return api_comizoa._cmmSxIsDone(axis, &done) == 0 && done != 0;
  } catch (const botex&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

CRotateAxis::next_move CRotateAxis::run_next_move(move_queue& queue, bool only_when_done) {
  double pulses = 0;
  {
    const std::lock_guard lock(queue.mutex);
    if (queue.pulses.empty()) return next_move::none;
    pulses = queue.pulses.front();
  }
  const bool known_done = only_when_done && reports_done(queue.axis);
  if (only_when_done && !known_done) return next_move::held_back;
  {
    // Only the holder of `card` pops: the front is still the move just read.
    const std::lock_guard lock(queue.mutex);
    queue.pulses.pop_front();
  }
  // The caller was told 0 long ago: a failure can only be logged.
  try {
    start_move(queue.axis, pulses, known_done);
  } catch (const botex& e) {
    BOT_LOG(error) << "rotation of axis " << queue.axis << " failed: " << botex_message(e);
  } catch (const std::exception& e) {
    BOT_LOG(error) << "rotation of axis " << queue.axis << " failed: " << e.what();
  }
  return next_move::started;
}

namespace {

// ---- nozzle channels ----

struct nozzle_channels {
  const char* name;
  std::int32_t (*cylinder_o)();
  std::int32_t (*cylinder_sensor_i)();
  std::int32_t (*suck_o)();
  std::int32_t (*puff_o)();
  std::int32_t (*air_sensor_i)();
};
constexpr std::array<nozzle_channels, 4> channel_table{{
    {"Nozzle1", conf_nozzle1_cylinder_o, conf_nozzle1_cylinder_sensor_i, conf_nozzle1_suck_o, conf_nozzle1_puff_o,
     conf_nozzle1_air_sensor_i},
    {"Nozzle2", conf_nozzle2_cylinder_o, conf_nozzle2_cylinder_sensor_i, conf_nozzle2_suck_o, conf_nozzle2_puff_o,
     conf_nozzle2_air_sensor_i},
    {"Nozzle3", conf_nozzle3_cylinder_o, conf_nozzle3_cylinder_sensor_i, conf_nozzle3_suck_o, conf_nozzle3_puff_o,
     conf_nozzle3_air_sensor_i},
    {"Nozzle4", conf_nozzle4_cylinder_o, conf_nozzle4_cylinder_sensor_i, conf_nozzle4_suck_o, conf_nozzle4_puff_o,
     conf_nozzle4_air_sensor_i},
}};

int nozzle_index(const std::string& name) {
  for (std::size_t index = 0; index < channel_table.size(); ++index)
    if (name == channel_table[index].name) return static_cast<int>(index);
  return -1;
}

const nozzle_channels& channels_of(const std::string& name) {
  const int index = nozzle_index(name);
  if (index < 0) BOT_THROW(BE_GENERIC, "abnormal nozzle name.");
  return channel_table[static_cast<std::size_t>(index)];
}

// True unless a draw over 0 to `max` (-1: every 32-bit value) gives 0; a fresh generator each time.
bool simulated_air_draw(std::int32_t max) {
  fresh_mt19937 generator(simulation_seed());
  // Below -1 the range is meaningless; such a value counts as the whole range too.
  const std::uint32_t upper = max < 0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(max);
  return std::uniform_int_distribution<std::uint32_t>(0, upper)(generator) != 0;
}

constexpr auto auto_delay_interval = std::chrono::milliseconds(60000);
constexpr auto auto_delay_settle = std::chrono::milliseconds(500);

}  // namespace

// ---- nozzle ----

CZuNozzle::CZuNozzle(std::string nozzle_name, std::shared_ptr<CRotateAxis> axis)
    : CSlot_p(nullptr, nozzle_name),
      m_axis(std::move(axis)),
      m_name(std::move(nozzle_name)),
      m_offset(std::make_shared<CSlot_p>(nullptr, m_name + "_offset")),
      m_delay_stamp(std::chrono::steady_clock::now() - auto_delay_interval) {}

CZuNozzle::~CZuNozzle() = default;

void CZuNozzle::Load(std::int64_t id) {
  CSlot_p::Load(id);
  raise(SLOT_SIG_REFRESH);
}

std::int64_t CZuNozzle::Unload() {
  const std::int64_t id = CSlot_p::Unload();
  raise(SLOT_SIG_REFRESH);
  return id;
}

long CZuNozzle::Up(bool up, bool auto_delay) {
  const nozzle_channels& channels = channels_of(m_name);
  const std::lock_guard lock(m_mutex);
  api_comizoa._cmmDoPutOne(channels.cylinder_o(), up ? 0 : 1);
  if (auto_delay && std::chrono::steady_clock::now() - m_delay_stamp >= auto_delay_interval) {
    BOT_LOG(debug) << "auto delay: " << m_name;
    sleep_unless_fake(auto_delay_settle);
  }
  if (auto_delay) m_delay_stamp = std::chrono::steady_clock::now();
  return 0;
}

bool CZuNozzle::IsDown() { return comizoa_read_output(channels_of(m_name).cylinder_o()) == 1; }
bool CZuNozzle::IsCylinderReady() { return comizoa_read_input(channels_of(m_name).cylinder_sensor_i()) != 0; }

long CZuNozzle::rotate_to(double angle) {
  if (!m_axis) return 0;
  set_axis_speed(m_axis->axis(), axis_speed_r() * option_motion_cfg_axis_r_value());
  return m_axis->MoveTo(angle);
}

long CZuNozzle::Open() { return rotate_to(0); }

long CZuNozzle::RotateBy(double delta) {
  const std::lock_guard lock(m_mutex);
  if (!m_axis) return 0;
  m_axis->MoveTo(m_axis->Angle() + delta);
  return 0;
}

long CZuNozzle::RotateTo(double angle) {
  const std::lock_guard lock(m_mutex);
  rotate_to(angle);
  return 0;
}

long CZuNozzle::RotateZero() {
  const std::lock_guard lock(m_mutex);
  rotate_to(0);
  return 0;
}

long CZuNozzle::RotateWait() {
  const std::lock_guard lock(m_mutex);
  if (m_axis) m_axis->WaitDone();
  return 0;
}

double CZuNozzle::GetAngle() { return m_axis ? m_axis->Angle() : 0; }

bool CZuNozzle::ReadAirSensor() {
  if (comizoa_is_fake()) {
    if (const auto scripted = comizoa_sim::scripted_air_sensor(GetNozzleId())) return *scripted;
    return simulated_air_draw(conf_fake_nozzle_issucked_max());
  }
  return comizoa_read_input(channels_of(m_name).air_sensor_i()) != 0;
}

bool CZuNozzle::IsSucked() { return ReadAirSensor(); }

bool CZuNozzle::IsNotSucked() {
  if (comizoa_is_fake()) {
    if (const auto scripted = comizoa_sim::scripted_air_sensor(GetNozzleId())) return !*scripted;
    return !simulated_air_draw(conf_fake_nozzle_isnotsucked_max());
  }
  return !ReadAirSensor();
}

bool CZuNozzle::IsSucking() { return comizoa_read_output(channels_of(m_name).suck_o()) != 0; }
bool CZuNozzle::IsPuffing() { return comizoa_read_output(channels_of(m_name).puff_o()) != 0; }

namespace {
void write_valves(const nozzle_channels& channels, cmm_long puff, cmm_long suck) {
  api_comizoa._cmmDoPutOne(channels.puff_o(), puff);
  api_comizoa._cmmDoPutOne(channels.suck_o(), suck);
}
}  // namespace

long CZuNozzle::Suck() {
  const nozzle_channels& channels = channels_of(m_name);
  const std::lock_guard lock(m_mutex);
  write_valves(channels, 0, 1);
  return 0;
}

long CZuNozzle::Puff() {
  const nozzle_channels& channels = channels_of(m_name);
  const std::lock_guard lock(m_mutex);
  write_valves(channels, 1, 0);
  return 0;
}

long CZuNozzle::Shut() {
  const nozzle_channels& channels = channels_of(m_name);
  const std::lock_guard lock(m_mutex);
  write_valves(channels, 0, 0);
  return 0;
}

long CZuNozzle::Reset() {
  load_from_db();
  m_offset->load_from_db();
  if (m_axis) {
    m_axis->ZeroCounters();
    set_axis_speed(m_axis->axis(), axis_speed_r());
  }
  return 0;
}

void CZuNozzle::put_output(std::int32_t channel, cmm_long state) {
  const std::lock_guard lock(m_mutex);
  api_comizoa._cmmDoPutOne(channel, state);
}

int CZuNozzle::GetNozzleId() const { return nozzle_index(m_name); }

void CZuNozzle::ShutIfEmpty() {
  if (GetPayloadId() != k_no_parcel) return;
  if (IsSucking() || IsPuffing()) Shut();
}

std::int64_t f_count_active_nozzles() {
  const zu_nozzle_list nozzles = zu_nozzles();
  return std::count_if(nozzles.begin(), nozzles.end(),
                       [](const auto& nozzle) { return nozzle && nozzle->GetPayloadId() != k_no_parcel; });
}
