// The phases of the automatic run that move parts: the input phase (bnw_input.h) and the output
// phase (bnw_output.h) of each swing (bnw_swing.h), and the transfer of finished parts the nozzles
// carry to their sinks, which the output phase and the run-start recovery share (the transfer into
// the sockets is bnw_place_in.h).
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
