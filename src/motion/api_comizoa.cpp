#include "motion/api_comizoa.h"

void comizoa_init() {}
void comizoa_uninit() {}
