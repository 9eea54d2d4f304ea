// The job thread and its run lists: the initialisation builds the run lists and lights the ready
// lamps, the shutdown joins the last job thread.
// Filled by run control; until then the entry points do nothing.
#pragma once

namespace bnw {
void bnw_setup();
void bnw_release();
void alarm_status_ready();
}  // namespace bnw
