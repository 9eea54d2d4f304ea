/*
 * Binds C++ functions and types into a Lua state and checks, from Lua chunks, how values, errors
 * and object lifetimes cross the boundary. SetUp registers the bindings for each test; a chunk
 * then calls them and reports through note(), and the test compares the texts run() returns in
 * order. Most refusals are caught inside the chunk by pcall, while failure_of() takes the text of
 * an error that leaves it.
 */
#include "lua_fixture.h"

#include "base/botex.h"

#include <gmock/gmock.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

struct amount {
  std::int64_t qty = 0;
  int ctrl = 0;
};

// The member order matters: the one-argument constructor below fills it as record{0, name, {}, 0}.
struct record {
  std::int64_t rowid = 0;
  std::string name;
  amount qty;
  double ratio = 0;
  std::string greet(const std::string& who) const { return name + " greets " + who; }
};

struct hidden {
  int secret = 41;
};

class lua_bind_test : public lua_state_test {
protected:
  void SetUp() override {
    lua_state_test::SetUp();
    lua_with_state([this](lua_State* L) {
      luab::set_function(L, "as_int", [](int v) { return std::to_string(v); });
      luab::set_function(L, "as_int64", [](std::int64_t v) { return std::to_string(v); });
      luab::set_function(L, "as_number", [](double v) { return v; });
      luab::set_function(L, "as_text", [](const std::string& v) { return "[" + v + "]"; });
      luab::set_function(L, "as_bool", [](bool v) { return v; });
      // An optional string takes strings alone: as_present(1) is false although as_text(12) gives
      // [12], and '' still counts as present.
      luab::set_function(L, "as_present", [](std::optional<std::string> v) { return v.has_value(); });
      // Each kind throws a different C++ type, an unlisted word an int. The botex and the int lose
      // their content on the way and arrive as the same catch-all message.
      luab::set_function(L, "fail_with", [](const std::string& kind) {
        if (kind == "std") throw std::runtime_error("std text");
        if (kind == "text") throw "thrown text";
        if (kind == "string") throw std::string("thrown string");
        if (kind == "botex") BOT_THROW(BE_GENERIC, "a botex");
        throw 7;
      });
      luab::usertype<amount>(L, "amount").field("qty", &amount::qty).field("ctrl", &amount::ctrl);
      luab::usertype<record>(L, "record")
          .constructor([] { return record{}; })
          .constructor([](const std::string& name) { return std::make_shared<record>(record{0, name, {}, 0}); })
          .field("rowid", &record::rowid)
          .field("name", &record::name)
          .field("qty", &record::qty)
          .field("ratio", &record::ratio)
          .method("greet", &record::greet);
      luab::set_function(L, "record_name", [](const record& r) { return r.name; });
      luab::set_function(L, "new_hidden", [this] { return kept; });
      luab::set_function(L, "is_kept", [this](std::shared_ptr<hidden> h) { return h == kept; });
      luab::set_function(L, "maybe_hidden", [this](bool give) { return give ? kept : nullptr; });
      luab::set_function(L, "maybe_number", [](bool give) { return give ? std::optional<int>(3) : std::nullopt; });
      luab::set_function(L, "names", [] { return std::vector<std::string>{"a", "b"}; });
    });
  }
  void TearDown() override {
    // The fixture's share goes before the base class tears down, so it is no longer an owner by
    // then.
    kept.reset();
    lua_state_test::TearDown();
  }

  std::shared_ptr<hidden> kept = std::make_shared<hidden>();
};

