#include "automatic/bnw_cycle.h"

#include "automatic/bnw_input.h"

// The moving steps of the cycle beside the input side are not part of this build (see the header):
// each is the place the run calls, and does nothing yet.
namespace brave {

void swing() { from_input_to_device(); }

void f_exchange_empty_sources() {}
void f_exchange_ancillary_tray() {}
void f_exchange_full_sinks() {}
void f_exchange_full_ng_sinks() {}
void f_exchange_autotray() {}
void f_clean_cut_exchange() {}

void f_place_to_sinks() {}

}  // namespace brave
