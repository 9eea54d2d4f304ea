// The points, records, paths, server and machine functions as scripts see them: on a state without a
// machine, and on the simulated machine booted as the program boots it.
#include "api_client.h"
#include "lua_fixture.h"
#include "sim_machine.h"

#include "base/paths.h"
#include "machine/zu_registry.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using lua_unbooted_test = lua_registered_test;

// Numbers of a point come back as floats, so 2 is noted as 2.0, and the text '4' is taken as a
// number: 4 plus 1 gives 5.0. An expression that fails is noted by its error text in its own
// place, which lets one list mix answers and refusals. Point and quantity refuse new, and get_x on
// nil matches no overload.
TEST_F(lua_unbooted_test, points_and_quantities_are_made_only_as_the_bindings_allow) {
  EXPECT_THAT(run(noted_lines({
                  "new_point(1, 2, 3):get_y()",
                  "(function() local p = new_point(1, 2, 3) p:set_z(7.5) return p:get_z() end)()",
                  "(function() local p = new_point('4', 0, 0) p:set_x(p:get_x() + 1) return p:get_x() end)()",
                  "Point.new()",
                  "quantity.new()",
                  "Point.get_x(nil)",
              })),
              ElementsAre("2.0", "7.5", "5.0", HasSubstr("sol: cannot call this constructor (tagged as non-constructible)"),
                          HasSubstr("sol: cannot call this constructor (tagged as non-constructible)"),
                          HasSubstr("sol: no matching function call")));
}

// Without a machine the functions for single objects answer nil, while those for containers still
// answer something whose length can be taken, hence four zeros instead of an error.
TEST_F(lua_unbooted_test, the_machine_objects_are_nil_and_its_containers_empty_before_the_machine_exists) {
  EXPECT_THAT(run(noted_lines({
                  "zu_tray()",
                  "zu_head()",
                  "zu_reelin1()",
                  "#zu_devices() .. ' ' .. #zu_trashtrays() .. ' ' .. #zu_nozzles() .. ' ' .. #zu_nozzles_mut()",
                  "zubal_busy_p()",
              })),
              ElementsAre("nil", "nil", "nil", "0 0 0 0", "false"));
}

TEST_F(lua_unbooted_test, broadcasts_reach_every_websocket_client_and_do_nothing_without_the_server) {
  // Runs before the server is started, so the call has nobody to send to and must still return nil
  // rather than raise.
  EXPECT_THAT(run(noted_lines({"am_broadcast('nobody listens')"})), ElementsAre("nil"));
  const api_server_run server;
  // The client is created before the broadcasts run, and both messages are sent before the first
  // receive below, so they have to wait for it in order.
  ws_client client(server.port);
  // The third call passes plain text where a json_value is needed, so it finds no matching
  // overload.
  EXPECT_THAT(run(noted_lines({"am_broadcast('to all')", "am_broadcast_jv(json_value('{\"b\": [1, 2], \"a\": \"x\"}'))",
                               "am_broadcast_jv('{}')"})),
              ElementsAre("nil", "nil", HasSubstr("sol: no matching function call")));
  std::vector<std::string> received;
  // An empty receive adds nothing, so a missing message shows up as a shorter list in the
  // comparison below and no absent answer is dereferenced.
  for (int message = 0; message < 2; ++message)
    if (const auto answer = client.receive()) received.push_back(answer->text);
  // The object went in with b before a and arrives with a first and without spaces: the value is
  // written out anew, not forwarded as the script's text.
  EXPECT_THAT(received, ElementsAre("to all", R"({"a":"x","b":[1,2]})"));
}

TEST_F(lua_unbooted_test, each_path_function_answers_its_own_path) {
  // Answers are matched by position. path_inst() gives the system path, which is why path_system()
  // stands twice among the expected values.
  EXPECT_THAT(run(noted_lines({"path_bin()", "path_system()", "path_inst()", "path_work()", "path_lib()",
                               "path_output()", "path_temp()"})),
              ElementsAre(path_bin().string(), path_system().string(), path_system().string(), path_work().string(),
                          path_lib().string(), path_output().string(), path_temp().string()));
}

