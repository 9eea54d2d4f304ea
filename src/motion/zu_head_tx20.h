// The head and the nozzle of the vardex family (tx10, tx10p, tx20, tx20m). Its one nozzle has no
// cylinder: z alone lowers and raises it. Instead it carries a clamp that holds the part while the
// nozzle is down, switched by the output nozzle1_clamp_o and watched by the sensor
// nozzle1_clamp_sensor_i (the same channels for every nozzle of the head). The head may travel only
// with every clamp released, so the nozzle readiness asks for that instead of the cylinders.
//
// Pick, place and height probing are the family's own procedures, chosen on every call by the
// model's clamp column: the clamp engages at the media's cells (tx10) or at the programmer sockets
// (tx10p, tx20, tx20m). The sockets may be worked in safe mode, where the head rises before the
// clamp lets go: for the machine I/O labels listed in tx20_safe_pp.
//
// Threads: as CZuHead. The procedures run inside the caller's head mutex (Pick, Place, PickFromSlot
// ...); probe_height and NozzleDown take it themselves; nozzle_ready and UnclampAll take none.
// Clamp and Unclamp write under the nozzle's lock, IsUnclamped reads without one. Nothing of the
// clamp is cached: its state is the card's output and sensor at the moment of asking.
#pragma once

#include "base/model.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"

#include <span>

class CZuNozzle_vardex : public CZuNozzle {
 public:
  using CZuNozzle::CZuNozzle;

  // The clamp output 1 when on, else 0; 0, whatever the card answers.
  long Clamp(bool on) override;
  // Clamp with the opposite flag: Unclamp(true) releases.
  long Unclamp(bool on) override;
  // The sensor reads exactly 1 and the output does not read 1; a read that fails counts as 0.
  bool IsUnclamped() override;
  // There is no cylinder: nothing to move, never down, always in position.
  long Up(bool, bool) override { return 0; }
  long Down(bool, bool) override { return 0; }
  bool IsDown() override { return false; }
  bool IsCylinderReady() override { return true; }
};

class CZuHead_vardex : public CZuHead {
 public:
  // Where the model id comes from, read on every call; the running machine's by default.
  using model_source = int (*)();
  // A step of the procedures, and the procedures of one operation; both are tables of this file.
  struct step;
  using procedure = std::span<const step>;
  struct procedures;

  explicit CZuHead_vardex(model_source model = machine_code);

  // Takes the head mutex: z to norm_z, blocking; the index is not looked at. 0.
  long NozzleDown(int n) override;
  // Every clamp released; else false, the record naming the first nozzle that is not.
  bool nozzle_ready() override;

  // The family's procedures; the caller holds the mutex. After a pick the failure list holds the
  // nozzles that hold no vacuum (shut), after a place it is empty. At a socket a clamp that reports
  // released while it should be engaged raises "Abnormal sensor error at nozzle <n> " once the
  // clamp has been released again.
  void real_pick_from_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                           cmm_long blocking) override;
  void real_place_to_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                          cmm_long blocking) override;
  void real_pick_from_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                             cmm_long blocking) override;
  void real_place_to_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                            cmm_long blocking) override;
  // As the head's probe, with the air test at safe_z first and the clamp engaged where the model
  // engages it; at the end the clamp is released and the probe waits, at most `limit`, for it to
  // report so.
  int probe_height(const std::shared_ptr<zu_point_t>& spot, double z_limit, double* result, int n,
                   duration limit = sensor_limit) override;

  // Releases every clamp and waits until all report released: 0, or -1 (logged) once the time-out
  // has passed; duration::max() never times out. No lock.
  virtual int UnclampAll(duration timeout);

 private:
  bool clamps_at_slots() const;
  // Whether the current machine I/O label stands in tx20_safe_pp.
  static bool safe_mode();
  procedure choose(const procedures& row) const;
  void run(procedure steps, double z, const nozzle_index_list& nozzles, nozzle_index_list& failures, cmm_long blocking);
  int probe(const std::shared_ptr<zu_point_t>& spot, double z_limit, double* result, int n, duration limit);

  model_source m_model;
};
