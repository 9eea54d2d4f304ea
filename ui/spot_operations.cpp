/*
 * Parses the nozzle offsets strictly, giving four numbers or an exception, and polls a clamp
 * against a steady-clock deadline, blocking the calling thread meanwhile. The two functions share
 * no state.
 */
#include "ui/spot_operations.h"

#include "base/botex.h"
#include "base/locale.h"
#include "base/utils.h"
#include "motion/zu_head.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr auto clamp_poll = std::chrono::milliseconds(100);
constexpr auto clamp_limit = std::chrono::seconds(2);

}  // namespace

std::array<double, 4> parse_z_offsets(const std::string& text) {
  const std::vector<std::string> fields = blank_fields(text);
  if (fields.size() != 4) BOT_THROW(BE_GENERIC, "abnormal position conf");
  std::array<double, 4> offsets{};
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    try {
      offsets[i] = strict_double(fields[i]);
    } catch (const boost::bad_lexical_cast&) {
      // Turns the conversion error into the same BE_GENERIC as a wrong field count, so callers
      // have one error to handle.
      BOT_THROW(BE_GENERIC, "abnormal position conf");
    }
    if (!std::isfinite(offsets[i])) BOT_THROW(BE_GENERIC, "abnormal position conf");
  }
  return offsets;
}

bool switch_clamp_and_wait(CZuClamp& clamp, bool on, prompter& boxes) {
  clamp.Switch(on);
  const auto deadline = std::chrono::steady_clock::now() + clamp_limit;
  // A real pause also with the simulated card: the clamp's answer comes from the PLC or its
  // switching time, which the card does not shorten.
  while (clamp.IsOn() != on) {
    // The state is tested before the deadline, so a clamp already there returns without a pause; 2
    // s at 0.1 s a look allows about 20 looks.
    if (std::chrono::steady_clock::now() >= deadline) {
      boxes.box(message_kind::error, "", translate_str("plc is not responding."));
      return false;
    }
    std::this_thread::sleep_for(clamp_poll);
  }
  return true;
}