// Boots a machine on demand, by model, so that a test can prepare files before the first run_on
// and keep one machine over several calls.
class lua_machine_test : public sim_machine_test {
protected:
  void SetUp() override {
    sim_machine_test::SetUp();
    enter_directory(root / "cwd");
  }
  // Runs the expressions on a machine of the given model and returns one note for each. A machine
  // of that model that is already up is kept with its state, so a later call sees what an earlier
  // one changed; an empty list just makes sure that the machine is there.
  std::vector<std::string> run_on(const std::string& model, const std::vector<std::string>& expressions) {
    // The null check comes first because no machine exists before the first boot, and setup() is
    // read through the pointer.
    if (!machine || machine->setup().model != model) {
      sim_machine_setup setup;
      setup.model = model;
      boot(setup);
      notes.install();
    }
    return notes.run(noted_lines(expressions));
  }
  lua_notes notes;
};

// The expressions share one machine and run in order: project_new makes P1, the next two work on
// it and project_reset removes it. Setting pass on a copy leaves the project at 0, so the note is
// "0 7"; one pass and three used then give "P1 1 3 10". By contrast r.qty refers into its record,
// so writes through it stay. Counts round halves away from zero, 2.5 to 3 and -2.5 to -3, and a
// numeric name is kept as text. The leading "!" marks an expression that raised.
TEST_F(lua_machine_test, records_are_copies_whose_quantity_is_the_records_own) {
  EXPECT_THAT(run_on("tx50a",
                     {
                         "this_job_info()",
                         "job_open()",
                         "(function() local r = job_info_t.new() return r.rowid .. '[' .. r.name .. ']' end)()",
                         "(function() local r = job_info_t.new() r.pass = 2.5 r.fail = -2.5 r.name = 12 "
                         "return r.pass .. ' ' .. r.fail .. ' ' .. type(r.name) .. r.name end)()",
                         "(function() local r = session_info_t.new() r.qty.qty = 5 r.qty.ctrl = 2 "
                         "return r.qty.qty .. ' ' .. r.qty.ctrl end)()",
                         "math.type(project_new(json_value('{\"name\": \"P1\", \"info\": {}, \"qty\": 10}')))",
                         "(function() local copy = this_project_info() copy.pass = 7 "
                         "return this_project_info().pass .. ' ' .. copy.pass end)()",
                         "(function() project_pass_incr() project_used_incr(3) local p = this_project_info() "
                         "return p.name .. ' ' .. p.pass .. ' ' .. p.used .. ' ' .. p.qty.qty end)()",
                         "job_new(json_value('{\"info\": {}, \"qty\": 1}'))",
                         "job_new('{\"name\": \"J\", \"info\": {}, \"qty\": 1}')",
                         "json_value('{not json')",
                         "(function() project_reset() return this_project_info() end)()",
                         "project_open() == nil",
                     }),
              ElementsAre("nil", "nil", "0[]", "3 -3 string12", "5 2", "integer", "0 7", "P1 1 3 10",
                          "!caught (...) exception", HasSubstr("!sol: no matching function call"),
                          StartsWith("!bad json: {not json"), "nil", "false"));
}

// The three counters get different totals, 1, 2 and 5, so a function bound to the wrong field
// cannot go unnoticed: if the fail function counted into pass, the note would read "3 0 5".
TEST_F(lua_machine_test, each_counting_function_of_a_record_kind_counts_into_its_own_field) {
  std::vector<std::string> expressions;
  // The element type is spelled out as std::string because the list holds character pointers,
  // which the + below could not join to one another.
  for (const std::string kind : {"job", "project", "session"})
    expressions.push_back("(function() " + kind + "_new(json_value('{\"name\": \"R\", \"info\": {}, \"qty\": 10}')) " +
                          kind + "_pass_incr() " + kind + "_fail_incr() " + kind + "_fail_incr() " + kind +
                          "_used_incr(5) local r = this_" + kind + "_info() " +
                          "return r.pass .. ' ' .. r.fail .. ' ' .. r.used end)()");
  EXPECT_THAT(run_on("tx50a", expressions), ElementsAre("1 2 5", "1 2 5", "1 2 5"));
}

