// The head: the gantry carriage that carries the camera and the nozzles over the machine on the
// card's linear axes x (0), y (1) and z (2). Its xy is the camera's position; a nozzle stands over a
// point when the head stands at the point minus the nozzle's offset; z is measured downwards from
// the top of travel (0). The head is itself the taught place "Ref".
//
// It gives the readiness checks (servo, z, nozzles), the guarded moves of the camera, of a nozzle
// and of z with their travel limits and travel counters, the jogs of the head panel, the home
// probes of the axes and the homing of the machine (ProbeHome), pick and place with a group of
// nozzles at medium slots and programmer sockets, and height probing; it raises the seven position
// signals after its moves. The nozzles are the registry's list (zu_nozzles), read at every use.
//
// The aggregate makes the one head and keeps it in the registry (zu_head); windows, the job thread,
// the API server, Lua and wait-dialog workers call it concurrently. The head mutex (not recursive)
// serialises everything that moves: the operations that say "takes the head mutex" hold it from
// start to end, the inner steps (_xy_to, _z_to, x_move, y_move, z_move, the probes of homing, the
// pick and place handlers and sequences) assume their caller holds it. The readings, the readiness
// checks, NozzleDown, PrepareXYMove and setup_axes take no lock. Every failure is a botex: guards
// and limits BE_GENERIC before anything moves, card failures BE_COMIZOA.
#pragma once

#include "machine/zu_registry.h"
#include "machine/zu_slot.h"
#include "motion/comizoa_entries.h"
#include "options/axis_ratio.h"

#include <boost/signals2/signal.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One linear axis: its card axis number, pulses per turn and millimetres per turn.
class CLinearAxis {
public:
  CLinearAxis(int axis, int ppt, double pitch) : m_axis(axis), m_ppt(ppt), m_pitch(pitch) {}
  virtual ~CLinearAxis() = default;

  int axis() const { return m_axis; }
  // pulses * pitch / ppt.
  double millimetres(double pulses) const { return pulses * m_pitch / m_ppt; }
  // ppt * mm / pitch, truncated toward zero; BE_GENERIC for a target that is not a number or
  // whose pulses lie beyond the card's 32-bit range.
  std::int32_t pulses(double mm) const;
  // The command counter in mm; BE_COMIZOA when the card fails.
  double Position() const;

private:
  int m_axis;
  int m_ppt;
  double m_pitch;
};

// The head's position signals, in mm and degrees (0 for a nozzle the head lacks); raised on the
// moving thread, x, y, z, r1 to r4 in this order after a completed xy or absolute z move.
#define ZU_HEAD_SIGNALS(X) X(sig_head_x) X(sig_head_y) X(sig_head_z) X(sig_head_r1) X(sig_head_r2) X(sig_head_r3) X(sig_head_r4)
#define ZU_HEAD_DECLARE_SIGNAL(name) extern boost::signals2::signal<void(double)> name;
ZU_HEAD_SIGNALS(ZU_HEAD_DECLARE_SIGNAL)
#undef ZU_HEAD_DECLARE_SIGNAL

// The command counter of a card axis in pulses; BE_COMIZOA when the card fails.
double read_axis_counter(int axis);
// How many of the axes report their homing finished; a failing card call shows the card's error
// and raises BE_COMIZOA, the axes after it not asked.
int count_homing_done(const std::vector<int>& axes);
// Waits until every condition gives `expected`, polling every 10 ms, at most `timeout`; at once on
// the simulated card and for an empty list. A time-out is only logged ("f_wait_for_bool() failed.").
void f_wait_for_bool(const std::vector<std::function<bool()>>& conditions, std::chrono::milliseconds timeout,
                     bool expected);
// One condition per nozzle for f_wait_for_bool: the nozzle's answer to the test (IsSucked ...).
std::vector<std::function<bool()>> each_nozzle(const zu_nozzle_list& nozzles, bool (CZuNozzle::*test)());
// The nozzle indices a pick or place works with (0 for Nozzle1), and those it hands back.
using nozzle_index_list = std::vector<std::int32_t>;
// A pick or place handler: (z of the nozzle tips in mm, nozzles, failure list, blocking flag).
using pick_place_handler = std::function<void(double, const nozzle_index_list&, nozzle_index_list&, cmm_long)>;
// What is left to sleep of a pick's or place's wait once `elapsed` has passed since the nozzles were
// told to go down: the wait minus the whole milliseconds elapsed; nothing is left at 0 or below.
std::chrono::milliseconds wait_left(std::int32_t wait_ms, std::chrono::steady_clock::duration elapsed);
// The fields between every blank and tab: two separators in a row give an empty field.
std::vector<std::string> blank_fields(const std::string& text);
// Exactly four numbers separated by single blanks or tabs; BE_GENERIC "unexpected position conf"
// otherwise, the conversion errors for a field that is not a number.
std::array<double, 4> parse_four_numbers(const std::string& text);

