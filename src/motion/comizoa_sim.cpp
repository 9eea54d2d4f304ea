/*
 * Stands in for a motion card with one in-memory state, shared by every call and guarded by a
 * single mutex. Point-to-point and line moves build their legs from the current positions and pass
 * through one routine, which sets the new positions at once and, while timing is on, also books a
 * time slot, logs it and sleeps. The control table lets a test script inputs, failures, probe
 * touches and sensor answers. A failure is looked up by intercept, while changes armed on a call
 * are applied by after_call, so the two belong before and after the call they name.
 */
#include "motion/comizoa_sim.h"

#include <fmt/format.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace comizoa_sim {
namespace {

using card_clock = std::chrono::steady_clock;

// Declared ahead because an armed change takes the state by reference while the state itself holds
// a list of armed changes.
struct card_state;

// While moves are timed: when timing began, and the log every move is appended to.
struct move_timing {
  // Start times in the log are seconds counted from here.
  card_clock::time_point epoch;
  std::ofstream log;
};

// A change that waits for a call of its trigger; it runs under the card's mutex.
struct armed_change {
  comizoa_entry trigger;
  std::function<void(card_state&)> change;
};

struct card_state {
  // Channels are packed 32 to a word, so channel 37 is bit 5 of word 1.
  std::array<std::uint32_t, input_channels / 32> inputs{};
  std::array<std::uint32_t, output_channels / 32> outputs{};
  // Holds where the last move ends, even while the timed move is still running, so a following
  // relative move adds to that end.
  std::array<double, axes> positions{};
  std::array<speed_pattern, axes> patterns{};
  // The end of each axis' last timed move; the clock's epoch while moves are instant.
  std::array<card_clock::time_point, axes> moving_until{};
  std::optional<move_timing> timing;
  // What the tests gave the stubs to say.
  std::map<cmm_long, cmm_long> mio_statuses;
  // First the available count, then the defined one; while empty, the caller's variable is left as
  // it was.
  std::optional<std::pair<cmm_long, cmm_long>> axis_counts;
  // A code of 0 is never stored, so finding an entry here is enough to know that it fails.
  std::map<comizoa_entry, cmm_long> failing;
  std::array<bool, axes> homing{};
  // The file whose being there holds every axis homing; empty: none.
  std::string homing_held_by;
  // An axis without a value does not move on a velocity move.
  std::array<std::optional<double>, axes> touches{};
  std::optional<std::pair<cmm_long, comizoa_entry>> last_failure;
  bool recording = false;
  std::vector<std::string> journal;
  std::vector<armed_change> armed;
  // The air sensor's answers per nozzle id, read in turn; the last one stays.
  std::map<int, std::vector<bool>> air_answers;
};

std::mutex card_mutex;
card_state card;
// Kept outside the card so that it can be read without the mutex. Nothing sets it back to false,
// and reset leaves it alone.
std::atomic<bool> any_control{false};
std::atomic<void (*)()> move_notification{nullptr};

bool valid_axis(cmm_long axis) { return axis >= 0 && axis < axes; }

// The pointer is loaded once, so the one tested is the one called even if another thread replaces
// it meanwhile. Callers must have released the card's mutex, since the listener may call back into
// the card.
void notify_move() {
  if (void (*notify)() = move_notification.load()) notify();
}

// Reads or writes bit `channel` of a word set; false for a channel outside it.
template <std::size_t N>
bool read_bit(const std::array<std::uint32_t, N>& words, cmm_long channel, cmm_long* state) {
  // On a refused channel the caller's variable keeps its old value. The range check has to precede
  // the indexing below, which is unchecked.
  if (!state || channel < 0 || channel >= static_cast<cmm_long>(N * 32)) return false;
  *state = (words[channel / 32] >> (channel % 32)) & 1u;
  return true;
}
template <std::size_t N>
void write_bit(std::array<std::uint32_t, N>& words, cmm_long channel, bool on) {
  if (channel < 0 || channel >= static_cast<cmm_long>(N * 32)) return;
  const std::uint32_t mask = 1u << (channel % 32);
  words[channel / 32] = on ? words[channel / 32] | mask : words[channel / 32] & ~mask;
}

// One axis of a move and the position it ends at.
struct leg {
  cmm_long axis;
  double to;
};

// When a timed move of the legs starts and ends.
struct move_slot {
  card_clock::time_point start;
  card_clock::time_point end;
};

// Books the timed move of the legs (under the lock): it starts once each of its axes has ended its
// move before, takes the time of its slowest leg and is logged. None when a leg cannot move.
template <std::size_t N>
std::optional<move_slot> book_move(const std::array<leg, N>& legs) {
  double seconds = 0;
  card_clock::time_point start = card_clock::now();
  for (const leg& each : legs) {
    const std::optional<double> needed =
        move_seconds(each.to - card.positions[each.axis], card.patterns[each.axis]);
    // Leaves before anything is booked or logged, so a refused move changes neither the axes' end
    // times nor the log.
    if (!needed) return std::nullopt;
    seconds = std::max(seconds, *needed);
    start = std::max(start, card.moving_until[each.axis]);
  }
  const move_slot slot{start, start + std::chrono::duration_cast<card_clock::duration>(
                                          std::chrono::duration<double>(seconds))};
  std::string axes_moved;
  for (const leg& each : legs) {
    if (!axes_moved.empty()) axes_moved += ',';
    axes_moved += std::to_string(each.axis);
  }
  // The quicker axes are held until the common end too, so the next move of any of them queues
  // behind the whole move.
  for (const leg& each : legs) card.moving_until[each.axis] = slot.end;
  move_timing& timing = *card.timing;
  const double since = std::chrono::duration<double>(start - timing.epoch).count();
  // Flushed per line so that a reader of the file sees each move as soon as it is booked.
  timing.log << fmt::format("{:.6f} {} {:.9f}\n", since, axes_moved, seconds) << std::flush;
  return slot;
}

// Puts the axes of the legs that `plan` gives (from the positions, under the lock) at their
// positions and tells the listener; a timed move first books its time, then returns at its start,
// or at its end with `wait`.
template <typename Plan>
cmm_long move(Plan&& plan, cmm_long wait) {
  std::optional<move_slot> slot;
  {
    const std::lock_guard lock(card_mutex);
    const auto legs = plan(std::as_const(card.positions));
    if (card.timing) {
      slot = book_move(legs);
      if (!slot) {
        // Recorded like a failure of the speed pattern call, so that last_error_code and
        // error_string can report the refusal.
        card.last_failure = {move_refused, comizoa_entry::cmmCfgSetSpeedPattern};
        return move_refused;
      }
    }
    for (const leg& each : legs) card.positions[each.axis] = each.to;
  }
  notify_move();
  // Even without wait, this blocks until earlier moves of the same axes have ended. Instant moves
  // have no slot and return directly.
  if (slot) std::this_thread::sleep_until(wait ? slot->end : slot->start);
  return 0;
}

// Sleeps until the axes have ended their timed moves.
void wait_for_axes(std::initializer_list<cmm_long> waited) {
  card_clock::time_point until{};
  {
    const std::lock_guard lock(card_mutex);
    for (const cmm_long axis : waited)
      if (valid_axis(axis)) until = std::max(until, card.moving_until[axis]);
  }
  std::this_thread::sleep_until(until);
}

// Reports 1 unless a valid axis among those asked is still within its booked time; an invalid axis
// counts as done.
cmm_long report_done(std::initializer_list<cmm_long> axes_asked, cmm_long* done) {
  if (!done) return 0;
  const card_clock::time_point now = card_clock::now();
  const std::lock_guard lock(card_mutex);
  *done = 1;
  for (const cmm_long axis : axes_asked)
    if (valid_axis(axis) && card.moving_until[axis] > now) *done = 0;
  return 0;
}

// ---- controls; only those that need to see the calls make the card look at them ----

void set_mio_status(cmm_long axis, cmm_long word) {
  const std::lock_guard lock(card_mutex);
  card.mio_statuses[axis] = word;
}

void set_axis_counts(cmm_long available, cmm_long defined) {
  const std::lock_guard lock(card_mutex);
  card.axis_counts = {available, defined};
}

// Works on a state handed in and takes no lock, so an armed change can use it while the mutex is
// already held.
void set_failing(card_state& state, comizoa_entry entry, cmm_long code) {
  if (code == 0) state.failing.erase(entry);
  else state.failing[entry] = code;
}

void fail_entry(comizoa_entry entry, cmm_long code) {
  any_control = true;
  const std::lock_guard lock(card_mutex);
  set_failing(card, entry, code);
}

void keep_homing(cmm_long axis, bool on) {
  const std::lock_guard lock(card_mutex);
  if (valid_axis(axis)) card.homing[axis] = on;
}

// The change must work on the state it is given and not call functions that lock the card, because
// the mutex is held when it runs.
void arm(comizoa_entry trigger, std::function<void(card_state&)> change) {
  any_control = true;
  const std::lock_guard lock(card_mutex);
  card.armed.push_back({trigger, std::move(change)});
}

void fail_entry_after(comizoa_entry trigger, comizoa_entry entry, cmm_long code) {
  // Captured by value, since the change runs long after this function has returned.
  arm(trigger, [entry, code](card_state& state) { set_failing(state, entry, code); });
}

void set_input_after(comizoa_entry trigger, cmm_long channel, cmm_long state) {
  arm(trigger, [channel, state](card_state& changed) { write_bit(changed.inputs, channel, state == 1); });
}

// The changes armed for this call, once it has acted, so that they apply from the next call on.
void run_armed(comizoa_entry entry) {
  std::vector<armed_change> due;
  std::erase_if(card.armed, [&](armed_change& armed) {
    if (armed.trigger != entry) return false;
    due.push_back(std::move(armed));
    return true;
  });
  for (armed_change& armed : due) armed.change(card);
}

// NaN removes the touch; any other value is where the next velocity move of this axis ends.
void set_probe_touch(cmm_long axis, double position) {
  const std::lock_guard lock(card_mutex);
  if (!valid_axis(axis)) return;
  if (std::isnan(position)) card.touches[axis].reset();
  else card.touches[axis] = position;
}

void script_air_sensor(int nozzle, std::vector<bool> answers) {
  const std::lock_guard lock(card_mutex);
  // Erasing on an empty list keeps the stored lists non-empty, which scripted_air_sensor relies on
  // when it takes the front.
  if (answers.empty()) card.air_answers.erase(nozzle);
  else card.air_answers[nozzle] = std::move(answers);
}

void record_calls(bool on) {
  any_control = true;
  const std::lock_guard lock(card_mutex);
  card.recording = on;
}

void reset() {
  const std::lock_guard lock(card_mutex);
  // Replaces everything at once: positions, armed changes and journal go, and timing ends with its
  // log closed. The move listener stays registered.
  card = card_state{};
}

std::vector<std::string> take_calls() {
  const std::lock_guard lock(card_mutex);
  // Handing over and emptying happen under one lock, so no recorded call is lost or returned
  // twice.
  return std::exchange(card.journal, {});
}

}  // namespace

