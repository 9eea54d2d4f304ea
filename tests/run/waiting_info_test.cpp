// The waiting info on a real sessions8.db: marking the rows of an embed number done, emptying the
// table, and the failures of a database that cannot serve.
#include "machine_env.h"
#include "run/waiting_info.h"
#include "store/db_s.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using row_texts = std::vector<std::string>;

class waiting_info_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    exec("INSERT INTO embed_waiting_info (embed, pid, loc) VALUES (7, 1, 'A1$M1'), (8, 2, 'A1$M2'), "
         "(7, 3, 'B1$M1'), (-1, 4, 'B1$M2');");
  }
  static row_texts table() { return rows("SELECT embed, pid, loc, done FROM embed_waiting_info ORDER BY pid;"); }
};

TEST_F(waiting_info_test, done_marks_every_row_of_the_embed_number_and_no_other) {
  const struct {
    std::int32_t embed;
    row_texts table;
  } cases[] = {
      {7, {"7|1|A1$M1|1", "8|2|A1$M2|<null>", "7|3|B1$M1|1", "-1|4|B1$M2|<null>"}},
      {99, {"7|1|A1$M1|<null>", "8|2|A1$M2|<null>", "7|3|B1$M1|<null>", "-1|4|B1$M2|<null>"}},
      {-1, {"7|1|A1$M1|<null>", "8|2|A1$M2|<null>", "7|3|B1$M1|<null>", "-1|4|B1$M2|1"}},
  };
  for (const auto& c : cases) {
    exec("UPDATE embed_waiting_info SET done = NULL;");
    waiting_info_done(c.embed);
    EXPECT_EQ(table(), c.table) << c.embed;
  }
}

TEST_F(waiting_info_test, clear_empties_the_table_and_leaves_the_parts) {
  exec("INSERT INTO parcel (code, embed, sid) VALUES (0, 7, 1);");
  waiting_info_clear();
  EXPECT_EQ(table(), row_texts{});
  EXPECT_EQ(rows("SELECT count(*) FROM parcel;"), row_texts{"1"});
  waiting_info_clear();
  EXPECT_EQ(table(), row_texts{});
}

TEST_F(waiting_info_test, a_database_that_cannot_serve_fails_as_a_database_error) {
  const struct {
    const char* name;
    const char* break_it;
  } cases[] = {
      {"no table", "DROP TABLE embed_waiting_info;"},
      {"read only", "PRAGMA query_only = ON;"},
  };
  for (const auto& c : cases) {
    exec(c.break_it);
    EXPECT_EQ(raised_by([] { waiting_info_done(7); }).substr(0, 2), "2 ") << c.name;
    EXPECT_EQ(raised_by([] { waiting_info_clear(); }).substr(0, 2), "2 ") << c.name;
  }
  db_s_close();
  EXPECT_EQ(raised_by([] { waiting_info_done(7); }).substr(0, 2), "2 ");
  EXPECT_EQ(raised_by([] { waiting_info_clear(); }).substr(0, 2), "2 ");
}

}  // namespace
