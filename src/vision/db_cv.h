// The vision database cv8.db, opened at the machine bootstrap and closed at the shutdown.
// Filled by the vision database; until then the entry points do nothing.
#pragma once

void db_cv_init();
void db_cv_close();
