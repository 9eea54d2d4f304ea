#include "automatic/bnw_auto_probe.h"

#include "base/debug.h"
#include "machine/zu_registry.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "run/bnw_timer.h"

#include <chrono>

namespace {

// The cylinders are given this long to report themselves up; the homing goes on either way.
constexpr std::chrono::seconds k_cylinders_up{5};

}  // namespace

namespace brave {

void f_auto_probe() {
  if (!auto_probe_due_p()) return;
  BOT_LOG(debug) << "Probe ?";
  if (f_count_active_nozzles() == 0) f_probe_home();
}

void f_probe_home() {
  const auto head = zu_head();
  head->CameraTo(head->GetDockPosition(), 1, axis_ratio_t{});
  BOT_LOG(debug) << "Start probing home ...";
  for (const auto& nozzle : zu_nozzles()) nozzle->Open();
  head->PrepareXYMove(k_cylinders_up);
  BOT_LOG(debug) << "Probing home ...";
  head->ProbeHome();
  BOT_LOG(debug) << "Done probing home.";
  auto_probe_run_time.store(std::chrono::nanoseconds::zero());
}

}  // namespace brave
