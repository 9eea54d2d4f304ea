#include "motion/zu_motion.h"

void motion_init() {}
void motion_uninit() {}
void start_machine_safe_update() {}
void stop_machine_safe_update() {}
namespace mileage {
void mileage_init() {}
}  // namespace mileage
