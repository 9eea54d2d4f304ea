// Height calibration: the working heights of the slots the head picks from and places into,
// measured with a part on the first nozzle. The ever run ("ever") probes the parts lying in the
// tape inputs, then takes one part from a tape input and sets it into one calibrated socket and
// into every cell of the tape output, probing each time; every measured height becomes the slot's
// z (x and y stay) and a socket's or tape-output cell's height goes to the slots of its kind at
// once. The part always goes back to the cell it came from. The slots' old and new positions go
// into the result object ever_info, of the calibration's form (run/bnw_cali.h). The smith run
// ("smith") is the calibration and then the ever run, in one job.
//
// Threads: the starters on their caller's thread (API, Lua); the bodies on the job thread, which
// raises the signals; f_ever_info on any thread.
#pragma once

#include <boost/signals2/signal.hpp>
#include <json/value.h>

namespace ever {

// Raised by the ever body as it begins and as it ends (also by an exception).
extern boost::signals2::signal<void()> sig_ever_start;
extern boost::signals2::signal<void()> sig_ever_stop;

// How far below a slot's taught z a probe may go before it gives up, in millimetres.
inline constexpr double probe_margin = 2.0;

// Job "ever" with the word BNW_RUN; false, the word untouched, while the machine is busy.
bool f_ever_start();
// A copy of the result object, null before the first run.
Json::Value f_ever_info();
// The ever body: BE_GENERIC when the machine has no nozzle; returns when every slot is done,
// else throws what ended it once the part is back.
void _ever_loop_();

}  // namespace ever

namespace smith {

// Job "smith" with the word BNW_RUN; false, the word untouched, while the machine is busy.
bool f_smith_start();
// {"xy": a copy of the calibration's result, "z": a copy of the ever run's}.
Json::Value f_smith_info();
// The calibration body, then the ever body; a failed calibration measures no height.
void _smith_loop_();

}  // namespace smith
