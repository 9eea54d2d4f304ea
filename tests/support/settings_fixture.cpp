#include "settings_fixture.h"

#include "model.h"
#include "paths.h"
#include "settings.h"
#include "settings_db.h"
#include "sqlite_file.h"

void settings_file_test::SetUp() { temp_env_test::SetUp(); }

void settings_file_test::TearDown() {
  db_settings_close();
  temp_env_test::TearDown();
}

void settings_file_test::select_model(const std::string& executable) {
  machine_set_executable(executable);
  machine_code_init();
  paths_setup();
}

void settings_file_test::open_settings(const std::string& executable) {
  select_model(executable);
  db_settings_init();
}

boost::filesystem::path settings_file_test::settings_file() const { return path_work() / db_settings_file_name(); }

long long settings_file_test::rows_in(const std::string& table, const std::string& where) {
  settings_db_flush();
  return std::stoll(sqlite_scalar(settings_file(), "SELECT count(*) FROM " + table + " WHERE " + where + ";"));
}
