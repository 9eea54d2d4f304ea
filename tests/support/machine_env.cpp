#include "machine_env.h"

#include "base/sqlite_utils.h"
#include "store/db_s.h"
#include "store/settings.h"

void machine_env_test::SetUp() {
  settings_file_test::SetUp();
  open_settings("tx50a");
  // The settings caches live as long as the process; a rollback of nothing empties them.
  settings_rollback(0);
  db_s_init();
}

void machine_env_test::TearDown() {
  db_s_close();
  settings_file_test::TearDown();
}

void machine_env_test::exec(const std::string& sql) { ASSERT_TRUE(sqlite_exec(db_s_handle(), sql)) << sql; }

std::vector<std::string> machine_env_test::rows(const std::string& sql) {
  std::vector<std::string> result;
  sqlite_statement query(db_s_handle(), sql);
  const int columns = sqlite3_column_count(query.handle());
  while (query.step()) {
    std::string row;
    for (int column = 0; column < columns; ++column) {
      if (column) row += "|";
      row += query.column_is_null(column) ? "<null>" : query.column_text(column);
    }
    result.push_back(row);
  }
  return result;
}
