// The one opening sequence of the databases, on the path their own tests do not take: a file
// SQLite cannot open at all (a folder stands in its place) is no damage, so nothing is moved.
#include "base/botex.h"
#include "base/paths.h"
#include "settings_fixture.h"
#include "store/db_s.h"
#include "store/settings_db.h"

#include <boost/filesystem/operations.hpp>

#include <functional>
#include <string>

namespace fs = boost::filesystem;

namespace {

class db_open_test : public settings_file_test {
protected:
  void TearDown() override {
    db_s_close();
    settings_file_test::TearDown();
  }
};

struct database_case {
  const char* name;
  std::function<std::string()> file_name;
  std::function<void()> init;
  std::function<sqlite3*()> connection;
};

TEST_F(db_open_test, a_file_that_cannot_be_opened_is_an_sqlite_failure_that_moves_nothing) {
  select_model("tx50a");
  const database_case cases[] = {
      {"settings", db_settings_file_name, db_settings_init, settings_db},
      {"sessions", [] { return std::string("sessions8.db"); }, db_s_init, db_s_handle},
  };
  for (const auto& c : cases) {
    const fs::path file = path_work() / c.file_name();
    fs::create_directories(file);
    try {
      c.init();
      ADD_FAILURE() << c.name << " opened";
    } catch (const botex& e) {
      EXPECT_EQ(botex_code(e), BE_SQLITE) << c.name;
      EXPECT_EQ(botex_info_of(e)["info"].asString(), "unable to open database file [14]/[14]") << c.name;
    }
    EXPECT_EQ(c.connection(), nullptr) << c.name;
    EXPECT_TRUE(fs::is_directory(file)) << c.name;
    EXPECT_FALSE(fs::exists(path_work() / "backups")) << c.name;
  }
}

}  // namespace
