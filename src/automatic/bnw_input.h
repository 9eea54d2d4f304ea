// The input phase of one swing: the sites of the queue fed in their order, each refusal logged by
// its condition; per site the picks repeated while nozzles and sockets are free, each pick list cut
// to the quantity still to do and checked against the room of its site, the head brought to the
// first cell (testing an idle nozzle's vacuum on a long way now and then), the nozzles that can pick
// together paired, and the stroke; then the footprint check and the placing into the sockets.
// BE_NEXT ends the picking quietly; BE_SENSOR and BE_IO_END place what the nozzles hold and pass
// on; BE_VISION puts the carried parts into a reject sink and passes on.
//
// Runs on the job thread only. The run-control word is read at each decision.
#pragma once

#include "automatic/bnw_pick_choice.h"

#include <cstdint>
#include <memory>
#include <string>

class CZuDevice;
class CZuNozzle;
struct zu_point_t;

namespace brave {

// The input phase; nothing when every input is empty.
void from_input_to_device();
void f_in_from_input();
// Whether a part may be picked for the site now (the fourteen rows in their order); logs why not.
// With automatic_use_extra_logic_verification on, BE_GENERIC "LOGIC ERROR." when the nozzles
// already carry as many parts as the run has valid free sockets.
bool can_we_pick_any_ic_to(const std::shared_ptr<CZuDevice>& site);
// The picks for one site, at most one pass more than the nozzles.
void f_in_from_input_with_device(const std::shared_ptr<CZuDevice>& site);
bool can_we_multipick_to(const std::shared_ptr<CZuDevice>& site);
void print_nozzles();
void set_head_direction(const std::string& direction);

// The list cut to the quantity left by the enabled checks, less the parts in sockets and on
// nozzles; a cut raises "LOGIC ERROR.1" under extra verification.
nozzle_slot_list f_trim_picks_to_quantity(nozzle_slot_list picks);
// "S4" machines of several nozzles: BE_GENERIC "LOGIC ERROR.2" for more entries than the free
// sockets of the destination site that no carried part is bound for. A copy of the list.
nozzle_slot_list f_check_picks_fit_device(const nozzle_slot_list& picks);
// Empty list: BE_NEXT "ncs.size() == 0" ("LOGIC ERROR.3" under extra verification). Else the
// vacuum test when due, the nozzles turned and the first one brought over its cell, the pairing,
// and the stroke; the failures let go.
std::int64_t f_action_pick_from_input(const nozzle_slot_list& picks);
// A nozzle to test now: nozzle_vacuum_test on, a real card, 600 s since the last test, and the
// head more than 100 mm away from the target; the nozzles in turn, none when the one due is loaded.
std::shared_ptr<CZuNozzle> f_vacuum_test_nozzle(const zu_point_t& target);
// The entries whose head point lies within the multi-pick tolerances of the first one's.
nozzle_slot_list f_pair_nozzles_with_cells(const nozzle_slot_list& picks);
// The stroke of the pick list (see smoking::f_pick_cells), with the in-cell check of
// automatic_in_cell_id_visual_check; the books written after it. The failures let go.
std::int64_t f_input_real_pick_from_input(const nozzle_slot_list& picks);
// The in-cell check's judgement of the automatic run: BE_GENERIC "in cell visual check error at
// cell(<name>)" unless the part passed with a quality at most in_cell_id_visual_check_threshold.
void judge_in_cell_identity(CZuVision& vision, const CSlot& cell);

}  // namespace brave
