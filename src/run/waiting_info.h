// The waiting info: the rows of table embed_waiting_info of the session database, one per part
// waiting for its programming, keyed by the embed number the part carries. The program never adds
// rows; the automatic run marks a row done when it takes that part out of its socket, and the
// machine reset empties the table.
//
// Threads: waiting_info_done on the job thread, waiting_info_clear on the thread of the reset while
// no job runs; the one connection of the session database serves both (db_s.h).
#pragma once

#include <cstdint>

// Sets done = 1 on every row of the embed number; no such row is no error. BE_SQLITE on failure.
void waiting_info_done(std::int32_t embed);
// Deletes every row. BE_SQLITE on failure.
void waiting_info_clear();