// Empty for a nozzle without a script. Answers of false, true give false once and then true on
// each later call.
std::optional<bool> scripted_air_sensor(int nozzle) {
  const std::lock_guard lock(card_mutex);
  const auto found = card.air_answers.find(nozzle);
  if (found == card.air_answers.end()) return std::nullopt;
  std::vector<bool>& answers = found->second;
  const bool answer = answers.front();
  if (answers.size() > 1) answers.erase(answers.begin());
  return answer;
}

void set_input(cmm_long channel, cmm_long state) {
  const std::lock_guard lock(card_mutex);
  write_bit(card.inputs, channel, state == 1);
}

// A channel outside the range still returns 0 and leaves the caller's variable untouched.
cmm_long di_get_one(cmm_long channel, cmm_long* state) {
  const std::lock_guard lock(card_mutex);
  read_bit(card.inputs, channel, state);
  return 0;
}

cmm_long do_put_one(cmm_long channel, cmm_long state) {
  const std::lock_guard lock(card_mutex);
  write_bit(card.outputs, channel, state == 1);
  return 0;
}

cmm_long do_get_one(cmm_long channel, cmm_long* state) {
  const std::lock_guard lock(card_mutex);
  read_bit(card.outputs, channel, state);
  return 0;
}

using card_positions = std::array<double, axes>;

