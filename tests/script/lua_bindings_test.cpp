#include "lua_fixture.h"

#include "machine/zu_registry.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "script/lua_bindings.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

class lua_bindings_test : public lua_state_test {
protected:
  void SetUp() override {
    lua_state_test::SetUp();
    lua_register_api();
  }
  void TearDown() override {
    zu_registry_update([](zu_registry_t& registry) { registry = {}; });
    lua_state_test::TearDown();
  }
  // Runs the chunk with print writing its lines as notes.
  std::vector<std::string> printed(const std::string& chunk) {
    return run("print = function(line) note(line or '') end\n" + chunk);
  }
};

TEST_F(lua_bindings_test, print_r_lists_tables_and_marks_a_repeated_one) {
  const std::vector<std::string> lines = printed(R"(
    loop = {} loop.me = loop
    named = {s = "x"}
    note(tostring(loop)) note(tostring(named))
    print_r(loop) print_r(named) print_r(5)
  )");
  ASSERT_EQ(lines.size(), 14u);
  const std::string& loop = lines[0];
  const std::string& named = lines[1];
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.end()),
              ElementsAre(loop + " {", "  [me] => " + loop + " {", std::string(12, ' ') + "*" + loop,
                          std::string(10, ' ') + "}", "}", "",  //
                          named + " {", "  [s] => \"x\"", "}", "",  //
                          "  5", ""));
}

TEST_F(lua_bindings_test, dump_writes_keys_by_kind_and_overflows_on_a_table_holding_itself) {
  EXPECT_THAT(run(R"(
    note(dump({10, x = "y"}))
    note(dump(3))
    local loop = {} loop.me = loop
    note(select(2, pcall(dump, loop)):match("stack overflow") or "no overflow")
  )"),
              ElementsAre("{ [1] = 10,[\"x\"] = y,} ", "3", "stack overflow"));
}

TEST_F(lua_bindings_test, machine_globals_are_the_registry_at_the_call_and_go_when_cleared) {
  auto head = std::make_shared<CZuHead>();
  const std::weak_ptr<CZuHead> watched = head;
  zu_head_set(head);
  zu_nozzles_set({std::make_shared<CZuNozzle>("Nozzle1", nullptr), std::make_shared<CZuNozzle>("Nozzle2", nullptr)});
  lua_set_machine_globals();
  zu_nozzles_set({});
  EXPECT_THAT(run(R"(
    note(type(head) .. " " .. #nozzles .. " " .. tostring(tubein) .. " " .. tostring(tray) .. " " .. type(devices))
    nozzles[3] = head
    note(type(trashtrays) .. " " .. #trashtrays)
  )"),
              ElementsAre("userdata 2 nil nil table", "table 0"));
  head.reset();
  zu_head_set(nullptr);
  EXPECT_FALSE(watched.expired()) << "the script's global holds the head";
  lua_clear_machine_globals();
  EXPECT_TRUE(watched.expired());
  EXPECT_THAT(run("note(tostring(head) .. ' ' .. tostring(nozzles))"), ElementsAre("nil nil"));
}

}  // namespace
