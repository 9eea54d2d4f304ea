// The placing of the parts on the nozzles into the programmer sockets they were picked for: each
// nozzle over its socket, the footprint correction applied (or the part sent to a reject sink when
// it failed), the site's preparation and its empty-socket checks waited for, the part placed and
// its record handed from the nozzle to the socket; then the site is served at once. The input
// phase runs it after its picks, the run-start recovery for the parts an earlier run left on the
// nozzles under "IN".
//
// Runs on the job thread only; waits for the site's worker through Timed_Join. Every failure is a
// botex that ends the placing of this and the remaining nozzles.
#pragma once

#include <memory>

class CSocket;
class CZuDevice;
class CZuNozzle;

namespace brave {

// Every loaded nozzle in order. BE_GENERIC "oops! This is a logic error, placing a burnt ic into
// socket." at a part with a result; the parts of earlier nozzles stay placed.
void f_in_to_devices();
// The nozzle's part into its destination socket, then the site served between the two code-9
// signals of its sockets.
void f_place_to_socket(const std::shared_ptr<CZuNozzle>& nozzle);
// The placing proper. A socket that still holds a record refuses before any move (BE_GENERIC
// "Found payload inside:<socket>:<id>"), the part staying on its nozzle; so do a site whose worker
// does not end in time (BE_DEVICE "Timedout while doing empty socket check"), whose last ready pass
// failed or whose sockets were not seen empty (BE_DEVICE "We failed to do empty socket check: ...").
// A part the vacuum no longer holds leaves the nozzle with its record marked "Missing IC?<nozzle>"
// (BE_GENERIC); a part still on the nozzle after the place is BE_GENERIC "Sticking IC?<nozzle>".
void f_place_to_device_socket(const std::shared_ptr<CZuDevice>& site, const std::shared_ptr<CZuNozzle>& nozzle,
                              const std::shared_ptr<CSocket>& socket);

}  // namespace brave