// The current x, y and z of the registry's head, as GetXYZ reads them; BE_GENERIC "no head." on a
// machine without one.
zu_point_t zu_head_point();

class CZuHead : public CSlot_p, public std::enable_shared_from_this<CZuHead> {
public:
  using duration = std::chrono::steady_clock::duration;
  // How long a home probe waits for the card to finish homing.
  static constexpr duration probe_limit = std::chrono::seconds(60);
  // How long a height probe waits, once it has stopped z, for its nozzle to report raised or its
  // clamp released: without a bound a broken sensor would hold the head mutex for ever.
  static constexpr duration sensor_limit = std::chrono::seconds(5);
  // What Pick and Place answer when a readiness check refuses.
  static constexpr std::uint32_t refused = 4294967295u;

  // The place "Ref", no axes yet; touches no hardware.
  CZuHead();
  ~CZuHead() override;

  // ---- structure ----

  // Builds x, y and z from head_axis_<a>_ppt and _pitch and gives each its speed profile.
  // BE_GENERIC for a ppt or pitch that is not positive, the old axes kept then.
  virtual void setup_axes();
  // Loads the "Ref" point; 0.
  virtual long conf_load();
  // Each parses its configuration text afresh ("unexpected position conf" ...).
  virtual std::shared_ptr<zu_point_t> GetDockPosition();
  virtual std::shared_ptr<zu_point_t> GetZeroPosition();
  virtual std::shared_ptr<zu_point_t> GetMaintenancePosition();
  virtual std::shared_ptr<zu_point_t> GetPhysicalLimit();
  // Lowers nozzle n, no auto delay, no lock, no guard; 0.
  virtual long NozzleDown(int n);

  // The registry's nozzle list as it stands.
  zu_nozzle_list GetNozzles() const;
  // Nozzle n of the list; BE_GENERIC when the list has no such index.
  std::shared_ptr<CZuNozzle> nozzle_at(int n) const;
  // The listed nozzles in list order; BE_GENERIC, naming the first index the list lacks.
  zu_nozzle_list nozzles_at(const nozzle_index_list& indices) const;
  // Each non-null pointer gets its axis position in mm; 0.
  long GetXYZ(double* x, double* y, double* z);
  // The angle of nozzle k (1 to 4), 0 when the list has fewer.
  double NozzleAngle(int k);
  double SafeZ() const;
  // The mean of nozzle_z_offsets over the listed nozzle indices (0 to 3); 0 for an empty list.
  double NozzleZOffset(const std::vector<int>& nozzles);
  // Runs the call while holding the head mutex.
  void with_lock(const std::function<void()>& call);
  // The axes once set up; BE_GENERIC "The head's axes are not set up." before.
  std::shared_ptr<CLinearAxis> axis_x() const;
  std::shared_ptr<CLinearAxis> axis_y() const;
  std::shared_ptr<CLinearAxis> axis_z() const;
  // Raises the seven position signals with fresh readings.
  void raise_positions();

  // ---- readiness: a false answer is logged with its reason ----

  // No available axis reports a servo alarm, and the card answers (motion_servo_check).
  virtual bool servo_ready();
  // z stands at safe_z or higher; BE_COMIZOA when the counter cannot be read.
  virtual bool z_ready();
  // Every nozzle reports its cylinder up.
  virtual bool nozzle_ready();

  // ---- moves ----

  // Takes the head mutex: z to zero_z, then the camera over the target.
  long CameraTo(const std::shared_ptr<zu_point_t>& target, cmm_long blocking = 1, const axis_ratio_t& ratio = {});
  // Takes the head mutex: nozzle n turned to the target medium's angle plus the shift (0 for a
  // plain point), then over the target plus the shift; no z move.
  long NozzleTo(const std::shared_ptr<zu_point_t>& target, int n, const zu_point_t& shift = {}, double angle_shift = 0,
                const axis_ratio_t& ratio = {}, cmm_long blocking = 1);
  // Takes the head mutex: z to zero_z, then nozzle n over (x, y); z is not used.
  long NozzleToPoint(double x, double y, double z, int n, const axis_ratio_t& ratio = {}, cmm_long blocking = 1);
  // Take the head mutex: z at move speed, blocking.
  long ZTo(double z);
  long ZToPoint(const std::shared_ptr<zu_point_t>& point);

