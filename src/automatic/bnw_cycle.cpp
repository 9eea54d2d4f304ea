#include "automatic/bnw_cycle.h"

// The moving steps of the cycle are not part of this build (see the header): each is the place
// the run calls, and does nothing yet.
namespace brave {

void swing() {}

void f_exchange_empty_sources() {}
void f_exchange_ancillary_tray() {}
void f_exchange_full_sinks() {}
void f_exchange_full_ng_sinks() {}
void f_exchange_autotray() {}
void f_clean_cut_exchange() {}

void f_in_to_devices() {}
void f_place_to_sinks() {}

}  // namespace brave
