#include "base/close_signals.h"
#include "lua_fixture.h"
#include "proc_status.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <thread>
#include <utility>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using scriptify_test = lua_state_test;

TEST_F(scriptify_test, triage_takes_the_hooks_first_result_as_the_nearest_integer) {
  struct triage_case {
    const char* hook;  // nullptr: no parcel_triage
    int code;
    int sink;
  };
  const triage_case cases[] = {
      {nullptr, 0, 0},
      {nullptr, 7, 1},
      {nullptr, -1, 1},
      {"return 2.5", 7, 3},
      {"return -2.5", 7, -3},
      {"return '2'", 7, 2},
      {"return nil", 7, 0},
      {"return {}", 7, 0},
      {"", 7, 0},
      {"return 'two'", 7, 0},
      {"return code * 2", 21, 42},
      {"return 0/0", 7, 0},
      {"return 1/0", 7, INT_MAX},
      {"return -1e300", 7, INT_MIN},
      {"return math.maxinteger", 7, INT_MAX},
      {"return 4, 5", 7, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hook ? c.hook : "no hook");
    run(c.hook ? std::string("function parcel_triage(code) ") + c.hook + " end" : "parcel_triage = nil");
    EXPECT_EQ(lua_parcel_triage(c.code), c.sink);
  }
}

TEST_F(scriptify_test, rework_gets_device_socket_and_code_in_this_order) {
  EXPECT_EQ(lua_rework_code("A1", "M2", 5), 5);
  run("function rework_code(device, socket, code) note(device .. '/' .. socket .. '/' .. code) return code + 100 end");
  EXPECT_EQ(lua_rework_code("A1", "M2", 5), 105);
  EXPECT_THAT(take_notes(), ElementsAre("A1/M2/5"));
}

TEST_F(scriptify_test, lua_errors_name_the_chunk_and_leave_the_state_usable) {
  const std::string syntax = failure_of([&] { lua_slurp(script("broken.lua", "x = 1\ny = = 2\n")); });
  EXPECT_THAT(syntax, StartsWith("lua: error: broken.lua:2:"));
  EXPECT_THAT(failure_of([&] { lua_slurp("absent.lua"); }), StartsWith("lua: error: cannot open absent.lua"));
  EXPECT_EQ(failure_of([&] { run("error({})"); }),
            "lua: error: An unexpected error occurred and panic has been invoked");

  run("function parcel_triage(code) error('no sink for ' .. code) end");
  EXPECT_THAT(failure_of([] { lua_parcel_triage(3); }), StartsWith("lua: error: run.lua:1: no sink for 3"));
  run("function parcel_triage(code) return 2 end");
  EXPECT_EQ(lua_parcel_triage(3), 2);
  EXPECT_THAT(run("note('still here')"), ElementsAre("still here"));
}

// A script may give the globals table a metatable (a strict mode, globals made on demand): the
// hook's global is read through it, and what its metamethod raises is the caller's error.
TEST_F(scriptify_test, hooks_are_read_through_a_metatable_of_the_globals) {
  run("parcel_triage = nil rework_code = nil "
      "setmetatable(_G, {__index = function(_, name) if name == 'parcel_triage' then "
      "return function(code) return code + 1 end end end})");
  EXPECT_EQ(lua_parcel_triage(2), 3);
  EXPECT_EQ(lua_rework_code("A1", "M1", 6), 6);

  run("setmetatable(_G, {__index = function(_, name) error('no global ' .. name) end})");
  EXPECT_THAT(failure_of([] { lua_parcel_triage(2); }), StartsWith("lua: error: run.lua:1: no global parcel_triage"));
  EXPECT_THAT(failure_of([] { lua_rework_code("A1", "M1", 6); }),
              StartsWith("lua: error: run.lua:1: no global rework_code"));

  run("setmetatable(_G, nil) parcel_triage = 5");
  EXPECT_THAT(failure_of([] { lua_parcel_triage(2); }), HasSubstr("attempt to call a number value"));
  EXPECT_THAT(run("note('still here')"), ElementsAre("still here"));
}

