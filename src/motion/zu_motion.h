// Motion: opens the card and sets up the axes at the bootstrap, supervises the machine-safe inputs
// on the shared I/O service and keeps the head's travel totals (start-up worker and GUI thread).
// Filled by motion; until then the entry points do nothing.
#pragma once

void motion_init();
void motion_uninit();
void start_machine_safe_update();
void stop_machine_safe_update();
namespace mileage {
void mileage_init();
}  // namespace mileage
