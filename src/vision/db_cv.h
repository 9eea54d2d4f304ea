// The vision database cv8.db, opened at the machine bootstrap and closed at the shutdown.
// The vision database is not built into this program yet: the entry points do nothing.
#pragma once

void db_cv_init();
void db_cv_close();
