// The period counters; notify_counters_changed tells the counter views that the current job,
// project or session changed (connected by the machine initialisation).
// The counters are not built into this program yet: the entry point does nothing.
#pragma once

void notify_counters_changed();
