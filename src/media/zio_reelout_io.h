// The tape feeder out driven through three lines of the motion card: tapeout_io_step_o pulses one
// pocket, tapeout_io_ready_i reads nonzero while the feeder is ready, tapeout_io_pwr_o powers it.
//
// A step job pulses the step output for each pocket (reelout_timing_high high, reelout_timing_wait
// low), waits at most 5000 ms for the ready input, settles reelout_timing_timeout and moves the
// parts of the window one cell on (shift_cells). A ready input that does not come makes
// step_error -1 ("Reelout I/O is not ready."), a failure to move the parts -3 ("Found a marking
// failure: ..."); the job then ends before the next pocket.
//
// Threads: as every tape feeder out (zio_reelout.h); a step job holds the step lock from its first
// pocket to its last move of the parts, so the cells' signals of those moves are raised under it.
#pragma once

#include "media/zio_reelout.h"

class CTapeOut_io : public CTapeOut {
public:
  CTapeOut_io(std::string name, std::string tag);

  // Powers the feeder when it is off and clears a pending failure; 0.
  int Open() override;
  // Clears a pending failure (last_error keeps its text); with reelout_poweroff exactly "auto"
  // switches the power off.
  void Close() override;
  int IoReady() override;
  // BE_GENERIC "<tag> / Found a stepping error!" with last_error on the next line while a failure
  // is pending.
  void Step(int n) override;

  // One pocket of tape in the cell model: the part of Cell1 leaves, each following part moves one
  // cell on, up to the first empty cell.
  void shift_cells();

private:
  void step_job(int n);
  // Pulses one pocket and waits for the feeder; the caller holds the step lock.
  void step_one_pocket(int still_to_follow, const std::lock_guard<std::mutex>& held);
};
