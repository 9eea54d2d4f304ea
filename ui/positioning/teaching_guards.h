// The checks every teaching command makes before it moves the machine: no job on the job thread
// ("Machine is busy.") and the machine's body check, each refusing with an error box; and the
// release of the active teaching page and the making of a new one. GUI thread only.
#pragma once

#include "ui/window/prompter.h"

class CActiveObj;

// True while no job runs; else the error box "Machine is busy.".
bool machine_idle(prompter& boxes);
// True when the body check passes; else its message in an error box.
bool body_checked(prompter& boxes);
// The aggregate's active teaching page deactivated and forgotten; nothing without an aggregate.
void release_active_page();
// The page becomes the aggregate's active teaching page; nothing without an aggregate.
void make_active_page(CActiveObj& page);
