// Motion: brings the card up at the machine bootstrap (the model's axes, the extra motion script,
// the servos, the interrupt handler) and down at the shutdown; gives every move its speed profile;
// turns a failed card call into the program's exception; and supervises the machine's safety: the
// machine-safe flag with its once-a-second servo re-check, the air and door checks and the
// motion-I/O status dump.
//
// Threads: motion_init and motion_uninit run on the bootstrap and the shutdown thread, after
// comizoa_init and before comizoa_uninit. start_machine_safe_update and stop_machine_safe_update
// come from the bootstrap, homing and shutdown threads; the re-check ticks run on an I/O-service
// worker, and a stop waits for a tick that is running, so that no tick touches the card after it.
// The flag is atomic and read by the moves of every thread. The speed functions, the sensor checks
// and the status dump take no lock and only read the card and the configuration.
#pragma once

#include "motion/comizoa_entries.h"
#include "options/axis_ratio.h"

#include <json/value.h>

#include <cstdint>
#include <string>

// ---- start-up and shutdown -------------------------------------------------------------------------

// Loads the card, sets up the axes of the running model, runs "machine<short key>_extra_motion_setup.lua"
// of the current directory when there is one, checks the card's axis counts (motion_ignore_axis_check
// lets a difference pass), switches the servos on and arms the interrupt handler. Raises botex.
void motion_init();
// Interrupts off, servos off, card unloaded; nothing at all when the card was never bound. Raises nothing.
void motion_uninit();

// The set-up of card axes 0 to 7 for a model (motion_init runs it for the running model): the
// gantry axes 0 to 2 as linear axes and the model's nozzle rotation axes, logging "setting up axis
// <n>." for each. BE_GENERIC "Motion will not be initialized properly for machine::<key>" for a
// model without axes; the first failing card call raises BE_COMIZOA and leaves the rest undone.
void motion_setup_axes(int model_id);
void setup_linear_axis(int axis);
void setup_rotation_axis(int axis);

// Registered with the card: raises sig_motion_update. Runs on the card library's thread.
void motion_interrupt_handler(void* unused);

// ---- card results ----------------------------------------------------------------------------------

// Returns for 0; otherwise BE_COMIZOA with motion_last_error_info.
void check_motion_result(cmm_long code);
// {"info": "<card's message> [<code>];"} of the card's last error.
Json::Value motion_last_error_info();

// ---- speed profiles --------------------------------------------------------------------------------

// A speed profile: the card's speed mode and the factors of the axis' velocity, acceleration and
// deceleration limits.
struct axis_speed_t {
  std::int32_t mode = -1;
  double spd = 0.1;
  double acc = 0.1;
  double dec = 0.1;

  constexpr axis_speed_t() = default;
  constexpr axis_speed_t(std::int32_t speed_mode, double factor) : mode(speed_mode), spd(factor), acc(factor), dec(factor) {}
  constexpr axis_speed_t(std::int32_t speed_mode, double spd_factor, double acc_factor, double dec_factor)
      : mode(speed_mode), spd(spd_factor), acc(acc_factor), dec(dec_factor) {}

  friend constexpr bool operator==(const axis_speed_t&, const axis_speed_t&) = default;
};
// The mode kept, each factor multiplied by its ratio.
constexpr axis_speed_t operator*(const axis_speed_t& speed, const axis_ratio_t& ratio) {
  return {speed.mode, speed.spd * ratio.spd, speed.acc * ratio.acc, speed.dec * ratio.dec};
}

// The profile of the x, y, z and rotation axes for the option machine_speed (0 slow, 1 medium,
// 2 fast: speed_<speed>_axis_<a>_cfg; any other value "-1 0.1 0.1 0.1"), read afresh on every call.
axis_speed_t axis_speed_x();
axis_speed_t axis_speed_y();
axis_speed_t axis_speed_z();
axis_speed_t axis_speed_r();

// "mode spd acc dec", split at every single blank or tab. Another number of fields logs a fatal
// record; fewer than four raise BE_GENERIC "unexpected axis speed conf ..."; a field that is not a
// number raises the conversion error ("invalid stod argument", "invalid stoi argument").
axis_speed_t parse_axis_speed(const std::string& text);
// Sets the speed pattern the axis' next move uses: the factors times the axis' configured limits.
// A product that is not above 100.0 (or not finite) is logged and raises BE_GENERIC "This is a fatal
// error!\nspd <= 100.0 || acc <= 100.0 || dec <= 100.0", leaving the axis' pattern as it was.
void set_axis_speed(int axis, const axis_speed_t& profile);

// ---- machine safety --------------------------------------------------------------------------------

// False at start; homing sets it, a servo alarm clears it. Every guarded move asks it first.
bool is_machine_safe();
void set_machine_safe(bool safe);
// (Re)starts the re-check: only while the flag is set, after one check at once; then once a
// second, until a tick finds the machine unsafe (logged "machine is not safe.") or a stop comes.
void start_machine_safe_update();
// Cancels the re-check; a pending tick logs "machine_safe_update canceled?" and ends the chain.
void stop_machine_safe_update();

// The one servo-alarm scan over the available axes from 0 upward: the first axis that reports the
// servo alarm (bit 1 of its motion-I/O status word), or the reason the card failed to answer; each
// is logged at error severity, the alarm with the status dump. Nothing found: no axis, no failure.
struct servo_scan_t {
  int alarm_axis = -1;
  std::string failure;
  bool all_good() const { return alarm_axis < 0 && failure.empty(); }
};
servo_scan_t motion_servo_scan();
// motion_servo_scan found nothing.
bool motion_servo_check();
// True when the pressure sensor reads exactly 1, or when machine_air_ensure is off (card untouched).
bool IsAirGood();
// True when the door sensor reads exactly 1, or when machine_door_ensure is off (card untouched).
bool IsDoorClosed();
// The digital inputs and outputs 0 to 31 and the motion-I/O flags of every available axis as a
// table for the log; starts with a line break and ends without one.
std::string motion_io_status();
