#include "lua_fixture.h"

#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A Lua state initialised with the card functions while the simulated card is bound.
class lua_card_test : public lua_registered_test {
protected:
  void SetUp() override {
    FakeLoad();
    lua_registered_test::SetUp();
  }
  void TearDown() override {
    lua_registered_test::TearDown();
    comizoa_sim::control().reset();
    comizoa_uninit();
  }
};

TEST_F(lua_card_test, every_operation_but_the_interrupt_handler_is_a_function) {
  std::string names;
  for (const char* name : comizoa_entry_names) names += std::string("'") + name + "',";
  EXPECT_THAT(run("local kinds = {}\n"
                  "for _, name in ipairs({" +
                  names +
                  "}) do local kind = type(_G[name]) kinds[kind] = (kinds[kind] or 0) + 1 end\n"
                  "note(kinds['function'] .. ' ' .. kinds['nil'] .. ' ' .. type(cmmIntHandlerSetup))"),
              ElementsAre("308 1 nil"));
}

TEST_F(lua_card_test, calls_reach_the_card_and_out_variables_come_back_after_the_status) {
  EXPECT_THAT(run(R"(
    note(tostring(cmmSxMoveStart(0, 10.0)))
    note(table.concat({cmmStGetPosition(0, 0, nil)}, " "))
    note(table.concat({cmmGnGetServoOn(0, nil)}, " "))
    note(table.concat({cmmSxIsDone(0)}, " "))
    note(tostring(cmmMstAll_AutoGetBuf()))
  )"),
              ElementsAre("0", "0 10.0", "0 0", "0 1", "nil"));
  double position = 0;
  EXPECT_EQ(api_comizoa._cmmStGetPosition(0, 0, &position), 0);
  EXPECT_EQ(position, 10.0);
}

TEST_F(lua_card_test, a_failing_status_is_returned_and_its_text_read_into_a_buffer) {
  comizoa_sim::control().fail_entry(comizoa_entry::cmmSxMoveStart, 7);
  EXPECT_THAT(run(R"(
    local ok, status = pcall(cmmSxMoveStart, 1, 2.0)
    note(tostring(ok) .. " " .. status)
    local _, code = cmmErrGetLastCode(nil)
    note(table.concat({cmmErrGetString(code, nil, 4096)}, "|"))
    note(table.concat({cmmErrGetString(code, 10, 10)}, "|"))
    note(table.concat({cmmErrGetString(code, 4, 4096)}, "|"))
    note(#select(2, cmmUtlReadUserTable(0, 0, 16)))
    note("[" .. select(2, cmmUtlWriteUserTable(0, 0, "a\0b")) .. "]")
  )"),
              ElementsAre("true 7", "0|simulated failure of cmmSxMoveStart", "0|simulated", "0|simu", "16",
                          std::string("[a\0b]", 5)));
}

TEST_F(lua_card_test, texts_reach_the_card_as_given_and_anything_else_as_null) {
  comizoa_sim::control().record_calls(true);
  run(R"(
    cmmGnInitFromFile("machine.cme")
    cmmGnInitFromFile(12)
    cmmGnInitFromFile({})
    cmmGnInitFromFile_MapOnly(nil, 2.5)
  )");
  EXPECT_THAT(comizoa_sim::control().take_calls(),
              ElementsAre("cmmGnInitFromFile(\"machine.cme\")", "cmmGnInitFromFile(\"12\")", "cmmGnInitFromFile(null)",
                          "cmmGnInitFromFile_MapOnly(null, 3)"));
}

TEST_F(lua_card_test, a_wrong_value_in_a_pointer_position_is_refused_before_the_card_is_called) {
  struct refusal_case {
    const char* call;
    const char* message;
  };
  const refusal_case cases[] = {
      {"cmmGnGetServoOn(0, {})", "argument 2: an out-variable of the card takes nil"},
      {"cmmStGetPosition(0, 0, 5)", "argument 3: an out-variable of the card takes nil"},
      {"cmmErrGetString(0, -1, 10)", "argument 2: a buffer of the card"},
      {"cmmErrGetString(0, 4097, 10)", "argument 2: a buffer of the card"},
      {"cmmErrGetString(0, {}, 10)", "argument 2: a buffer of the card"},
      {"cmmAdvEnumMotDevices({})", "argument 1: a pointer of the card takes nil"},
      {"cmmMstAll_ManScan('buffer')", "argument 1: a pointer of the card takes nil"},
      {"cmmErrShowLast(true)", "argument 1: a pointer of the card takes nil"},
      {"cmmAdvGetDeviceHandle(0, 0, 1)", "argument 3: a pointer of the card takes nil"},
  };
  comizoa_sim::control().record_calls(true);
  for (const refusal_case& c : cases) {
    EXPECT_THAT(run(std::string("note(select(2, pcall(function() return ") + c.call + " end)))"),
                ElementsAre(HasSubstr(c.message)))
        << c.call;
  }
  EXPECT_THAT(comizoa_sim::control().take_calls(), IsEmpty());
}

TEST_F(lua_card_test, a_missing_number_or_another_kind_of_value_in_its_place_is_refused_before_the_card_is_called) {
  struct refusal_case {
    const char* call;
    int argument;
  };
  const refusal_case cases[] = {
      {"cmmSxMoveTo()", 1},
      {"cmmSxMoveTo(0)", 2},
      {"cmmSxMoveTo(0, 10.0)", 3},
      {"cmmSxMoveTo(0, {}, 1)", 2},
      {"cmmSxMoveTo(0, 'ten', 1)", 2},
      {"cmmSxMoveTo(0, true, 1)", 2},
      {"cmmSxMoveTo(nil, 10.0, 1)", 1},
      {"cmmDoPutOne(31, print)", 2},
      {"cmmGnInitFromFile_MapOnly('machine.cme')", 2},
  };
  comizoa_sim::control().record_calls(true);
  for (const refusal_case& c : cases) {
    const std::string refusal = "argument " + std::to_string(c.argument) + ": " + luab::no_matching_call;
    EXPECT_THAT(run(std::string("note(select(2, pcall(function() return ") + c.call + " end)))"),
                ElementsAre(EndsWith(refusal)))
        << c.call;
  }
  EXPECT_THAT(comizoa_sim::control().take_calls(), IsEmpty());
  EXPECT_THAT(run("note(tostring(cmmSxMoveTo(0, '12.5', '1')))"), ElementsAre("0"));
  EXPECT_THAT(comizoa_sim::control().take_calls(), ElementsAre("cmmSxMoveTo(0, 12.5, 1)"));
}

TEST_F(lua_card_test, the_functions_keep_the_entries_of_their_registration) {
  comizoa_uninit();
  EXPECT_THAT(run("note(tostring(cmmSxMoveStart(0, 1.0)))"), ElementsAre("0"));
  lua_release();
  lua_init();
  std::string kinds;
  lua_with_state([&kinds](lua_State* L) {
    for (const char* name : {"cmmSxMoveStart", "cmmLmxGetSts"}) {
      lua_getglobal(L, name);
      kinds += std::string(luaL_typename(L, -1)) + " ";
      lua_pop(L, 1);
    }
  });
  EXPECT_EQ(kinds, "nil nil ") << "an empty entry leaves its name nil";
}

}  // namespace
