// The simulated motion card: a card held in memory, which the entry table is bound to when the
// configuration key comizoa_mounted is "fake" (FakeLoad), and which the test build of the card
// library exports under the library's own names so that the real-card paths run against it.
//
// Seventeen operations act on the card's state (a set of input bits, one word of output bits, the
// positions of axes 0 to 7 and their speed patterns); every other operation returns 0 and writes
// nothing, so a caller's out-variable keeps its value. Channels outside the sets and axes outside 0
// to 7 are ignored: a write changes nothing, a read leaves the out-variable alone. The card fails
// only as a test makes it fail, or a timed move that cannot move, and lives for the whole process.
//
// Its moves are instant unless timed (time_moves, or the environment variable ZUBAL_TIMED_CARD that
// FakeLoad reads), and its homing ends at once unless held: then each takes the time of its trapezoidal profile, a move waits for the end of
// the one its axes are in, a move given `wait` returns at its end and a started one at once (its
// axes report not done until then), and every move is logged. A position reads as the target from
// the start of the move.
//
// Any thread may call it: one mutex guards the state, and the move notification (FakeLoad raises
// sig_motion_update with it) runs after the mutex is released; a timed move waits outside it.
//
// The controls at the end are for tests only; nothing of the program's interface reaches them.
// Until a test uses one, the card behaves exactly as described above.
#pragma once

#include "motion/comizoa_entries.h"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace comizoa_sim {

inline constexpr int input_channels = 128;
inline constexpr int output_channels = 32;
inline constexpr int axes = 8;

// Sets the input bit for state 1 and clears it for any other value.
void set_input(cmm_long channel, cmm_long state);

// The answer a test scripted for the air sensor of the nozzle id (script_air_sensor), or none: the
// nozzle then draws its answer.
std::optional<bool> scripted_air_sensor(int nozzle);

// ---- the operations with a behaviour ----------------------------------------------------------------

cmm_long di_get_one(cmm_long channel, cmm_long* state);
// Sets the bit for state 1 and clears it for any other value.
cmm_long do_put_one(cmm_long channel, cmm_long state);
cmm_long do_get_one(cmm_long channel, cmm_long* state);
cmm_long move_by(cmm_long axis, double distance, cmm_long wait = 0);
cmm_long move_to(cmm_long axis, double position, cmm_long wait = 0);
// Axes 0 and 1, whatever axes the map names.
cmm_long line_by(cmm_long map, double* distances, cmm_long wait = 0);
cmm_long line_to(cmm_long map, double* positions, cmm_long wait = 0);
// The position becomes the count, whatever the counter.
cmm_long set_count(cmm_long axis, cmm_long counter, cmm_long count);
cmm_long get_position(cmm_long axis, cmm_long counter, double* position);
// Not busy, unless a test keeps the axis homing or the homing is held.
cmm_long home_is_busy(cmm_long axis, cmm_long* busy);
// While the file at the path exists every axis goes on homing, so that a test looks at what the
// program shows during its homing for as long as it needs; null: held no more. FakeLoad takes the
// path from the environment variable ZUBAL_HELD_HOMING.
void hold_homing_while_file_exists(const char* path);
inline constexpr const char* held_homing_variable = "ZUBAL_HELD_HOMING";
// Homing takes the calling thread one second.
cmm_long home_move(cmm_long axis, cmm_long direction, cmm_long wait = 0);
// A velocity move stands still, unless a test gave the axis a touch: then it has run into it.
cmm_long velocity_move(cmm_long axis, cmm_long direction);
// Whether a test gave the axis a touch (set_probe_touch).
bool has_probe_touch(cmm_long axis);

// Stubs that speak only once a test has given them something to say.
cmm_long read_mio_statuses(cmm_long axis, cmm_long* word);
cmm_long available_axes(cmm_long* count);
cmm_long defined_axes(cmm_long* count);
cmm_long last_error_code(cmm_long* code);
cmm_long error_string(cmm_long code, char* buffer, cmm_long size);