// An invalid axis is accepted without effect; the check matters because the legs index the card's
// arrays directly.
cmm_long move_by(cmm_long axis, double distance, cmm_long wait) {
  if (!valid_axis(axis)) return 0;
  return move([&](const card_positions& at) { return std::array{leg{axis, at[axis] + distance}}; }, wait);
}

cmm_long move_to(cmm_long axis, double position, cmm_long wait) {
  if (!valid_axis(axis)) return 0;
  return move([&](const card_positions&) { return std::array{leg{axis, position}}; }, wait);
}

// Moves axes 0 and 1 whatever the first argument is, so the array must hold at least two values.
cmm_long line_by(cmm_long, double* distances, cmm_long wait) {
  if (!distances) return 0;
  return move([&](const card_positions& at) {
    return std::array{leg{0, at[0] + distances[0]}, leg{1, at[1] + distances[1]}};
  }, wait);
}

cmm_long line_to(cmm_long, double* to, cmm_long wait) {
  if (!to) return 0;
  return move([&](const card_positions&) { return std::array{leg{0, to[0]}, leg{1, to[1]}}; }, wait);
}

// Redefines the position without a move: no time is booked and the listener is not told.
cmm_long set_count(cmm_long axis, cmm_long, cmm_long count) {
  if (!valid_axis(axis)) return 0;
  const std::lock_guard lock(card_mutex);
  card.positions[axis] = count;
  return 0;
}

