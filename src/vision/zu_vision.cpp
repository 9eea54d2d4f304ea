#include "vision/zu_vision.h"

void bnw_visiton_init() {}
void bnw_visiton_reload() {}
void visiton_clear() {}
