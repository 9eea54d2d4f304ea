// The output pick of the automatic run: which free nozzles take which finished parts out of a
// programmer site, in which groups, and the pick itself. The model's multi-pick patterns come first
// (four-socket layout "S4", eight-socket layout "M8"), then single picks of the first nozzle-socket
// pair while a nozzle is free and a part is finished. Every group passes the sink filter (room in
// each part's sink, counting the parts already bound for it) and the multi-pick tolerance around
// its first pair; the head then moves once, with the first pair's nozzle over its socket, and all
// nozzles of the group pick together. A part taken by another nozzle than the first keeps its pick
// correction in its record for the placing; a part taken out marks its waiting row done, and the
// books are written after every pick.
//
// Runs on the job thread only; every failure is a botex that passes on to the output phase.
#pragma once

#include "automatic/bnw_pick_choice.h"

#include <map>
#include <memory>

class CSocket;
class CZio;
class CZuDevice;
class CZuNozzle;

namespace brave {

// The model's planner, then at most as many single-pick attempts as the head has nozzles, each
// while a nozzle is free and the site has a finished part.
void f_out_from_device(const std::shared_ptr<CZuDevice>& site);
// The patterns of the layouts, gated by machine_io_model and automatic_multipick (at least 2; the
// four-nozzle patterns at exactly 4).
void f_out_multipick_s4(const std::shared_ptr<CZuDevice>& site);
void f_out_multipick_m8(const std::shared_ptr<CZuDevice>& site);

// f_out_multipick_filter of f_out_sink_filter.
nozzle_slot_list f_out_filter_pairs(const nozzle_slot_list& pairs);
// The pairs that f_out_pair_fits_p accepts, in their order, with one tally for the call.
nozzle_slot_list f_out_sink_filter(const nozzle_slot_list& pairs);
// The pair counts into the tally of its part's sink (also when refused); true when its socket holds
// a finished part, its nozzle is free and switched on, and the sink (a tray, or a medium counting
// its capacity) has room for the parts on the nozzles bound for it and the tally.
bool f_out_pair_fits_p(std::map<const CZio*, int>& tally, const nozzle_slot_pair& pair);
// The pairs whose head positions lie strictly within multipick_tolerance_x and _y of the first's;
// lists of one pair or none unchanged.
nozzle_slot_list f_out_multipick_filter(const nozzle_slot_list& pairs);
// The approach and the pick of a non-empty list; nothing for an empty one.
void f_out_pick_pairs(const nozzle_slot_list& pairs);
// Every nozzle to angle 0, the first pair's nozzle over its socket, the turns waited for.
void f_out_nozzle_to_socket(const nozzle_slot_list& pairs);

// Zero or one pair for the site: its sockets with finished parts in slot-name order, the model's
// nozzle for a socket first, then (unless tx50e's head is all in use: "next is better?") any free
// nozzle under the layout rule, then, while no nozzle carries a part, the first free nozzle.
nozzle_slot_list f_first_pick_pair(const std::shared_ptr<CZuDevice>& site);
// The first free, switched-on nozzle, under the layout rule when automatic_use_layout_compliant is
// on; none.
std::shared_ptr<CZuNozzle> f_free_nozzle_for_socket(const std::shared_ptr<CSocket>& socket);
// The pick of the list: the site's worker joined (BE_DEVICE "Timedout while doing cleaning;"), the
// nozzles down together at the first pair's socket height. A single pair that holds no vacuum marks
// its socket bad with auto_skip_failed_socket, else ends with BE_SENSOR {"nozzle", "slot", "io"};
// in a group the failed nozzles are passed over. Each part moves from its socket to its nozzle.
void f_pick_from_sockets(const nozzle_slot_list& pairs);

}  // namespace brave
