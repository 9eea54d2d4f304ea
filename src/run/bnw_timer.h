// The run timer and the warm-up check; auto_probe_init sets the warm-up state at the bootstrap.
// Filled by the run timer; until then the entry point does nothing.
#pragma once

void auto_probe_init();
