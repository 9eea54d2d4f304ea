#include "automatic/bnw_cycle.h"

// The moving phases of the cycle are not part of this build (see the header): each is the place
// the run calls, and does nothing yet.
namespace brave {

void from_input_to_device() {}
void from_device_to_output() {}

void f_in_to_devices() {}
void f_place_to_sinks() {}

}  // namespace brave
