// The pin check: the link to the 3D pin-inspection station (the gate guard) at gateguard_uri, over a
// raw connection of the URL transfer library in its connect-only mode. One exchange per check: the
// two bytes "3D" sent, one read of at most 1024 bytes answered, and the answer "#OK" (white space
// around it aside) for a part with good pins. The output phase of the automatic run checks every
// passed part with it while gateguard_used is on; the position dialog's "Check" runs one by hand.
//
// The handle is process-wide and used from one thread at a time: the job thread during a run (the
// run's hook pair 8 makes it and drops it), the GUI thread for the dialog, which the main window
// disables while a job runs.
#pragma once

namespace brave {

// The results of a check.
inline constexpr int pin_check_good = 0;
inline constexpr int pin_check_failed = -1;
inline constexpr int pin_check_no_handle = -2;

// Makes the link's handles (the one every check connects through, and the multi handle that
// drives every check's connection), releasing those made before; false, and no handle, when the
// library cannot make them.
bool f_pin_check_init();
// Releases the handles; the link holds none afterwards.
void f_pin_check_uninit();
// One check through the handle, connecting anew to the current gateguard_uri: pin_check_good for
// the answer "#OK", pin_check_failed for any other answer (an empty one, or the first of two
// pieces, included), pin_check_no_handle without a handle. BE_GENERIC "Error: <library's text>"
// when the connection, its socket or the send fails, and "3D pincheck Timed out" when no answer
// has come gateguard_wait_time milliseconds after the send; the connection may take that long too.
// BE_GENERIC "CURLE_RECV_ERROR: ...", "CURLE_UNSUPPORTED_PROTOCOL: ..." or
// "CURLE_OPERATION_TIMEDOUT: ..." for those results of the read. While nothing has come it reads
// again every 100 ms; on the simulated motion card as soon as the socket has something to read, and
// at least every millisecond.
int f_pin_check_3d();

}  // namespace brave