cmm_long get_position(cmm_long axis, cmm_long, double* position) {
  if (!valid_axis(axis) || !position) return 0;
  const std::lock_guard lock(card_mutex);
  *position = card.positions[axis];
  return 0;
}

cmm_long is_done(cmm_long axis, cmm_long* done) { return report_done({axis}, done); }

cmm_long wait_done(cmm_long axis, cmm_long) {
  wait_for_axes({axis});
  return 0;
}

cmm_long line_is_done(cmm_long, cmm_long* done) { return report_done({0, 1}, done); }

cmm_long line_wait_done(cmm_long, cmm_long) {
  wait_for_axes({0, 1});
  return 0;
}

// Values are stored unchecked; an unusable pattern shows up when the next timed move needs it.
cmm_long set_speed_pattern(cmm_long axis, cmm_long, double speed, double acceleration, double deceleration) {
  if (!valid_axis(axis)) return 0;
  const std::lock_guard lock(card_mutex);
  card.patterns[axis] = {speed, acceleration, deceleration};
  return 0;
}

// Time for a run that ramps up, cruises and ramps down. With speed 100 and both ramps at 200, the
// ramps cover 50: a distance of 100 takes 0.5 + 0.5 + 50/100 = 1.5 s. A distance of 18 never
// reaches full speed, peaks at 60 and takes 0.3 + 0.3 = 0.6 s.
std::optional<double> move_seconds(double distance, const speed_pattern& pattern) {
  const double length = std::fabs(distance);
  // Comes before the pattern check, so an axis that stands still in a line move needs no pattern.
  if (length == 0) return 0.0;
  const auto [speed, up, down] = pattern;
  // Written as a negated comparison so that NaN values are refused along with zero and negative
  // ones.
  if (!std::isfinite(length) || !(speed > 0 && up > 0 && down > 0)) return std::nullopt;
  const double ramps = speed * speed / 2 * (1 / up + 1 / down);
  if (ramps <= length) return speed / up + speed / down + (length - ramps) / speed;
  const double peak = std::sqrt(2 * length * up * down / (up + down));
  return peak / up + peak / down;
}

// Switching timing on or off forgets the booked ends, so axes count as done from here on. A null
// path makes moves instant again.
void time_moves(const char* log_path) {
  const std::lock_guard lock(card_mutex);
  card.moving_until = {};
  if (!log_path) {
    card.timing.reset();
    return;
  }
  // The file is appended to but the epoch is new, so start times begin near zero again within a
  // reused log.
  card.timing.emplace(move_timing{card_clock::now(), std::ofstream(log_path, std::ios::app | std::ios::binary)});
}

// A line such as "0.250000 0,1 1.500000000" becomes start 0.25, axes 0 and 1, and 1.5 seconds.
// Lines that do not parse are skipped, and a file that cannot be opened gives an empty list.
std::vector<logged_move> read_move_log(const std::string& path) {
  std::vector<logged_move> moves;
  std::ifstream log(path);
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    logged_move move;
    std::string axes_moved;
    if (!(fields >> move.start >> axes_moved >> move.seconds)) continue;
    std::istringstream axis_list(axes_moved);
    for (int axis = 0; axis_list >> axis;) {
      move.axes.push_back(axis);
      if (axis_list.peek() == ',') axis_list.ignore();
    }
    // The axis loop ends on the first failed read. At the end of the text that is normal; with
    // "0,x" it stops before the end, and the line is dropped.
    if (!axis_list.eof() || move.axes.empty()) continue;
    moves.push_back(std::move(move));
  }
  return moves;
}

