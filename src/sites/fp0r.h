// The PLC link: the serial link object of tx30 and the clamp PLC server of the tx50 family, started
// by the machine bootstrap and stopped by the shutdown.
// Filled by the PLC link; until then the entry points do nothing.
#pragma once

void fp0r_create_for_tx30();
void fp0r_destroy_for_tx30();
void fp0r_start_srv_for_tx50();
void fp0r_stop_srv_for_tx50();
