// The period counters; notify_counters_changed tells the counter views that the current job,
// project or session changed (connected by the machine initialisation).
// Filled by the period counters; until then the entry point does nothing.
#pragma once

void notify_counters_changed();