  // The guarded linear xy move within the physical limit; the caller holds the mutex.
  long _xy_to(double x, double y, const axis_ratio_t& ratio, cmm_long blocking);
  // The guarded absolute z move (a negative z goes to 0); the caller holds the mutex.
  long _z_to(double z, cmm_long blocking);
  // Relative single-axis moves, blocking, no limits; a positive z distance raises the head.
  long x_move(double distance);
  long y_move(double distance);
  long z_move(double distance);

  // Take the head mutex; beyond 1 mm either way they run their guards first.
  long JogXPlus(double distance);
  long JogXMinus(double distance);
  long JogYPlus(double distance);
  long JogYMinus(double distance);
  long JogZPlus(double distance);
  long JogZMinus(double distance);

  // Raises every nozzle and waits until all report up: 0, or -1 (logged) after the time-out;
  // duration::max() never times out.
  virtual long PrepareXYMove(duration timeout);

  // ---- pick and place ----
  //
  // The caller has brought the listed nozzles over the place; z is the final height of the nozzle
  // tips, to which the sequences add only the nozzle z correction. After a pick the failure list
  // holds the listed nozzles whose vacuum was not confirmed (they are shut), after a place it is
  // empty. A nozzle that did not come down is raised as "Abnormal sensor error at nozzle <n>" once
  // the nozzles are up and z is at safe_z, except on the simulated card. Exceptions of the moves
  // and nozzles leave the sequence where it stands.

  // The handlers of a non-zero automatic_pick_place_mode: the sequence, then an empty failure list.
  virtual void pick_from_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                              cmm_long blocking);
  virtual void place_to_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                             cmm_long blocking);
  virtual void pick_from_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                cmm_long blocking);
  virtual void place_to_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                               cmm_long blocking);
  // The sequences at a medium slot and at a programmer socket; the caller holds the mutex.
  virtual void real_pick_from_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                   cmm_long blocking);
  virtual void real_place_to_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                  cmm_long blocking);
  virtual void real_pick_from_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                     cmm_long blocking);
  virtual void real_place_to_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                    cmm_long blocking);
  // Take the head mutex; the windows' pick and place at a slot or socket, at its z plus its owner's
  // pick or place gap (0 once the owner is gone). `refused` when a readiness check says no (the
  // failure list then holds the nozzle list), else the size of the failure list.
  virtual std::uint32_t Pick(const std::shared_ptr<CSlot>& target, const nozzle_index_list& nozzles,
                             nozzle_index_list& failures, cmm_long blocking);
  virtual std::uint32_t Place(const std::shared_ptr<CSlot>& target, const nozzle_index_list& nozzles,
                              nozzle_index_list& failures, cmm_long blocking);
  // Take the head mutex: the guards (PlaceToSlot has none), then the handler, not blocking.
  void PickFromSlot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures);
  void PickFromSocket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures);
  void PlaceToSlot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures);
  void PlaceToSocket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures);

  // ---- height probing ----

  // Takes the head mutex: lowers nozzle n with its vacuum on while z descends slowly, until the
  // vacuum holds (the contact z goes to the result) or z reaches the limit. -1 when a readiness
  // check says no, nothing moved; 0 after a contact, z back at zero_z. A failed search raises once z
  // has been stopped and raised; `limit` bounds the wait for the raised nozzle at the end.
  virtual int probe_height(const std::shared_ptr<zu_point_t>& spot, double z_limit, double* result, int n,
                           duration limit = sensor_limit);

  // ---- homing ----

  // The card's homing of the rotation axis 3, of z, of x and y; each returns once the card reports
  // its axes homed and raises when a safety check fails, the card fails or the limit passes. The
  // caller holds the mutex.
  void probe_r(duration limit = probe_limit);
  void probe_z(duration limit = probe_limit);
  void probe_xy(duration limit = probe_limit);
  // Takes the head mutex: guards, soft limits lifted, nozzle cylinders, the probes (a failure stops
  // axes 0 to 3 and is passed on), soft limits back, x, y and z counters to 0, positions raised; 0.
  long ProbeHome(duration limit = probe_limit);

