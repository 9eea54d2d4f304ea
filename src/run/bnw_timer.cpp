#include "run/bnw_timer.h"

void auto_probe_init() {}
