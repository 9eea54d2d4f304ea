#include "sites/fp0r.h"

void fp0r_create_for_tx30() {}
void fp0r_destroy_for_tx30() {}
void fp0r_start_srv_for_tx50() {}
void fp0r_stop_srv_for_tx50() {}
