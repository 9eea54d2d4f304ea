// The JSON API as scripts call it: one global per action, query and option of the route lists,
// arguments taken only as Lua strings and kept in their places, the answer text an HTTP client
// gets, failures as Lua errors, no busy test, and the globals back after every reload. On a plain
// state for the names, on the simulated machine with its API for the rest.
#include "actions_fixture.h"
#include "lua_fixture.h"

#include "api/json_api.h"
#include "automatic/brave_shared.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "motion/zu_head.h"
#include "options/options.h"
#include "run/bnw.h"
#include "sites/zu_device.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

class lua_api_names_test : public lua_state_test {
protected:
  void SetUp() override {
    lua_state_test::SetUp();
    lua_register_api();
  }
  // How many globals the pattern matches that hold a function.
  std::string count_functions(const std::string& pattern) {
    return run("local n = 0 for name, value in pairs(_G) do if name:match('" + pattern +
               "') and type(value) == 'function' then n = n + 1 end end note(tostring(n))")
        .at(0);
  }
};

TEST_F(lua_api_names_test, every_route_of_the_three_lists_is_a_global_function_and_nothing_else_is) {
  std::vector<std::string> names;
  for (const api_route_t& route : api_action_routes()) names.push_back("action_" + route.path.substr(1));
  for (const api_route_t& route : api_query_routes()) names.push_back("query_" + route.path.substr(1));
  for (const api_route_t& route : api_option_routes())
    for (const char* suffix : {"_get", "_set"}) names.push_back("option_" + route.path.substr(1) + suffix);
  ASSERT_EQ(names.size(), 400u);
  std::string missing;
  for (const std::string& name : names)
    missing += run("if type(" + name + ") ~= 'function' then note('" + name + "') end").empty() ? "" : name + " ";
  EXPECT_EQ(missing, "");
  EXPECT_EQ(count_functions("^action_"), "82");
  EXPECT_EQ(count_functions("^query_"), "62");
  EXPECT_EQ(count_functions("^option_.*_[gs]et$"), "256");
}

class lua_api_test : public api_actions_test {
protected:
  void SetUp() override {
    api_actions_test::SetUp();
    enter_directory(root / "cwd");
  }
  sim_machine& run_machine(sim_machine_setup setup = {}) {
    sim_machine& sim = start(std::move(setup));
    notes.install();
    return sim;
  }
  // The value of each expression as text, or "!" and the error's text.
  std::vector<std::string> values_of(const std::vector<std::string>& expressions) {
    return notes.run(noted_lines(expressions));
  }
  std::string value_of(const std::string& expression) { return values_of({expression}).at(0); }
  static std::string first_site() { return zu_devices().begin()->first; }
  // The body of the query's answer over HTTP; the name may carry its query text.
  std::string query(const std::string& name) {
    return http_exchange(machine->api_port(), http_get_request("/api/v3/json/query/" + name)).body;
  }

  lua_notes notes;
};

constexpr const char* caught = "!caught (...) exception";

// The record a program exception writes when it is thrown.
std::string refusal_record(const std::string& text) { return fmt::format("\"info\" : \"{}\"", text); }

TEST_F(lua_api_test, only_string_arguments_count_each_in_its_place_kept_whole_and_the_rest_ignored) {
  sim_machine& sim = run_machine();
  const std::string site = first_site();
  const struct {
    std::string expression;
    std::string value;
    std::string refusal;  // the implementation's refusal that the log records, "" for none
  } calls[] = {
      {fmt::format("action_device_status('{}')", site), payload_answer("2"), ""},
      {fmt::format("action_device_status('{}', 'Z9', 3)", site), payload_answer("2"), ""},
      {"action_device_status()", caught, "need device."},
      {fmt::format("action_device_status({})", 1), caught, "need device."},
      {"action_device_status(true)", caught, "need device."},
      {fmt::format("action_device_status({{'{}'}})", site), caught, "need device."},
      {"action_device_status('')", caught, "wrong device."},
      {fmt::format("action_device_status('{}\\0')", site), caught, "wrong device."},
      {"action_head_xyto(nil, '20')", caught, "need x."},
      {"action_head_xyto('10')", caught, "need y."},
      {"action_head_xyto(10, 20)", caught, "need x."},
      {"action_config_validate()", null_answer, ""},
      {"action_head_auto_height()", null_answer, ""},
      {"#action_config_validate()", "24", ""},
      {"query_io_used('')", caught, "io not found."},
      {"query_io_used()", caught, "need io."},
      {"query_machine_about('x')", null_answer, ""},
      {"query_software_about()", null_answer, ""},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.expression);
    const std::size_t before = call.refusal.empty() ? 0 : sim.log_count(refusal_record(call.refusal));
    EXPECT_EQ(value_of(call.expression), call.value);
    if (!call.refusal.empty()) {
      EXPECT_EQ(sim.log_count(refusal_record(call.refusal)), before + 1);
    }
  }
}

TEST_F(lua_api_test, an_action_with_string_arguments_moves_the_head_as_its_form_does) {
  sim_machine_setup setup;
  setup.home = true;
  run_machine(setup);
  EXPECT_EQ(value_of("action_head_xyto('10', '20', 'ignored')"), null_answer);
  EXPECT_NEAR(zu_head_point().x, 10, 0.01);
  EXPECT_NEAR(zu_head_point().y, 20, 0.01);
}

