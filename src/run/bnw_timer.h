// The run timer and the warm-up check; auto_probe_init sets the warm-up state at the bootstrap.
// The run timer is not built into this program yet: the entry point does nothing.
#pragma once

void auto_probe_init();
