/*
 * Puts each nozzle that holds no payload through one suck, down, puff, up and shut cycle at the
 * fixed camera, one nozzle at a time. The vision scenario is set and the light left to settle
 * before the first cycle, and the vision is muted after the last.
 */
#include "run/bnw_validator.h"

#include "base/debug.h"
#include "machine/holder.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "store/config.h"
#include "vision/cv_utils.h"
#include "vision/zu_vision.h"

#include <chrono>
#include <memory>

namespace {

void wait_ms(std::int32_t milliseconds) { sleep_unless_fake(std::chrono::milliseconds(milliseconds)); }

// The head is itself the taught place over the fixed camera: the nozzle goes there as the
// nozzle-teaching dialog's "Nozzle To Fixed." sends it.
void exercise(CZuHead& head, const std::shared_ptr<zu_point_t>& over_fixed_camera, CZuNozzle& nozzle) {
  const int id = nozzle.GetNozzleId();
  head.NozzleTo(over_fixed_camera, id, zu_point_t{}, 0, axis_ratio_t{}, 1);
  nozzle.Suck();
  nozzle.Down(true, true);
  wait_ms(conf_automatic_warm_cylinder_wait_time());
  // Nothing was there to pick up, so a suction reading is only logged and the cycle goes on; id 0
  // is logged as nozzle 1.
  if (nozzle.IsSucked() && !comizoa_is_fake())
    BOT_LOG(warning) << "Abnormal air pressure sensor status at nozzle " << id + 1;
  nozzle.Puff();
  nozzle.Up(true, false);
  wait_ms(conf_automatic_warm_cylinder_wait_time());
  nozzle.Shut();
}

}  // namespace

void bnw_validator_run() {
  scope_tracer tracer("bnw_validator_run");
  const std::shared_ptr<CZuVision> vision = vision_or_raise();
  const std::shared_ptr<CZuHead> head = head_or_raise();
  vision->UseScenario(CZuVision::footprint);
  wait_ms(conf_fixed_camera_light_stable_time());
  for (const std::shared_ptr<CZuNozzle>& nozzle : zu_nozzles()) {
    // The cycle puffs and shuts the nozzle, which would drop a part it still carries.
    if (payload_inside_p(*nozzle)) continue;
    exercise(*head, head, *nozzle);
  }
  vision->Mute();
}