// Called after every change of a position, outside the mutex; null: nobody is told.
void on_move(void (*notify)());

// ---- timed moves ------------------------------------------------------------------------------------

// What cmmCfgSetSpeedPattern gave an axis, in pulses per second and per second squared (the set-up
// makes the card's units pulses). The mode is not looked at: an S-curve is taken as its trapezoid.
struct speed_pattern {
  double speed = 0;
  double acceleration = 0;
  double deceleration = 0;
};
cmm_long set_speed_pattern(cmm_long axis, cmm_long mode, double speed, double acceleration, double deceleration);

// The seconds a move of the distance (either sign, in pulses) takes from standstill to standstill:
// up to the speed, on at it, down again; a move too short to reach the speed peaks where its
// acceleration and deceleration meet. 0 for no distance; none when the pattern has a speed,
// acceleration or deceleration that is not positive (the axis could not move).
std::optional<double> move_seconds(double distance, const speed_pattern& pattern);

// From now on (log_path not null) every move takes its time and is appended to the file at
// log_path as a line "<start> <axes> <seconds>": the start in seconds since this call, the axes
// joined by commas ("0,1" for a line, which takes the time of its slower axis). Null: instant moves
// again. A timed move of an axis without a usable pattern refuses with move_refused, the card's
// last error naming the operation.
void time_moves(const char* log_path);
inline constexpr cmm_long move_refused = 112;
inline constexpr const char* timed_card_variable = "ZUBAL_TIMED_CARD";

struct logged_move {
  double start = 0;
  std::vector<int> axes;
  double seconds = 0;
};
// The moves of a log written by timed moves, in their order; a line it cannot read is passed over.
std::vector<logged_move> read_move_log(const std::string& path);

// Done once the axis' timed move has ended (at once while moves are instant); waiting sleeps till then.
cmm_long is_done(cmm_long axis, cmm_long* done);
cmm_long wait_done(cmm_long axis, cmm_long wait = 1);
// The same for a line, over axes 0 and 1.
cmm_long line_is_done(cmm_long map, cmm_long* done);
cmm_long line_wait_done(cmm_long map, cmm_long wait = 1);

// ---- the card as a table of operations ---------------------------------------------------------------

// True once a test has used a control; until then no call is looked at.
bool controlled();
// Journals the call while recording is on and gives the code a test made the operation return.
std::optional<cmm_long> intercept(comizoa_entry entry, const std::string& arguments);
// Applies the changes armed for the call once it has acted, so that they show from the next call
// on: a read that triggers an input change still reads the input as it was.
void after_call(comizoa_entry entry);

template <typename T>
std::string describe_argument(T value) {
  if constexpr (std::is_same_v<T, const char*>) return value ? '"' + std::string(value) + '"' : "null";
  else if constexpr (std::is_pointer_v<T>) return "*";
  else return std::to_string(value);
}
std::string describe_argument(double value);

template <typename... A>
std::string describe_arguments(A... values) {
  std::string text;
  ((text += (text.empty() ? "" : ", ") + describe_argument(values)), ...);
  return text;
}

