/*
 * Gives the teaching commands their clamp switching, head moves and z offset parsing. The helpers
 * report trouble in different ways: parse_z_offsets throws, switch_clamp_and_wait shows a box and
 * returns false, owner_or_log logs and returns null, and nozzle_over hands back the head's own
 * result code. Callers have to test each accordingly.
 */
#include "ui/positioning/spot_operations.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/utils.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "options/options.h"
#include "vision/cv_utils.h"
#include "vision/zu_vision.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr auto clamp_poll = std::chrono::milliseconds(100);
constexpr auto clamp_limit = std::chrono::seconds(2);
constexpr auto clamp_settle = std::chrono::milliseconds(500);
constexpr auto prepare_timeout = std::chrono::seconds(5);
constexpr axis_ratio_t go_ratio{1.0, 0.5, 0.2};

}  // namespace

std::array<double, 4> parse_z_offsets(const std::string& text) {
  const std::vector<std::string> fields = blank_fields(text);
  if (fields.size() != 4) BOT_THROW(BE_GENERIC, "abnormal position conf");
  std::array<double, 4> offsets{};
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    try {
      offsets[i] = strict_double(fields[i]);
    } catch (const boost::bad_lexical_cast&) {
      // Turned into the error a wrong field count gives, so callers meet one kind of failure for a
      // malformed option.
      BOT_THROW(BE_GENERIC, "abnormal position conf");
    }
    // A conversion can succeed and still yield NaN or infinity, which would spoil every height
    // computed from it.
    if (!std::isfinite(offsets[i])) BOT_THROW(BE_GENERIC, "abnormal position conf");
  }
  return offsets;
}

bool switch_clamp_and_wait(CZuClamp& clamp, bool on, prompter& boxes) {
  clamp.Switch(on);
  // The steady clock keeps the limit at 2 s even if the system time is changed meanwhile. The loop
  // reads the clamp first, so one that already reports the state costs no sleep.
  const auto deadline = std::chrono::steady_clock::now() + clamp_limit;
  // A real pause also with the simulated card: the clamp's answer comes from the PLC or its
  // switching time, which the card does not shorten.
  while (clamp.IsOn() != on) {
    if (std::chrono::steady_clock::now() >= deadline) {
      boxes.box(message_kind::error, "", translate_str("plc is not responding."));
      return false;
    }
    std::this_thread::sleep_for(clamp_poll);
  }
  return true;
}

std::shared_ptr<CZio> owner_or_log(const CSlot& spot) {
  std::shared_ptr<CZio> owner = spot.GetZio().lock();
  if (!owner) BOT_LOG(fatal) << "check pIo failed. ";
  return owner;
}

// Null is an ordinary answer here, not a failure: callers test for it and skip the clamp steps.
std::shared_ptr<CZuClamp> clamp_of(const CZio& owner) {
  const zu_clamp_map clamps = zu_clamps();
  const auto found = clamps.find(owner.ZioTag());
  return found == clamps.end() ? nullptr : found->second;
}

// Takes null, so the result of clamp_of can be passed on unchecked; a clamp already on costs no
// pause.
void open_clamp_unwaited(CZuClamp* clamp) {
  if (!clamp || clamp->IsOn()) return;
  clamp->Switch(true);
  sleep_unless_fake(clamp_settle);
}

nozzle_index_list default_nozzle_list() { return {option_default_nozzle_value()}; }

long nozzle_over(CZuHead& head, const std::shared_ptr<zu_point_t>& point, const axis_ratio_t& ratio) {
  return nozzle_over(head, point, option_default_nozzle_value(), ratio);
}

long nozzle_over(CZuHead& head, const std::shared_ptr<zu_point_t>& point, int nozzle, const axis_ratio_t& ratio) {
  return head.NozzleTo(point, nozzle, {}, 0, ratio, 1);
}

// The camera wins when both can reach the spot. A spot neither can reach gets the scenario and the
// raised nozzles but no move.
void go_over_spot(CZuHead& head, const std::shared_ptr<CSlot>& spot) {
  if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->UseScenario(cv_scenario_for_slot(spot));
  head.PrepareXYMove(prepare_timeout);
  if (spot->camera_reachable_get()) {
    head.CameraTo(spot, 1, go_ratio);
  } else if (spot->nozzle_reachable_get()) {
    nozzle_over(head, spot, go_ratio);
  }
}
