// The nozzles of the head and their rotation axes.
//
// CRotateAxis is the card axis that turns a nozzle about its own vertical axis (two nozzles share
// one on the two-nozzle heads). MoveTo only queues a move and returns; the queued moves run on the
// shared I/O service or on the thread that waits for the axis: WaitDone runs what is still queued
// itself, after the move under way, and then waits for the card to end the motion. The moves of
// one axis run one after the other, in the order they were asked for. A burst of moves over
// several axes (every nozzle to 0 degrees) costs one posted job, which starts the moves of every
// axis whose card reports it done; an axis still in motion gets a job of its own to wait in, so
// that it holds up no other axis.
//
// CZuNozzle is one vacuum pick-up nozzle "Nozzle1" to "Nozzle4": a slot without medium that holds
// at most one part and keeps its taught point, with a cylinder that lowers and raises it, a suck and
// a puff valve, an air sensor, a cylinder sensor, an optional rotation axis and an offset slot (its
// offset from the camera). Its channels are read from the configuration on every operation.
//
// Threads: the window, job, API server and Lua threads call the nozzles concurrently. Every nozzle
// has its own lock, held by the operations that switch outputs or rotate (the auto delay is slept
// with it held); the tests, GetAngle, Open and Reset take none. An axis keeps its queue under a lock
// of its own, taken after the nozzle's lock, never before it; queued moves catch their failures and
// only log them.
#pragma once

#include "machine/zu_slot.h"
#include "motion/comizoa_entries.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CRotateAxis {
public:
  CRotateAxis(int axis, int pulses_per_turn);
  CRotateAxis(const CRotateAxis&) = delete;
  CRotateAxis& operator=(const CRotateAxis&) = delete;
  virtual ~CRotateAxis();

  int axis() const { return m_axis; }
  int pulses_per_turn() const { return m_pulses_per_turn; }

  // The command counter in degrees, not wrapped (15000 of 10000 pulses a turn is 540). BE_COMIZOA
  // when the card fails.
  double Angle() const;
  // Queues the move to the angle and returns 0; beyond 180 degrees either way it warns and moves
  // all the same. BE_GENERIC, before anything is queued, for an angle that is not a number or
  // whose pulses lie beyond the card's 32-bit range.
  long MoveTo(double degrees);
  // The queued move: waits for a motion of the axis to end and starts the next; logs failures.
  static void _move_to_(int axis, double pulses);
  // Returns once every queued move has started and the card reports the motion ended; BE_COMIZOA
  // when the card fails.
  void WaitDone();
  // Command and then feedback counter to 0, once the queued moves have run; BE_COMIZOA, and the
  // feedback counter left alone, when the first call fails.
  void ZeroCounters();

private:
  struct move_queue;
  struct burst_list;
  static burst_list& bursts();
  // Puts the axis on the burst list and posts the burst job unless one is pending already.
  static void enlist(const std::shared_ptr<move_queue>& queue);
  // The burst job: drains every listed axis without waiting, until the list is empty.
  static void drain_bursts();
  // Runs on an I/O-service worker until the queue is empty; one such job per axis at a time. With
  // `may_wait` it is the axis' own job, which waits for the card lock and for the axis' motion;
  // without, it runs the moves only while it gets the lock at once and the card reports the axis
  // done, and hands what is left to a job of the axis' own.
  static void drain_moves(const std::shared_ptr<move_queue>& queue, bool may_wait);
  // Pops and runs the next queued move, with the queue's card lock held. With `only_when_done` a
  // move whose axis the card does not report done stays queued.
  enum class next_move { none, started, held_back };
  static next_move run_next_move(move_queue& queue, bool only_when_done);
  // _move_to_, without asking the card again when the caller has just heard the axis is done.
  static void start_move(int axis, double pulses, bool known_done);
  // Runs every queued move on this thread and returns holding the card lock.
  std::unique_lock<std::mutex> run_queued_moves() const;

  int m_axis;
  int m_pulses_per_turn;
  std::shared_ptr<move_queue> m_queue;
};

class CZuNozzle : public CSlot_p {
public:
  // Nothing is read from the stores here; the axis may be empty (no rotation).
  CZuNozzle(std::string nozzle_name, std::shared_ptr<CRotateAxis> axis);
  ~CZuNozzle() override;

  void Load(std::int64_t id) override;
  std::int64_t Unload() override;
  std::string node_name() const override { return m_name; }

  virtual long conf_load() { return 0; }
  // The clamp of the tx20 nozzle; this nozzle has none.
  virtual long Unclamp(bool) { return 0; }
  virtual long Clamp(bool) { return 0; }
  virtual bool IsUnclamped() { return true; }

  // Cylinder output 0 when up, 1 when down. With auto delay, the first such move and any after a
  // minute without one sleep 500 ms on the real card to let the cylinder settle.
  virtual long Up(bool up, bool auto_delay);
  virtual long Down(bool down, bool auto_delay) { return Up(!down, auto_delay); }
  virtual bool IsDown();
  // The cylinder sensor, on while the nozzle is up.
  virtual bool IsCylinderReady();

  // To 0 degrees with the rotation profile, without the nozzle's lock.
  virtual long Open();
  virtual long RotateBy(double delta);
  virtual long RotateTo(double angle);
  virtual long RotateZero();
  virtual long RotateWait();
  // 0 without an axis.
  virtual double GetAngle();

  // On the simulated card each is a draw (see ReadAirSensor).
  virtual bool IsSucked();
  virtual bool IsNotSucked();
  virtual bool IsSucking();
  virtual bool IsPuffing();
  // The puff output is always written first, so that both are never on together.
  virtual long Suck();
  virtual long Puff();
  virtual long Shut();

  // Reloads both points, then zeroes the axis and gives it the plain rotation profile; 0.
  long Reset();
  // The air sensor; on the simulated card the answer a test scripted for the nozzle, else true
  // unless a draw of 0 to fake_nozzle_issucked_max (-1: the whole 32-bit range) gives 0.
  bool ReadAirSensor();
  // 0 to 3 for "Nozzle1" to "Nozzle4", -1 for any other name.
  int GetNozzleId() const;
  const std::string& GetNozzleName() const { return m_name; }
  const std::shared_ptr<CRotateAxis>& GetAxis() const { return m_axis; }
  // The offset slot "<name>_offset": its x and y are the nozzle's offset from the camera.
  CSlot_p& GetOffset() { return *m_offset; }
  void SetOffset(const zu_point_t& point) { m_offset->set_org(point); }
  // Announces a changed position (the offset slot has no owner to tell).
  void update_position() { raise(SLOT_SIG_POSITION); }
  // Shuts the valves of an empty nozzle that still sucks or puffs.
  void ShutIfEmpty();

protected:
  // Writes one output under the nozzle's lock, as the valves and the cylinder are written; the
  // card's result is not looked at.
  void put_output(std::int32_t channel, cmm_long state);

private:
  // The rotation profile scaled by motion_cfg_axis_r, then the queued move.
  long rotate_to(double angle);

  std::shared_ptr<CRotateAxis> m_axis;
  std::string m_name;
  std::mutex m_mutex;
  std::shared_ptr<CSlot_p> m_offset;
  std::chrono::steady_clock::time_point m_delay_stamp;
};

// The nozzles of the registry that carry a part, whether used or not. Takes no lock: it walks a
// copy of the nozzle list, whose payloads may change between two calls. Any thread.
std::int64_t f_count_active_nozzles();
