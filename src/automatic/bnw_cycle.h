// The steps of the automatic run that move parts, as the run loop and the run-start recovery call
// them: the swing of each pass, the exchanges of used-up and full media between the stop
// conditions, and the transfer of finished parts the nozzles carry to their sinks (the transfer
// into the sockets is bnw_place_in.h).
//
// In this build the swing runs the input phase (bnw_input.h) alone, and the other steps below
// return without touching the machine.
//
// Everything runs on the job thread, inside the run; every failure is a botex that ends the run.
#pragma once

namespace brave {

// One tour of the head between the programmer sites, the inputs and the outputs: the sites whose
// loaded sockets are ready start programming, the run waits once while every site is busy, feeds
// the empty sockets from the inputs and, unless it keeps feeding, takes the programmed parts to
// the output or a reject sink by their results; then the reject limits when new results came.
// Returns early at each of its checks of BNW_PAUSE.
void swing();

// The exchange steps of a pass, in the order the loop calls them: inputs used up, the ancillary
// tray, full outputs, full reject sinks and the tray stacker as input. A medium waiting for its
// reset since its exchange is reset first; a medium the operator exchanges ends the run with its
// request, the stacker is exchanged by the machine and the run goes on.
void f_exchange_empty_sources();
void f_exchange_ancillary_tray();
void f_exchange_full_sinks();
void f_exchange_full_ng_sinks();
void f_exchange_autotray();
// The main tray exchanged at the end of a cleanup (option automatic_clean_cut).
void f_clean_cut_exchange();

// The parts the nozzles carry into the sinks their result codes select, each counted (the head was
// taking them out when the last run stopped).
void f_place_to_sinks();

}  // namespace brave
