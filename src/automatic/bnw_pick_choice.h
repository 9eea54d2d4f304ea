// The choice of what the automatic run picks next for a programmer site: the empty socket to
// serve, the nozzle that serves it (the model's socket map with its io models and extra rule, the
// tx50e twin rule, the layout rule) and the input cell the nozzle takes from (its input by nozzle
// id, the ancillary tray making up for an exhausted input of a Tray-to-Tray run). The output side
// asks the same nozzle questions for the sockets it empties.
//
// Runs on the job thread only; takes no lock of its own.
#pragma once

#include "run/bnw_packconv.h"

#include <memory>
#include <vector>

class CSlot;
class CSocket;
class CZuDevice;
class CZuNozzle;

using nozzle_slot_list = std::vector<nozzle_slot_pair>;

namespace brave {

// Zero or one entry (nozzle, input cell, socket) for the site: the socket map first, then any free
// nozzle (under the layout rule when automatic_use_layout_compliant is on), then, while no nozzle
// is loaded, the first free nozzle. A switched-on empty socket that a loaded nozzle's part is
// destined for is not offered again.
nozzle_slot_list f_pick_from_input_1(const std::shared_ptr<CZuDevice>& site);

// The nozzle the model's socket map gives the socket when it is free, switched on and its extra
// rule holds; none when the io model does not enable the map. BE_GENERIC "socket {1} not found."
// for a socket name the enabled map lacks.
std::shared_ptr<CZuNozzle> nozzle_for_socket(const std::shared_ptr<CSocket>& socket);
// The cell the nozzle picks from next, or none when its input is an exhausted tray or counted tape.
// BE_NEXT "All inputs are disabled." without a used input, "Logic error: ancTray->Remnant() ==
// 0." when the ancillary tray is due but empty.
std::shared_ptr<CSlot> f_input_cell_for_nozzle(const std::shared_ptr<CZuNozzle>& nozzle);
// tx50e: with a nozzle loaded, the socket is the twin (S1/S2, S3/S4, H1/H2, H3/H4) of the one the
// partner nozzle's part is destined for, at whatever site.
bool twin_socket_rule_p(const std::shared_ptr<CSocket>& socket, const std::shared_ptr<CZuNozzle>& nozzle);
// Layouts S4 and H4: nozzles 0 and 2 reach sockets 2 and 4 only at sites D1 and D2, nozzles 1
// and 3 sockets 1 and 3 only at A1 and A2.
bool layout_compliant_p(const std::shared_ptr<CSocket>& socket, const std::shared_ptr<CZuNozzle>& nozzle);
// The loaded nozzle whose part is destined for the socket, or none. BE_GENERIC "oops! This is a
// logic error, device == 0" ("slot == 0") for a part whose destination names no site (socket).
std::shared_ptr<CZuNozzle> f_nozzle_bound_for_socket(const std::shared_ptr<CSocket>& socket);
// The first free, switched-on nozzle, or none.
std::shared_ptr<CZuNozzle> f_first_free_nozzle();

}  // namespace brave
