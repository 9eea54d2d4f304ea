// One swing of the automatic run: one tour of the head between the programmer sites, the inputs
// and the outputs, called by the run loop once per pass after its stop conditions. The sites whose
// loaded sockets are ready start programming, the run waits once while every site is busy, the
// input phase feeds the empty sockets and, unless the swing keeps feeding, the output phase takes
// the programmed parts out; then the reject limits when new results came, the re-homing when it is
// due and the Tray-to-Tray consistency. A swing that moved no part, started no site and did not
// wait for a site waits up to 100 ms for a site's status change or a stop request, so that a
// run with nothing to do does not spin.
//
// Runs on the job thread. While it waits for a busy site it lends the head (machine/busy_state.h)
// to a site's correction; the sites' status lock is given up before the run token is taken back,
// so that a correction holding the token for seconds holds up no site's status write.
#pragma once

namespace brave {

// Returns early at each of its checks of BNW_PAUSE; every failure is a botex that ends the run.
void swing();
// One wait on the sites' status condition while no site of the run is pickable or placeable, the
// head lent meanwhile; true when it waited.
bool wait_if_all_devices_busy();
// In Tray-to-Tray without an ancillary tray: BE_GENERIC when the machine has no main tray or the
// sites hold more parts than the tray has free cells.
void f_check_tray_to_tray();

}  // namespace brave
