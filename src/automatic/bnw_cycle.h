// The phases of the automatic run that move parts: the input phase and the output phase of each
// swing (bnw_swing.h), and the two transfers that put the parts on the nozzles where they belong,
// which the input and output phases and the run-start recovery share.
//
// In this build the phases move no part: each returns without touching the machine.
//
// Everything runs on the job thread, inside the run; every failure is a botex that ends the run.
#pragma once

namespace brave {

// The input phase of a swing: parts picked from the inputs, checked and put into empty sockets.
void from_input_to_device();
// The output phase of a swing: programmed parts taken out of the sockets to the output or a reject
// sink by their results, each counted.
void from_device_to_output();

// The parts the nozzles carry into the sockets they are destined for (the head was bringing them
// in when the last run stopped), with the footprint correction of each part.
void f_in_to_devices();
// The parts the nozzles carry into the sinks their result codes select, each counted (the head was
// taking them out when the last run stopped).
void f_place_to_sinks();

}  // namespace brave
