/*
 * Runs one pass of the automatic cycle: serves the sites, waits when none can be picked or placed,
 * feeds from the input, unloads unless feeding goes on, then checks limits and probes. swing
 * compares two counters from before and after the steps and waits briefly when neither moved, so
 * an idle run does not spin. Both waits use device_mutex and device_cond, and a pause is looked
 * for between the early steps.
 */
#include "automatic/bnw_swing.h"

#include "automatic/bnw_auto_probe.h"
#include "automatic/bnw_cycle.h"
#include "automatic/bnw_input.h"
#include "automatic/bnw_reject_limits.h"
#include "automatic/bnw_site_service.h"
#include "automatic/brave_shared.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "machine/busy_state.h"
#include "machine/holder.h"
#include "media/zio_manual_tray.h"
#include "run/bnw.h"
#include "sites/zu_device.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace {

// The longest idle wait, and so the longest that a change which notifies nobody goes unnoticed
// there.
constexpr std::chrono::milliseconds k_idle_wait{100};

bool paused() {
  if (bnw::bnw_semaphore.load() != bnw::BNW_PAUSE) return false;
  BOT_LOG(debug) << "BNW_PAUSE == bnw::bnw_semaphore";
  return true;
}

void serve_sites() {
  brave::checkpoint_mark("f_run_if_available+");
  for (const auto& site : io_devices())
    if (site->GetStatus() != RUNNING) brave::f_run_if_available(site);
  brave::checkpoint_mark("f_run_if_available-");
}

void output_unless_feeding() {
  if (brave::f_keep_feeding_p()) return;
  brave::checkpoint_mark("from_device_to_output+");
  brave::from_device_to_output();
  brave::checkpoint_mark("from_device_to_output-");
  // Reached only after an unloading pass; a feeding swing leaves the order of the queue alone.
  bnw::rotate_device_queue();
}

void limits_if_new_results() {
  if (bnw::take_new_results() <= 0) return;
  // A passed limit throws here, and the dynamic ratio check is then left out.
  brave::f_check_reject_limits();
  bnw::dynamic_ng_ratio_check();
}

// How the steps of a swing ended: at a pause check (nothing of the rest runs, the next pass ends
// the run), after a busy wait that waited, or without one.
enum class swing_end { paused, waited, went_on };

swing_end swing_steps() {
  serve_sites();
  if (paused()) return swing_end::paused;
  brave::checkpoint_mark("wait_if_all_devices_busy+");
  const bool waited = brave::wait_if_all_devices_busy();
  brave::checkpoint_mark("wait_if_all_devices_busy-");
  if (paused()) return swing_end::paused;
  brave::checkpoint_mark("from_input_to_device+");
  brave::from_input_to_device();
  brave::checkpoint_mark("from_input_to_device-");
  // The last pause check: once past it, the remaining steps run through even if a pause comes
  // meanwhile.
  if (paused()) return swing_end::paused;
  output_unless_feeding();
  limits_if_new_results();
  brave::f_auto_probe();
  brave::f_check_tray_to_tray();
  return waited ? swing_end::waited : swing_end::went_on;
}

// A status change or a stop request ends the wait at once (bnw_stop notifies the condition too).
void idle_wait() {
  std::unique_lock lock(device_mutex);
  // Tested under the lock just before waiting, because a pause set earlier has already sent its
  // notification and would otherwise cost the full wait. There is no predicate below, so a
  // spurious wake-up just brings the next swing sooner.
  if (bnw::bnw_semaphore.load() == bnw::BNW_PAUSE) return;
  device_cond.wait_for(lock, k_idle_wait);
}

}  // namespace

namespace brave {

void swing() {
  const std::uint64_t loads = holder_loads();
  const std::uint64_t starts = f_sites_started();
  // A swing that was paused or has already waited for the sites does not wait a second time.
  if (swing_steps() != swing_end::went_on) return;
  if (holder_loads() == loads && f_sites_started() == starts) idle_wait();
}

bool wait_if_all_devices_busy() {
  // Held from the test of the sites until the wait begins, so a change made under this mutex
  // cannot slip in between and be missed.
  std::unique_lock lock(device_mutex);
  const device_list sites = io_devices();
  const bool all_busy = std::none_of(sites.begin(), sites.end(), [](const auto& site) {
    return f_device_pickable(site) || f_device_placeable(site);
  });
  if (!all_busy) return false;
  BOT_LOG(debug) << "wait_if_all_devices_busy";
  const BusyState busy;
  {
    const relinquish lend;
    // Any wake-up ends this wait, and it has no time limit. The sites are not tested again here;
    // the caller's next steps look at them anew.
    device_cond.wait(lock);
    // A correction may hold the token for seconds; the sites write their statuses meanwhile.
    lock.unlock();
  }
  return true;
}

void f_check_tray_to_tray() {
  if (!its_standalone_tray() || io_anctray()) return;
  const auto tray = f_main_tray();
  // Three parts left in the sites with two free cells end the run; three with three free cells
  // pass.
  if (f_devices_remnant() > tray->Unoccupied())
    BOT_THROW(BE_GENERIC,
              translate_str("This is a logic error: f_devices_remnant() > zu_tray()->Unoccupied(); Please reset to "
                            "continue ..."));
}

}  // namespace brave
