// The output phase of the automatic run's swing: the finished parts taken out of the sites with the
// free nozzles (bnw_pick_out.h), their results written into the run's codes table, every passed
// part put through the pin check at the gate guard while gateguard_used is on, and every part the
// nozzles hold placed by its result into the output or a reject sink, counted and coloured. Also
// the reject road of the input side and the pin check (a failed part into a reject sink, a full
// one exchanged or reset first), and the placing the run-start recovery finishes.
//
// A part's result code: -1 no result yet, 0 passed, 153 failed its pin check, any other failed; it
// selects the sink (f_sink_for_code) and the count (pass for 0 only).
//
// Runs on the job thread only; every failure is a botex that ends the run.
//
// from_device_to_output and f_place_to_sinks (bnw_cycle.h) are this component's: the phase sets
// "head.direction" to "OUT", picks, logs the nozzles, records the codes, runs the pin checks and
// places between the outputs' BeginPick and EndPick hooks. A BE_SENSOR from any step places what the
// nozzles hold (pin-checked first) and then passes on; any other botex passes on at once, the parts
// staying on their nozzles. While gateguard_used is on, a machine without a gate guard, or with one
// without a slot, is refused (BE_GENERIC) before any move. The placing takes the nozzles in the
// order of their parts' codes, highest first, equal codes in nozzle order.
#pragma once

#include <memory>
#include <utility>
#include <vector>

class CSlot;
class CSocket;
class CZuDevice;
class CZuNozzle;
struct zu_point_t;

namespace brave {

// Five passes over the sites at most, while parts come out and a site is left to pick from.
void f_out_from_devices();
// The sites in queue order, up to the first one of several sockets, each with finished parts
// emptied while a nozzle is free (its readiness asked for and its emptied sockets checked by
// vision, as the options say).
void f_out_from_devices_once();
// The used, empty sockets of the site in slot-name order.
std::vector<std::shared_ptr<CSocket>> f_sockets_for_empty_check(const std::shared_ptr<CZuDevice>& site);

// The gate guard's pin-check slot, its first in slot-name order. BE_GENERIC without a gate guard or
// without a slot.
std::shared_ptr<CSlot> f_gate_slot();
// Every nozzle's passed part in nozzle order at the gate, when gateguard_used is on; a failed one
// into its reject sink before the next is tested.
void f_pin_check_passed_parts();
// The nozzle over the gate slot at its part's place angle, settled, checked: a failed part gets
// code 153 and goes to its reject sink.
void f_pin_check_at_gate(const std::shared_ptr<CZuNozzle>& nozzle);

// The nozzle's part into a reject sink. A full reject sink first: with automatic_stop_at_ng_full
// the run ends normally with "Sink(<tag>) is full."; otherwise the sink is exchanged (an attended
// tray ends the run with its replacement request, the part staying on its nozzle) and then reset.
void f_reject_to_sink(const std::shared_ptr<CZuNozzle>& nozzle);

// The nozzle's part into the current place cell of its sink, by the pick correction turned into
// the sink's place quadrant. Refused before any move: a sink without a place cell, a cell that
// still holds a record, an offset over 3.0 mm (the correction then zeroed). "Missing IC?" marks the
// record and empties the nozzle; "Sticking IC?" leaves the part on it.
void f_place_to_slot(const std::shared_ptr<CZuNozzle>& nozzle);
// Every loaded nozzle turned towards the place angle of its part's sink; the turns run while the
// head moves.
void f_rotate_to_place_angles();

// The place angle's integer part in 0..359, and its quadrant (0, 90, 180, 270 or 360).
int reduced_place_angle(double angle);
int place_quadrant(int reduced);
// The pick correction (x, y) turned by minus the quadrant.
std::pair<double, double> output_offset(const zu_point_t& correction, int quadrant);

}  // namespace brave
