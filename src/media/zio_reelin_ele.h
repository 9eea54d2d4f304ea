// The electric tape feeder in: a step runs the step text reelin_steps (the tray stacker's step
// language: digit runs are pauses in milliseconds, "H" drives the step output high, "L" low, other
// characters are ignored) on the feeder's step output, and a pick comes at the earliest
// reelin_ele_wait_time after the step was asked for, so that the drive has settled.
//
// Threads: as every tape feeder in (zio_reelin.h). The two electric feeders share one step lock;
// Wait holds it while it sleeps out the rest of the settling time.
#pragma once

#include "media/zio_reelin.h"

#include <atomic>
#include <chrono>

class CTapeIn_ele : public CTapeIn {
public:
  CTapeIn_ele(std::string name, std::string tag);

  int Step() override;
  int Stop() override { return 0; }
  void Wait() override;

  // Both log first; a feeder without a step output logs "reelin_ele_fatal" instead of writing.
  virtual void On();
  virtual void Off();
  // True when the step output reads 1.
  virtual bool IsOn();

private:
  void step_job();
  void put_step_output(bool on);

  // When Step was last called: the settling time runs from the request, not from the job.
  std::atomic<std::chrono::system_clock::time_point> m_last_step;
};