cmm_long home_is_busy(cmm_long axis, cmm_long* busy) {
  const std::lock_guard lock(card_mutex);
  // The file is looked for on each call, so another process can end the homing by deleting it.
  const bool held = !card.homing_held_by.empty() && ::access(card.homing_held_by.c_str(), F_OK) == 0;
  if (busy) *busy = valid_axis(axis) && (card.homing[axis] || held) ? 1 : 0;
  return 0;
}

void hold_homing_while_file_exists(const char* path) {
  const std::lock_guard lock(card_mutex);
  card.homing_held_by = path ? path : "";
}

// Takes a second without holding the mutex, and changes neither the position nor the homing flags.
cmm_long home_move(cmm_long, cmm_long, cmm_long) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return 0;
}

// Jumps straight to the touch position, without booking time or logging even while moves are
// timed. Without a touch nothing changes and the listener is not called.
cmm_long velocity_move(cmm_long axis, cmm_long) {
  if (!valid_axis(axis)) return 0;
  {
    const std::lock_guard lock(card_mutex);
    if (!card.touches[axis]) return 0;
    card.positions[axis] = *card.touches[axis];
  }
  notify_move();
  return 0;
}

bool has_probe_touch(cmm_long axis) {
  const std::lock_guard lock(card_mutex);
  return valid_axis(axis) && card.touches[axis].has_value();
}

cmm_long read_mio_statuses(cmm_long axis, cmm_long* word) {
  const std::lock_guard lock(card_mutex);
  if (const auto found = card.mio_statuses.find(axis); found != card.mio_statuses.end() && word) *word = found->second;
  return 0;
}

cmm_long available_axes(cmm_long* count) {
  const std::lock_guard lock(card_mutex);
  if (card.axis_counts && count) *count = card.axis_counts->first;
  return 0;
}

cmm_long defined_axes(cmm_long* count) {
  const std::lock_guard lock(card_mutex);
  if (card.axis_counts && count) *count = card.axis_counts->second;
  return 0;
}

cmm_long last_error_code(cmm_long* code) {
  const std::lock_guard lock(card_mutex);
  if (card.last_failure && code) *code = card.last_failure->first;
  return 0;
}

// Writes nothing until a failure has been recorded. The entry is named when the code matches the
// last failure; other codes get a generic text.
cmm_long error_string(cmm_long code, char* buffer, cmm_long size) {
  const std::lock_guard lock(card_mutex);
  if (!card.last_failure || !buffer || size <= 0) return 0;
  const std::string text =
      card.last_failure->first == code
          ? fmt::format("simulated failure of {}", comizoa_entry_name(card.last_failure->second))
          : fmt::format("simulated error {}", code);
  // Leaves room for the terminator: a size of 10 keeps the nine characters of "simulated".
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return 0;
}

void on_move(void (*notify)()) { move_notification = notify; }

// Relaxed order is enough because the flag publishes no data; the card itself is read under the
// mutex.
bool controlled() { return any_control.load(std::memory_order_relaxed); }

// Returns the code the call should fail with, or empty when none is set. The call is journalled
// before that lookup, so failing calls are recorded too, and a failure stays in force until its
// code is set to 0 or the card is reset.
std::optional<cmm_long> intercept(comizoa_entry entry, const std::string& arguments) {
  const std::lock_guard lock(card_mutex);
  if (card.recording) card.journal.push_back(fmt::format("{}({})", comizoa_entry_name(entry), arguments));
  std::optional<cmm_long> code;
  if (const auto failing = card.failing.find(entry); failing != card.failing.end()) {
    card.last_failure = {failing->second, entry};
    code = failing->second;
  }
  return code;
}

// With a failure of an entry armed on that same entry, the first call passes intercept, this then
// installs the failure, and the second call gets the code.
void after_call(comizoa_entry entry) {
  const std::lock_guard lock(card_mutex);
  run_armed(entry);
}

std::string describe_argument(double value) { return fmt::format("{}", value); }

const controls& control() {
  // Filled by position, so the order here must match the order of the members in controls.
  static const controls table{set_input,  set_mio_status, set_axis_counts,  fail_entry,      record_calls,
                              take_calls, reset,          keep_homing,      fail_entry_after, set_input_after,
                              set_probe_touch, script_air_sensor, time_moves};
  return table;
}

}  // namespace comizoa_sim
