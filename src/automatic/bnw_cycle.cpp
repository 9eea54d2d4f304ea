#include "automatic/bnw_cycle.h"

// The output side is not part of this build (see the header): each is the place the run calls,
// and does nothing yet.
namespace brave {

void from_device_to_output() {}
void f_reject_to_sink(const std::shared_ptr<CZuNozzle>&) {}
void f_place_to_sinks() {}

}  // namespace brave
