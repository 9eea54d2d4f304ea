#include "records/bnw_counter.h"

void notify_counters_changed() {}