template <comizoa_entry E, typename... A>
auto act(A... a) {
  using enum comizoa_entry;
  if constexpr (E == cmmDiGetOne) return di_get_one(a...);
  else if constexpr (E == cmmDoPutOne) return do_put_one(a...);
  else if constexpr (E == cmmDoGetOne) return do_get_one(a...);
  else if constexpr (E == cmmSxMove || E == cmmSxMoveStart) return move_by(a...);
  else if constexpr (E == cmmSxMoveTo || E == cmmSxMoveToStart) return move_to(a...);
  else if constexpr (E == cmmIxLine) return line_by(a...);
  else if constexpr (E == cmmIxLineTo) return line_to(a...);
  else if constexpr (E == cmmStSetCount) return set_count(a...);
  else if constexpr (E == cmmStGetPosition) return get_position(a...);
  else if constexpr (E == cmmSxIsDone) return is_done(a...);
  else if constexpr (E == cmmSxWaitDone) return wait_done(a...);
  else if constexpr (E == cmmIxIsDone) return line_is_done(a...);
  else if constexpr (E == cmmIxWaitDone) return line_wait_done(a...);
  else if constexpr (E == cmmCfgSetSpeedPattern) return set_speed_pattern(a...);
  else if constexpr (E == cmmHomeIsBusy) return home_is_busy(a...);
  else if constexpr (E == cmmHomeMoveStart || E == cmmHomeMove) return home_move(a...);
  else if constexpr (E == cmmSxVMoveStart) return velocity_move(a...);
  else if constexpr (E == cmmStReadMioStatuses) return read_mio_statuses(a...);
  else if constexpr (E == cmmAdvGetNumAvailAxes) return available_axes(a...);
  else if constexpr (E == cmmAdvGetNumDefinedAxes) return defined_axes(a...);
  else if constexpr (E == cmmErrGetLastCode) return last_error_code(a...);
  else if constexpr (E == cmmErrGetString) return error_string(a...);
  else return 0;
}

// The simulated operation E of the signature R(A...), as FakeLoad binds it and the test library
// exports it.
template <comizoa_entry E, typename Signature>
struct entry;
template <comizoa_entry E, typename R, typename... A>
struct entry<E, R(A...)> {
  static R call(A... a) {
    if (!controlled()) return acted(a...);
    const std::optional<cmm_long> code = intercept(E, describe_arguments(a...));
    R result{};
    if constexpr (std::is_integral_v<R>) result = code ? static_cast<R>(*code) : acted(a...);
    else result = acted(a...);
    after_call(E);
    return result;
  }

private:
  static R acted(A... a) {
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else return static_cast<R>(act<E>(a...));
  }
};

// ---- controls for tests ---------------------------------------------------------------------------------

// A table of plain functions, so that a test reaches the card in its own process and the one inside
// the test library (cmmsim_controls) the same way.
struct controls {
  void (*set_input)(cmm_long channel, cmm_long state);
  // The word cmmStReadMioStatuses reports for the axis from now on.
  void (*set_mio_status)(cmm_long axis, cmm_long word);
  // The numbers cmmAdvGetNumAvailAxes and cmmAdvGetNumDefinedAxes report from now on.
  void (*set_axis_counts)(cmm_long available, cmm_long defined);
  // The operation returns the code from now on and does nothing else; code 0 lets it act again. Its
  // failure becomes the card's last error, named by cmmErrGetString.
  void (*fail_entry)(comizoa_entry entry, cmm_long code);
  // Journals every call from now on as "name(arguments)", pointers shown as "*".
  void (*record_calls)(bool on);
  // The journal so far, which starts afresh.
  std::vector<std::string> (*take_calls)();
  // The card as at the start of the process, for a test program that runs its tests in one process.
  void (*reset)();
  // While on, cmmHomeIsBusy reports the axis busy: its homing never ends.
  void (*keep_homing)(cmm_long axis, bool on);
  // Once, right after the next call of `trigger`: the operation starts returning the code (as
  // fail_entry), or the input is set (as set_input). For a change in the middle of a sequence that
  // the test cannot reach from outside, such as a sensor or a read that fails once the z axis moves.
  void (*fail_entry_after)(comizoa_entry trigger, comizoa_entry entry, cmm_long code);
  void (*set_input_after)(comizoa_entry trigger, cmm_long channel, cmm_long state);
  // From now on a velocity move of the axis (cmmSxVMoveStart) ends at once at the position, in
  // pulses: the surface a height probe descends onto. NaN takes the touch away.
  void (*set_probe_touch)(cmm_long axis, double position);
  // The air sensor of the nozzle id answers these in turn, the last one from then on (true: a part
  // held); no answers give the nozzle back its draw.
  void (*script_air_sensor)(int nozzle, std::vector<bool> answers);
  // As time_moves.
  void (*time_moves)(const char* log_path);
};
const controls& control();

}  // namespace comizoa_sim
