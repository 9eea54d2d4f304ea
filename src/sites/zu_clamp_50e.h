// The socket clamps of tx50e and tx50ex: Clamp_A1, Clamp_A2, Clamp_B1 and Clamp_B2, each one
// digital output of the motion card (clamp_a1_clamp_o ... clamp_b2_clamp_o). The state is the
// output as it reads, so a change made by hand or by a script counts; a switch is followed by the
// settling time of clamp_on_wait or clamp_off_wait. Called from site workers, the API server
// thread and the GUI thread; the card functions may be called from any thread.
#pragma once

#include "sites/clamp_settling.h"

class CZuClamp_50e : public settled_clamp {
public:
  // BE_GENERIC "No card output for the clamp: <name>" for a name without output.
  explicit CZuClamp_50e(std::string name);

  // After the settling time: true when the output reads 1.
  bool IsOn() override;
  // Writes the output only when it does not read the wanted state already.
  void Switch(bool on) override;

private:
  bool output_on() const;

  int m_output;
};