TEST_F(scriptify_test, log_functions_write_their_argument_as_text) {
  run("logi(12) logw('twelve') logi({}) logi() loge(2.5)");
  const std::string text = log->text();
  // The record head names this service's source, not the script.
  const auto records = [&](const char* severity, const char* message) {
    const std::regex record(std::string("<") + severity + "> - \"scriptify.cpp\":[0-9]+ - " + message + "\n");
    return std::distance(std::sregex_iterator(text.begin(), text.end(), record), std::sregex_iterator());
  };
  EXPECT_EQ(records("info", "12"), 1);
  EXPECT_EQ(records("warning", "twelve"), 1);
  EXPECT_EQ(records("info", ""), 2);
  EXPECT_EQ(records("error", "2.5"), 1);
}

TEST_F(scriptify_test, sleep_rounds_to_whole_milliseconds) {
  const auto start = std::chrono::steady_clock::now();
  run("sleep(1.5) sleep('x') sleep(-5) sleep(nil)");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
}

TEST_F(scriptify_test, json_module_encodes_and_its_decode_raises_on_bad_json) {
  EXPECT_THAT(run(R"(
    note(JSON.encode({a = 1}))
    note(tostring(pcall(JSON.decode, "{")))
    note(JSON.decode('{"b":[1,2]}').b[2])
    note(tostring(#jstr > 0))
  )"),
              ElementsAre("{\"a\":1}", "false", "2", "true"));
}

TEST_F(scriptify_test, os_execute_and_io_popen_answer_as_the_standard_librarys_do) {
  EXPECT_THAT(run(noted_lines({
                  "os.execute()",
                  "os.execute('true')",
                  "table.concat({tostring(os.execute('exit 3')), select(2, os.execute('exit 3'))}, ' ')",
                  "io.popen('echo hi'):read('a')",
                  "io.type(io.popen('true'))",
                  "table.concat({tostring(io.popen('exit 4'):close()), select(2, io.popen('exit 4'):close())}, ' ')",
                  "(function() local f = io.popen('cat > written.txt', 'w') f:write('x') f:close() "
                  "return io.open('written.txt'):read('a') end)()",
                  "io.popen('true', 'rw')",
              })),
              ElementsAre("true", "true", "nil exit 3", "hi\n", "file", "nil exit 4", "x", HasSubstr("invalid mode")));
}

// Started as a script of the program starts them: on a thread that blocks the close signals, in a
// process that may ignore others. Each waits for its command and notes how it ended.
TEST_F(scriptify_test, a_scripts_commands_start_with_the_signals_a_shell_gives_and_a_sigterm_ends_them) {
  const char* const scripts[] = {
      "local ok, how, code = os.execute('echo $$ > child.pid; exec sleep 60') "
      "note(table.concat({tostring(ok), how, code}, ' '))",
      "local ok, how, code = io.popen('echo $$ > child.pid; exec sleep 60'):close() "
      "note(table.concat({tostring(ok), how, code}, ' '))",
  };
  const ignored_signals ignored({SIGPIPE, SIGHUP});
  for (const char* text : scripts) {
    SCOPED_TRACE(text);
    boost::filesystem::remove("child.pid");
    auto running = std::async(std::launch::async, [this, text] {
      block_close_signals();
      return run(text);
    });
    int pid = 0;
    ASSERT_TRUE(eventually([&] { return static_cast<bool>(std::ifstream("child.pid") >> pid); }));
    EXPECT_EQ(signals_unlike_a_shells(pid), "");
    ::kill(pid, SIGTERM);
    // A bound, not a speed target: a command that outlives its SIGTERM fails here instead of
    // holding the test for its whole sleep.
    if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the command outlived its SIGTERM";
      std::abort();
    }
    EXPECT_THAT(running.get(), ElementsAre("nil signal 15"));
  }
}

TEST_F(scriptify_test, a_hook_is_served_while_a_script_sleeps_in_a_loop) {
  std::atomic<bool> stop{false};
  std::atomic<bool> looping{false};
  lua_with_state([&](lua_State* L) {
    luab::set_function(L, "stopped", [&]() {
      looping = true;
      return stop.load();
    });
  });
  script("loop.lua", "local n = 0 while not stopped() and n < 20000 do sleep(1) n = n + 1 end note(tostring(n))");
  auto script_run = std::async(std::launch::async, [] { lua_slurp("loop.lua"); });
  for (int i = 0; i < 20000 && !looping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(looping);
  EXPECT_EQ(lua_rework_code("A1", "M1", 4), 4);
  EXPECT_EQ(script_run.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the hook waited for the script's end";
  stop = true;
  script_run.get();
  ASSERT_EQ(take_notes().size(), 1u);
}

// A script sleeping (the lock let go) while the state is released or replaced goes on with its
// state to its end; the state is closed after it (the sanitizer sees a closed one used).
TEST_F(scriptify_test, a_state_taken_away_while_a_script_runs_lasts_until_the_script_ends) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced by lua_init" : "released");
    std::atomic<bool> taken{false};
    std::atomic<bool> looping{false};
    lua_with_state([&](lua_State* L) {
      luab::set_function(L, "taken", [&]() {
        looping = true;
        return taken.load();
      });
    });
    script("loop.lua",
           "local n = 0 while not taken() and n < 20000 do sleep(1) n = n + 1 end "
           "local t = {} for i = 1, 1000 do t[i] = tostring(i) end sleep(1) collectgarbage() note(t[1000])");
    auto script_run = std::async(std::launch::async, [] { lua_slurp("loop.lua"); });
    for (int i = 0; i < 20000 && !looping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(looping);
    if (replaced)
      lua_init();
    else
      lua_release();
    EXPECT_EQ(lua_rework_code("A1", "M1", 4), 4) << "a hook on the new state, or on none";
    taken = true;
    script_run.get();
    EXPECT_THAT(take_notes(), ElementsAre("1000"));
    lua_init();
    install_notes();
  }
}

class stoppable_run_test : public scriptify_test {
protected:
  // Runs the script as a stoppable run on a thread of its own; once it has noted "started", asks it
  // to stop as the program's close does. What it raised, "" for nothing, and whether it was the
  // stop; "not ended" when it runs on.
  std::pair<std::string, bool> stop_while_running(const std::string& text) {
    script("stoppable.lua", text);
    auto stoppable = std::async(std::launch::async, [this]() -> std::pair<std::string, bool> {
      try {
        lua_slurp("stoppable.lua", [this] { return stop.load(); });
      } catch (const lua_stopped& e) {
        return {e.what(), true};
      } catch (const std::runtime_error& e) {
        return {e.what(), false};
      }
      return {"", false};
    });
    std::vector<std::string> notes;
    EXPECT_TRUE(eventually([&] {
      for (std::string& each : take_notes()) notes.push_back(std::move(each));
      return !notes.empty();
    }));
    EXPECT_EQ(notes.front(), "started");
    stop = true;
    lua_wake_sleepers();
    // A bound, not a speed target: a run the stop does not reach fails here instead of hanging.
    if (stoppable.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the run did not end";
      std::abort();
    }
    return stoppable.get();
  }

  std::atomic<bool> stop{false};
};

TEST_F(stoppable_run_test, a_stop_ends_the_run_wherever_its_script_is) {
  const struct {
    const char* body;
    const char* raised;
  } cases[] = {
      {"while true do end", "lua: error: stopped"},
      {"while true do sleep(1e9) end", "lua: error: stopped"},
      {"while true do sleep(math.huge) end", "lua: error: stopped"},
      {"while true do pcall(function() while true do end end) end", "lua: error: stopped"},
      {"while true do pcall(sleep, 1e9) end", "lua: error: stopped"},
      {"local function deeper(n) if n > 0 then return pcall(deeper, n - 1) end while true do end end "
       "while true do deeper(50) end",
       "lua: error: stopped"},
      // The wrapper puts the place of its call before an error that leaves the coroutine.
      {"coroutine.wrap(function() while true do end end)()", "lua: error: stoppable.lua:1: stopped"},
      {"while true do local ok = pcall(error, 'mine') end", "lua: error: stopped"},
      // The stop comes before the handler's next instruction.
      {"while true do if not pcall(function() while true do end end) then error('the script gives up') end end",
       "lua: error: stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    stop = false;
    EXPECT_EQ(stop_while_running(std::string("note('started') ") + c.body), std::make_pair(std::string(c.raised), true));
  }
  // The state and its threads serve the next runs as before.
  EXPECT_THAT(run("local n = 0 for i = 1, 100000 do n = n + 1 end note(tostring(n))"), ElementsAre("100000"));
}

TEST_F(stoppable_run_test, a_sleep_returns_at_the_stop_and_a_script_that_ends_then_is_no_failure) {
  EXPECT_EQ(stop_while_running("note('started') sleep(1e9) note('woken')"), std::make_pair(std::string(), false));
  EXPECT_THAT(take_notes(), ElementsAre("woken"));
}

TEST_F(stoppable_run_test, a_run_asked_to_stop_before_it_starts_does_not_start) {
  stop = true;
  script("never.lua", "note('ran')");
  try {
    lua_slurp("never.lua", [this] { return stop.load(); });
    ADD_FAILURE() << "nothing raised";
  } catch (const lua_stopped& e) {
    EXPECT_STREQ(e.what(), "lua: error: stopped");
  }
  EXPECT_TRUE(take_notes().empty());
}

// The hooks an automatic run waits for are no script run: they finish whatever is stopped, also a
// hook that a stopped run calls through a machine operation.
TEST_F(stoppable_run_test, the_hooks_are_never_stopped) {
  run("function parcel_triage(code) sleep(100) local n = 0 for i = 1, 200000 do n = n + 1 end return n // 100000 end");
  std::atomic<int> sink{-1};
  std::chrono::steady_clock::duration took{};
  lua_with_state([&](lua_State* L) {
    luab::set_function(L, "triage_through_the_machine", [&] {
      stop = true;
      lua_wake_sleepers();
      const auto start = std::chrono::steady_clock::now();
      sink = lua_parcel_triage(7);
      took = std::chrono::steady_clock::now() - start;
    });
  });
  EXPECT_TRUE(stop_while_running("note('started') triage_through_the_machine() while true do sleep(1) end").second);
  EXPECT_EQ(sink, 2);
  EXPECT_GE(took, std::chrono::milliseconds(100)) << "the hook's sleep was cut short";
  // And one from another thread while the stop holds.
  EXPECT_EQ(lua_parcel_triage(7), 2);
}

TEST_F(scriptify_test, registrations_run_in_their_order_at_init) {
  std::vector<std::string> order;
  for (const auto slot : {lua_registration::parcel, lua_registration::point, lua_registration::machine})
    lua_set_registration(slot, [&order, slot](lua_State*) { order.push_back(std::to_string(static_cast<int>(slot))); });
  lua_init();
  for (const auto slot : {lua_registration::parcel, lua_registration::point, lua_registration::machine})
    lua_set_registration(slot, nullptr);
  const auto number = [](lua_registration slot) { return std::to_string(static_cast<int>(slot)); };
  EXPECT_THAT(order, ElementsAre(number(lua_registration::point), number(lua_registration::machine),
                                 number(lua_registration::parcel)));
  EXPECT_THAT(failure_of([&] { run("note(type(note))"); }), HasSubstr("attempt to call a nil value (global 'note')"));
}
