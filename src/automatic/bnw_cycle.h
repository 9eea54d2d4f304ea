// The output side of the automatic run, as the swing, the input phase and the run-start recovery
// call it: the output phase of each swing (bnw_swing.h), the reject placement of a part the input
// side cannot put into its socket, and the transfer of the finished parts the nozzles carry to
// their sinks. The input side is bnw_input.h and bnw_place_in.h.
//
// In this build the output side moves no part: each returns without touching the machine.
//
// Everything runs on the job thread, inside the run; every failure is a botex that ends the run.
#pragma once

#include <memory>

class CZuNozzle;

namespace brave {

// The output phase of a swing: programmed parts taken out of the sockets to the output or a reject
// sink by their results, each counted.
void from_device_to_output();
// The nozzle's part into a reject sink (a failed footprint check, or a vision failure of the run).
void f_reject_to_sink(const std::shared_ptr<CZuNozzle>& nozzle);
// The parts the nozzles carry into the sinks their result codes select, each counted (the head was
// taking them out when the last run stopped).
void f_place_to_sinks();

}  // namespace brave
