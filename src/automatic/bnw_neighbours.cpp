#include "automatic/bnw_neighbours.h"

// Not part of this build (see the header): the places the input side calls.
namespace brave {

void f_run_if_available(const std::shared_ptr<CZuDevice>&) {}
void f_reject_to_sink(const std::shared_ptr<CZuNozzle>&) {}

}  // namespace brave