protected:
  // True when every nozzle of the list answers true; else false after an error record naming the
  // first that does not (its "{}" the nozzle number).
  bool every_nozzle(const std::function<bool(CZuNozzle&)>& ready, const char* record);
  // servo_ready, IsDoorClosed, IsAirGood, z_ready and nozzle_ready, stopping at the first no.
  bool travel_ready();
  // The z profile of the machine speed scaled by motion_move_cfg_axis_z, as ZTo moves.
  void apply_z_move_speed();
  // Polls until every nozzle of the list answers true (10 ms apart on the real card): 0, or -1
  // (logged) once the time-out has passed; duration::max() never times out.
  long wait_for_nozzles(const std::function<bool(CZuNozzle&)>& ready, duration timeout);
  // The failure list becomes the listed nozzles that hold no vacuum, each logged with the record
  // (its "{}" the nozzle number), then shut.
  void vacuum_check(const nozzle_index_list& nozzles, nozzle_index_list& failures, const char* record);

  // The steps the probes share. The start: the readiness checks (false: nothing has moved), then
  // the nozzle's rotation ended and its air blown through (suck, puff, shut).
  bool probe_prepare(CZuNozzle& nozzle, double z_limit);
  // The search: the slow continuous descent of z, watched until the nozzle holds vacuum; returns
  // the z then. Before each of its failures `stop` ends the descent; any other exception once z
  // moves runs `stop` too (a failing stop is logged, the first failure passed on). `before_search`
  // runs once the descent has started.
  double descend_to_contact(CZuNozzle& nozzle, double z_limit, const std::function<void()>& stop,
                            const std::function<void()>& before_search = {});
  // Stops z, blows the nozzle off and shuts it, waits `settle`, then z to zero_z at move speed;
  // `before_rise` and `after_rise` are the variants' own steps around the rise.
  void probe_stop(CZuNozzle& nozzle, std::chrono::milliseconds settle, const std::function<void()>& before_rise,
                  const std::function<void()>& after_rise);
  // Polls every 50 ms (without sleeping on the simulated card) until `ready`; BE_GENERIC with the
  // text after `limit`.
  static void wait_for_sensor(const std::function<bool()>& ready, duration limit, const std::string& failure);

private:
  enum class head_guard { servo, door, air, z_position, nozzle_position, machine_safe, motion_servo };
  enum class pp_kind { pick, place };
  enum class pp_place { slot, socket };
  struct pp_settings;
  // The options of the four sequences, in the order of the handler slots.
  static const pp_settings sequence_settings[4];
  bool passes(head_guard guard);
  // BE_GENERIC with the guard's message, translated or as written, when the guard fails.
  void require(head_guard guard, bool translated = true);
  // The guards of travel: servo (translated), then door and air in the order asked, z position and
  // nozzle position, as written.
  void require_travel_guards(bool door_before_air);
  // Binds the two handlers of the kind afresh from automatic_pick_place_mode.
  void bind_handlers(pp_kind kind);
  // The handler slot of the kind and place, in the order of m_handlers.
  static std::size_t handler_index(pp_kind kind, pp_place place);
  void guarded_pick_place(pp_kind kind, pp_place place, bool guarded, double z, const nozzle_index_list& nozzles,
                          nozzle_index_list& failures);
  std::uint32_t window_pick_place(pp_kind kind, const std::shared_ptr<CSlot>& target, const nozzle_index_list& nozzles,
                                  nozzle_index_list& failures, cmm_long blocking);
  void run_pick(const pp_settings& settings, double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                cmm_long blocking);
  void run_place(const pp_settings& settings, double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                 cmm_long blocking);
  // Lowers the listed nozzles, then z to z plus their correction with the descent speed; the
  // moment the nozzles were told to go down.
  std::chrono::steady_clock::time_point lower_to(const pp_settings& settings, double z,
                                                 const nozzle_index_list& nozzles, const zu_nozzle_list& listed,
                                                 cmm_long blocking);
  // Raises the listed nozzles, then z to safe_z with the ascent speed.
  void rise_from(const pp_settings& settings, const zu_nozzle_list& listed, cmm_long blocking);
  // The four safety checks of homing and of the probes: "<check> / <hint>".
  void require_safe_to_home();
  // Relative move of one axis by the pulses, blocking, then that axis' signal.
  long single_axis_move(const std::shared_ptr<CLinearAxis>& axis, double distance, bool negate,
                        boost::signals2::signal<void(double)>& signal);
  long jog_xy(bool x, double distance, bool door_before_air);
  long jog_z(double distance);
  void probe_single(int axis, const char* timeout_message, duration limit,
                    const std::function<void()>& report);
  std::string counter_lines();

  std::mutex m_mutex;
  // Pick from slot, place to slot, pick from socket, place to socket; written under the mutex.
  std::array<pick_place_handler, 4> m_handlers;
  std::atomic<std::shared_ptr<CLinearAxis>> m_x;
  std::atomic<std::shared_ptr<CLinearAxis>> m_y;
  std::atomic<std::shared_ptr<CLinearAxis>> m_z;
};
