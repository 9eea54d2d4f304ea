/*
 * Ties each clamp to one motion-card output, chosen by name from the configuration when the clamp
 * is made, and keeps no state of its own: reads ask the card, and writes start the settling time
 * that IsOn waits for.
 */
#include "sites/zu_clamp_50e.h"

#include "base/botex.h"
#include "motion/api_comizoa.h"
#include "store/config.h"

#include <map>

namespace {

int output_of(const std::string& name) {
  using accessor = std::int32_t (*)();
  static const std::map<std::string, accessor> outputs = {
      {"Clamp_A1", conf_clamp_a1_clamp_o},
      {"Clamp_A2", conf_clamp_a2_clamp_o},
      {"Clamp_B1", conf_clamp_b1_clamp_o},
      {"Clamp_B2", conf_clamp_b2_clamp_o},
  };
  const auto found = outputs.find(name);
  if (found == outputs.end()) BOT_THROW(BE_GENERIC, "No card output for the clamp: " + name);
  return found->second();
}

}  // namespace

CZuClamp_50e::CZuClamp_50e(std::string name) : settled_clamp(std::move(name)), m_output(output_of(Name())) {}

bool CZuClamp_50e::output_on() const {
  cmm_long state = 0;
  api_comizoa._cmmDoGetOne(m_output, &state);
  return state == 1;
}

bool CZuClamp_50e::IsOn() {
  m_settling.wait();
  return output_on();
}

void CZuClamp_50e::Switch(bool on) {
  // The raw output is compared, not IsOn, so this test does not wait for the settling time.
  if (on == output_on()) return;
  api_comizoa._cmmDoPutOne(m_output, on ? 1 : 0);
  m_settling.restart(on);
}