TEST_F(lua_machine_test, paths_identity_and_checks_answer_from_the_machine) {
  // The find is a plain one (its last argument is true), since a path may hold characters such as
  // "-" or "." that mean something in a Lua pattern. With select('#', ...) the count 0 shows that
  // machine_init returns no value at all, which differs from returning nil.
  EXPECT_THAT(run_on("tx50a",
                     {
                         "path_inst() == path_system()",
                         "(function() paths_setup() return paths_info():find(path_work(), 1, true) ~= nil end)()",
                         "machine_produced_by() .. machine_produced_at() .. machine_serial_number() .. machine_distributor()",
                         "machine_code_s() .. ' ' .. machine_model() .. ' ' .. machine_exec()",
                         "select('#', machine_init())",
                         "type(machine_start_time())",
                         "math.type(machine_code())",
                         "type(avatar_bodycheck())",
                         "zubal_busy_p()",
                     }),
              ElementsAre("true", "true", "D/CD/CD/CD/C", "50a progent-tx50a tx50a", "0", "userdata", "integer",
                          "userdata", "false"));
}

TEST_F(lua_machine_test, the_machines_containers_are_read_only_views_and_the_nozzle_copy_is_free) {
  // The empty list boots the machine first, so that the sizes can be read from C++; the second
  // run_on finds the same model and does not boot again.
  run_on("tx50a", {});
  const std::size_t devices = zu_devices().size();
  const std::size_t nozzles = zu_nozzles().size();
  // Counts of zero would let the comparisons below pass without proving anything, and the loop
  // that returns a device's type would return nothing.
  ASSERT_GT(devices, 0u);
  ASSERT_GT(nozzles, 0u);
  // zu_nozzles() gives a fresh table, so an insert makes the copy one longer than the machine's
  // own list. The views from zu_devices(), zu_nozzles_mut() and zu_trashtrays() refuse a new key,
  // an insert and a removal alike.
  EXPECT_THAT(
      run_on("tx50a",
             {
                 "#zu_nozzles() == #zu_nozzles_mut() and #zu_nozzles()",
                 "(function() local copy = zu_nozzles() table.insert(copy, 1) return #copy - #zu_nozzles_mut() end)()",
                 "(function() local n = 0 for name, device in pairs(zu_devices()) do n = n + 1 end return n end)()",
                 "(function() for name in pairs(zu_devices()) do return type(zu_devices()[name]) end end)()",
                 "(function() zu_devices()['Z9'] = 1 end)()",
                 "table.insert(zu_nozzles_mut(), 1)",
                 "(function() zu_trashtrays()[1] = nil end)()",
                 "type(zu_head()) .. ' ' .. type(zu_tray()) .. ' ' .. type(zu_alarm())",
             }),
      ElementsAre(std::to_string(nozzles), "1", std::to_string(devices), "userdata",
                  HasSubstr("cannot be changed by a script"), HasSubstr("cannot be changed by a script"),
                  HasSubstr("cannot be changed by a script"), "userdata userdata userdata"));
  // Compares with the sizes taken before the scripts ran: neither the refused writes nor the
  // insert into the copy reached the machine.
  EXPECT_EQ(zu_devices().size(), devices);
  EXPECT_EQ(zu_nozzles().size(), nozzles);
}

TEST_F(lua_machine_test, the_models_extra_motion_script_drives_the_card_through_its_functions) {
  // No part of the machine drives the last output of the word.
  lua_notes::script("machine30_extra_motion_setup.lua", "cmmDoPutOne(31, 1)\n");
  // The script file has to be written before this call, since the call boots the machine and the
  // boot runs the script. The braces collect every value cmmDoGetOne returns; the closing 1 is the
  // level the script put on output 31.
  EXPECT_THAT(run_on("tx30", {"table.concat({cmmDoGetOne(31)}, ' ')"}), ElementsAre("0 1"));
}

}  // namespace