TEST_F(lua_api_test, option_setters_take_the_text_of_a_string_or_number_and_getters_answer_strings) {
  run_machine();
  const struct {
    std::string expression;
    std::string value;
    std::string speed_after;
  } calls[] = {
      {"option_machine_speed_set(2)", "nil", "2"},
      {"option_machine_speed_set(1.5)", "nil", "1"},
      {"option_machine_speed_set(2.0)", "nil", "2"},
      {"option_machine_speed_set('abc')", "!invalid stol argument", "2"},
      {"option_machine_speed_set('99999999999')", "!stol argument out of range", "2"},
      {"option_machine_speed_set(5)", caught, "2"},
      {"option_machine_speed_set()", "nil", "2"},
      {"option_machine_speed_set(nil)", "nil", "2"},
      {"option_machine_speed_set(true)", "nil", "2"},
      {"option_machine_speed_set('0', '2')", "nil", "0"},
      {"select('#', option_machine_speed_set('1'))", "0", "1"},
      {"option_io_pick_angle_set('x')", "!invalid stod argument", "1"},
      {"option_machine_io_set()", caught, "1"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.expression);
    EXPECT_EQ(value_of(call.expression), call.value);
    EXPECT_EQ(option_machine_speed_get(), call.speed_after);
  }
  EXPECT_THAT(values_of({"type(option_automatic_vision_get('ignored'))", "option_io_pick_angle_get()",
                         "(function() option_automatic_vision_set('1') return option_automatic_vision_get() end)()",
                         "option_machine_io_get() == '" + option_machine_io_get() + "'"}),
              ElementsAre("string", option_io_pick_angle_get(), "1", "true"));
}

TEST_F(lua_api_test, a_script_gets_the_http_text_and_its_actions_run_while_a_job_refuses_them_over_http) {
  run_machine();
  EXPECT_EQ(value_of("action_bnw_info()"), answer("bnw_info"));
  EXPECT_EQ(value_of("query_bnw_info()"), query("bnw_info"));
  EXPECT_EQ(value_of("query_bnw_info() == action_bnw_info()"), "true");
  EXPECT_EQ(value_of("action_air_is_ready()"), answer("air_is_ready"));
  EXPECT_EQ(value_of("query_machine_status()"), query("machine_status"));
  // The query finds an integer's key once its row is written, which the store does in its own time.
  EXPECT_EQ(value_of("option_io_tray_cols_set('12')"), "nil");
  const std::string stored = payload_answer(R"({"value":"12"})");
  ASSERT_TRUE(eventually([&] { return query("option?name=io_tray_cols%26%2A") == stored; }));
  EXPECT_EQ(value_of("query_option('io_tray_cols&*')"), stored);
  EXPECT_EQ(value_of("query_bnw_busyp()"), false_answer);
  const held_job job;
  EXPECT_EQ(answer("air_is_ready"), refusal("Machine is busy."));
  EXPECT_EQ(value_of("action_air_is_ready()"), true_answer);
  EXPECT_THAT(values_of({"query_bnw_busyp()", "query_machine_busyp()", "zubal_busy_p()"}),
              ElementsAre(true_answer, true_answer, "true"));
}

TEST_F(lua_api_test, globals_a_script_overwrote_are_the_api_again_after_a_reload_over_http) {
  run_machine();
  EXPECT_THAT(values_of({"(function() action_bnw_info = 1 option_machine_speed_get = nil return 0 end)()",
                         "type(action_bnw_info) .. ' ' .. type(option_machine_speed_get)"}),
              ElementsAre("0", "number nil"));
  ASSERT_EQ(post("machine_reload").status_line, "HTTP/1.1 200 OK");
  EXPECT_THAT(values_of({"type(action_bnw_info) .. ' ' .. type(option_machine_speed_get)",
                         "option_machine_speed_get() == '" + option_machine_speed_get() + "'"}),
              ElementsAre("function function", "true"));
}

// The script job holds the Lua lock while it runs; each call lets it go, so the site's worker gets
// through to the rework hook while the script polls.
TEST_F(lua_api_test, a_job_script_runs_a_site_and_polls_it_to_done_while_the_site_calls_its_rework_hook) {
  run_machine();
  const std::string site = first_site();
  brave::socket_by_name(zu_devices().at(site), "S1")->Load(CParcel().id());
  const std::string script = lua_notes::script("job.lua", fmt::format(R"(
    function rework_code(site, socket, code) note('rework ' .. site .. ' ' .. socket .. ' ' .. code) return code end
    note(action_device_run('{0}'))
    for poll = 1, 600 do
      if JSON.decode(query_device_status('{0}')).payload == 3 then note('done') break end
      sleep(50)
    end
  )",
                                                                      site));
  ASSERT_TRUE(bnw::bnw_start_with_word(bnw::BNW_RUN, [script] { lua_slurp(script); }, "scriptify"));
  bnw::bnw_release();
  EXPECT_THAT(notes.take_notes(), ElementsAre(true_answer, "rework " + site + " S1 0", "done"));
}

}  // namespace
