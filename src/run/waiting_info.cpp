#include "run/waiting_info.h"

#include "base/sqlite_utils.h"
#include "store/db_s.h"

void waiting_info_done(std::int32_t embed) {
  sqlite_statement update(db_s_handle(), "update embed_waiting_info set done = ? where embed = ?;");
  update.bind(1, 1).bind(2, static_cast<std::int64_t>(embed));
  update.step();
  update.finish();
}

void waiting_info_clear() {
  sqlite_statement clear(db_s_handle(), "delete from embed_waiting_info;");
  clear.step();
  clear.finish();
}
