#include "vision/db_cv.h"

void db_cv_init() {}
void db_cv_close() {}
