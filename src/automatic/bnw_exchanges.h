// The exchange steps of the automatic run, called by the run loop between its stop conditions:
// inputs used up, the ancillary tray, full outputs, full reject sinks and the tray stacker as
// input, and the main tray's exchange at the end of a cleanup. Each first resets the media of its
// list that wait for their reset since an exchange (run/bnw_exchange.h). A medium the operator
// exchanges ends the run with its request; the stacker is exchanged by the machine and the run
// goes on. Every exchange is journalled before and after the medium's own.
//
// Runs on the job thread; every failure is a botex that ends the run.
#pragma once

#include "run/bnw_packconv.h"

namespace brave {

// The procedure of one medium, shared with the package conversion.
using smoking::f_sink_exchange;
using smoking::f_source_exchange;

// A feeder in while its capacity is counted, a tray of any flow but Tray-to-Tray, once nothing is
// left to pick; in Tray-to-Tray a tray once it has nothing to pick and no free cell (with an
// ancillary tray), or nothing to pick and no part in the sockets (without).
void f_exchange_empty_sources();
// With use_ancillary_tray on, once it has nothing left to pick; the camera stays where it is.
void f_exchange_ancillary_tray();
// A feeder out while its capacity is counted, a tray always, once it has no free cell; BE_GENERIC
// "<NOT HERE>" for an output of another kind.
void f_exchange_full_sinks();
// Once it has no free cell; with automatic_stop_at_ng_full on, an exchange that returned ends the
// run with "Sink(<tag>) is full.".
void f_exchange_full_ng_sinks();
// The normal end of a run at a full reject sink (automatic_stop_at_ng_full): the camera to its zero
// position, BE_NONERROR "Sink(<tag>) is full.".
[[noreturn]] void f_end_at_full_ng_sink(const CZio& sink);
// The stacker as first input, once any input has nothing left to pick, with the operator told.
void f_exchange_autotray();
// The main tray exchanged at the end of a cleanup (option automatic_clean_cut).
void f_clean_cut_exchange();

}  // namespace brave
