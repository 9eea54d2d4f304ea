// The settling time of a clamp that switches through a PLC contact or a card output: after a
// switch on the clamp counts as settled once clamp_on_wait ms have passed, after a switch off once
// clamp_off_wait ms. The switch restarts it; IsOn and Wait sleep it out on their caller's thread.
// Any thread: the time of the last switch and its length change together under one lock.
#pragma once

#include "sites/zu_clamp.h"

#include <chrono>
#include <mutex>

class clamp_settling {
public:
  clamp_settling();
  // The switch just made: the wait of clamp_on_wait or clamp_off_wait starts now.
  void restart(bool on);
  // Sleeps until the wait since the last switch has passed; at once when it has.
  void wait() const;

private:
  mutable std::mutex m_mutex;
  std::chrono::system_clock::time_point m_last_switch;
  std::chrono::milliseconds m_switch_time{0};
};

// The base of the clamps that settle so: nothing to open or close, and Wait sleeps the settling out.
class settled_clamp : public CZuClamp {
public:
  using CZuClamp::CZuClamp;
  int Open() override { return 0; }
  int Close() override { return 0; }
  void Wait() override { m_settling.wait(); }

protected:
  clamp_settling m_settling;
};