TEST_F(lua_bind_test, arguments_convert_by_the_boundary_rules) {
  struct conversion {
    const char* expression;
    const char* result;
  };
  // Halves round away from zero (2.5 to 3, -2.5 to -3), NaN gives 0, and a value out of range
  // stops at the nearest end: 2^63 is one above the largest int64 and becomes 9223372036854775807.
  // What does not convert falls back to 0 or empty text instead of raising. Results are compared
  // as tostring prints them, so the float as_number(3) reads 3.0.
  const conversion cases[] = {
      {"as_int(2.5)", "3"},
      {"as_int(-2.5)", "-3"},
      {"as_int('7')", "7"},
      {"as_int('7.5')", "8"},
      {"as_int(nil)", "0"},
      {"as_int()", "0"},
      {"as_int({})", "0"},
      {"as_int('x')", "0"},
      {"as_int(0/0)", "0"},
      {"as_int(1/0)", "2147483647"},
      {"as_int(-1/0)", "-2147483648"},
      {"as_int(1e20)", "2147483647"},
      {"as_int(math.mininteger)", "-2147483648"},
      {"as_int64(2^63)", "9223372036854775807"},
      {"as_int64(-2^63)", "-9223372036854775808"},
      {"as_int64(math.maxinteger)", "9223372036854775807"},
      {"as_number('1.5')", "1.5"},
      {"as_number(3)", "3.0"},
      {"as_number({})", "0.0"},
      {"as_text(12)", "[12]"},
      {"as_text(2.5)", "[2.5]"},
      {"as_text('x')", "[x]"},
      {"as_text(nil)", "[]"},
      {"as_text(true)", "[]"},
      {"as_bool(nil)", "false"},
      {"as_bool(false)", "false"},
      {"as_bool(0)", "true"},
      {"as_bool('')", "true"},
      {"as_present('')", "true"},
      {"as_present(1)", "false"},
      {"as_present(nil)", "false"},
      {"maybe_number(true)", "3"},
      {"maybe_number(false)", "nil"},
      {"math.type(maybe_number(true))", "integer"},
      {"table.concat(names(), ',')", "a,b"},
  };
  std::string chunk;
  // The cases share one chunk with one note each, so notes[i] belongs to cases[i]; the size check
  // below keeps that index in range.
  for (const auto& c : cases) chunk += std::string("note(tostring(") + c.expression + "))\n";
  const std::vector<std::string> notes = run(chunk);
  ASSERT_EQ(notes.size(), std::size(cases));
  for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i], cases[i].result) << cases[i].expression;
}

TEST_F(lua_bind_test, exceptions_become_lua_errors_with_their_text) {
  EXPECT_THAT(run(R"(
    for _, kind in ipairs({'std', 'text', 'string', 'botex', 'other'}) do
      local ok, message = pcall(fail_with, kind)
      note(tostring(ok) .. ' ' .. message)
    end
  )"),
              ElementsAre("false std text", "false thrown text", "false thrown string", "false caught (...) exception",
                          "false caught (...) exception"));
  EXPECT_EQ(failure_of([&] { run("fail_with('std')"); }), "lua: error: std text");
}

// Here select(2, pcall(...)) picks out the error text. Unlike a number or string, an object
// argument has no default: a number, nothing at all and an object of another type are refused
// alike.
TEST_F(lua_bind_test, usertypes_construct_by_argument_count_or_refuse) {
  EXPECT_THAT(run(R"(
    note(select(2, pcall(amount.new)))
    note(select(2, pcall(record.new, 'a', 'b')))
    note(record.new().name .. '|' .. record.new('named').name)
    note(select(2, pcall(record_name, 5)))
    note(select(2, pcall(record_name)))
    note(select(2, pcall(record_name, new_hidden())))
    note(record_name(record.new('given')))
  )"),
              ElementsAre(luab::non_constructible, luab::no_matching_call, "|named", luab::no_matching_call,
                          luab::no_matching_call, luab::no_matching_call, "given"));
}

TEST_F(lua_bind_test, fields_convert_on_assignment_and_objects_are_references) {
  EXPECT_THAT(run(R"(
    local r = record.new('r')
    r.rowid = 2.5
    r.name = 12
    r.ratio = '0.25'
    note(math.type(r.rowid) .. ' ' .. r.rowid .. ' ' .. r.name .. ' ' .. r.ratio)
    local q = r.qty
    q.qty = 5
    note(tostring(r.qty.qty))
    local copy = record.new()
    copy.qty = r.qty
    copy.qty.qty = 6
    note(r.qty.qty .. ' ' .. copy.qty.qty)
    note(record.rowid(r) .. ' ' .. select('#', record.rowid(r, 9)) .. ' ' .. r.rowid)
    note(select(2, pcall(record.rowid, r, 1, 2)))
    note(select(2, pcall(record.rowid)))
    note(r:greet('you'))
    note(tostring(pcall(function() r.unknown = 1 end)))
  )"),
              ElementsAre("integer 3 12 0.25", "5", "5 6", "3 0 9", luab::field_argument_count,
                          luab::field_argument_count, "12 greets you", "false"));
}

TEST_F(lua_bind_test, opaque_values_share_ownership_until_collected) {
  // A weak pointer watches the object without being an owner, which would hide the release tested
  // below.
  const std::weak_ptr<hidden> watched = kept;
  EXPECT_THAT(run(R"(
    held = new_hidden()
    note(tostring(is_kept(held)) .. ' ' .. tostring(maybe_hidden(false) == nil) .. ' ' .. type(held))
    note(tostring(pcall(function() return held.secret end)))
  )"),
              ElementsAre("true true userdata", "false"));
  kept.reset();
  EXPECT_FALSE(watched.expired()) << "the script's value holds the object";
  // Clearing the global only makes the value unreachable; the full collection is what gives up its
  // share.
  run("held = nil collectgarbage()");
  EXPECT_TRUE(watched.expired());
}

}  // namespace
