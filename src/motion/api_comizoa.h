// The motion-card library binding: loads the card's library, or installs the simulated card, at the
// machine bootstrap and releases it at the shutdown (start-up worker and GUI thread).
// Filled by the motion-card binding; until then the entry points do nothing.
#pragma once

void comizoa_init();
void comizoa_uninit();
