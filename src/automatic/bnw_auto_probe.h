// The automatic re-homing of the run: once the run time counted since the last homing has passed
// automatic_probe_effective_time (auto_probe_due_p, run/bnw_timer.h), the end of the next swing
// whose nozzles carry nothing homes the head again and the count starts anew. A swing that ends
// with parts on the nozzles leaves the count as it is, so the next one asks again.
//
// Runs on the job thread at the end of a swing, while the run holds the run token; the moves'
// failures end the run and leave the count standing.
#pragma once

namespace brave {

// "Probe ?" and the re-homing when it is due and the nozzles are empty.
void f_auto_probe();
// The camera over the dock position, the nozzles to 0 degrees and up, the head's homing; then the
// count back to 0.
void f_probe_home();

}  // namespace brave
