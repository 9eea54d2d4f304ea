// The start-up hooks on the simulated machine booted in the test process: homing, the operator's
// script as a job, the device configuration, the counters' refresh that the ready step connects, and
// scripts running while the hooks and a reload are served.
#include "app/boot.h"
#include "app/boot_ui.h"
#include "base/botex.h"
#include "base/json_utils.h"
#include "lua/lua_bind.h"
#include "lua/scriptify.h"
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "motion/zu_motion.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/bnw.h"
#include "message_recorder.h"
#include "sim_machine.h"

#include <boost/filesystem/fstream.hpp>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

using ::testing::ElementsAre;

namespace {

// Boots nothing by itself, since each test asks for its own machine. It moves into a directory
// under the test's root, where the scripts written under bare file names end up and are found
// again.
class boot_ui_test : public sim_machine_test {
protected:
  void SetUp() override {
    sim_machine_test::SetUp();
    enter_directory(root / "started_in");
  }
  void TearDown() override {
    sim_machine_test::TearDown();
  }

  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // script job can open it.
  static void write_script(const std::string& name, const std::string& text) { boost::filesystem::ofstream(name) << text; }

  // The records appear in this order in the log.
  static void expect_in_order(const std::string& log, const std::vector<std::string>& records) {
    // Each search begins where the previous record was found, so a record that occurs only earlier
    // in the log counts as missing. A failed assertion leaves this helper alone; the calling test
    // goes on.
    std::size_t at = 0;
    for (const std::string& record : records) {
      const std::size_t found = log.find(record, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record;
      at = found;
    }
  }

  // googletest builds a new fixture for each test, so the recorder belongs to one test and its
  // message counts can be compared with exact numbers.
  message_recorder shown;
};

TEST_F(boot_ui_test, homing_logs_its_steps_in_order_and_leaves_the_machine_safe) {
  sim_machine& sim = boot({});
  zubal_probe_home();
  // The safe update must come after "Done probing.": the machine may be called safe only once the
  // homing has ended.
  expect_in_order(sim.log(), {"Entered into:zubal_probe_home", "Start probing home ... in thread: ",
                              "Entered into:_probe_home_", "Probing home ...", "Done probing home.",
                              "Exited from:_probe_home_", "Done probing.", "Entered into:start_machine_safe_update",
                              "Exited from:zubal_probe_home"});
  EXPECT_TRUE(is_machine_safe());
}

TEST_F(boot_ui_test, a_failing_probe_leaves_the_machine_unsafe_without_the_done_records) {
  sim_machine& sim = boot({});
  // Makes the named card call fail with code 6, the number that comes back in brackets in the
  // error text. Setting it to 0 further down takes the failure away again.
  sim.card().fail_entry(comizoa_entry::cmmHomeMoveAllStart, 6);
  EXPECT_EQ(raised_by(zubal_probe_home), "3 simulated failure of cmmHomeMoveAllStart [6];");
  sim.card().fail_entry(comizoa_entry::cmmHomeMoveAllStart, 0);
  // The first record proves that the probe was really begun, so the two missing ones below come
  // from the failure and not from a homing that never ran.
  EXPECT_EQ(sim.log_count("Probing home ..."), 1u);
  EXPECT_EQ(sim.log_count("Done probing home."), 0u);
  EXPECT_EQ(sim.log_count("Done probing."), 0u);
  EXPECT_FALSE(is_machine_safe());
}

TEST_F(boot_ui_test, the_headless_homing_runs_on_a_worker_one_at_a_time_and_shows_its_failure) {
  sim_machine& sim = boot({});
  zubal_probe_home_on_worker();
  // Called while the first homing is still under way. It is neither queued nor raised as an error,
  // just logged, which is why one entry and one refusal are counted below.
  zubal_probe_home_on_worker();
  zubal_probe_home_wait();
  EXPECT_EQ(sim.log_count("Entered into:zubal_probe_home"), 1u);
  EXPECT_EQ(sim.log_count("zubal_probe_home_on_worker: a homing runs already."), 1u);
  // The id is searched for together with the line's end, so that it cannot match the beginning of
  // a longer thread id.
  std::ostringstream here;
  here << std::this_thread::get_id();
  EXPECT_EQ(sim.log_count("Start probing home ... in thread: " + here.str() + "\n"), 0u) << "not the caller's thread";
  EXPECT_TRUE(is_machine_safe());
  EXPECT_TRUE(shown.messages().empty());

  sim.card().fail_entry(comizoa_entry::cmmHomeMoveAllStart, 6);
  zubal_probe_home_on_worker();
  // The wait has to come before the failure is lifted; otherwise the worker might reach the card
  // call after it and home successfully.
  zubal_probe_home_wait();
  sim.card().fail_entry(comizoa_entry::cmmHomeMoveAllStart, 0);
  // The log runs on through the test: one entry from the successful homing above and one from this
  // failing one make 2.
  EXPECT_EQ(sim.log_count("Entered into:zubal_probe_home"), 2u) << "a homing that has ended lets the next start";
  // An exception on the worker has no caller to reach, so it is shown as a message instead.
  ASSERT_EQ(shown.messages().size(), 1u);
  EXPECT_NE(shown.messages()[0].find("simulated failure of cmmHomeMoveAllStart"), std::string::npos)
      << shown.messages()[0];
  EXPECT_FALSE(is_machine_safe());
}

TEST_F(boot_ui_test, an_operators_script_runs_as_the_job_scriptify_and_its_lua_error_is_reported) {
  sim_machine& sim = boot({});
  write_script("operator.lua", "logi('operator ran') error('operator failed')");
  zubal_slurp_lua("operator.lua");
  // The script runs as a job on its own thread; the log can be judged only after this call has
  // waited for its end.
  bnw::bnw_release();
  EXPECT_EQ(bnw::current_job_name(), "scriptify");
  EXPECT_EQ(sim.log_count(" - operator ran\n"), 1u);
  // Lua puts the chunk name and line in front of the text given to error(), hence
  // "operator.lua:1:". The error goes to the log, and no message is shown for it.
  EXPECT_EQ(sim.log_count("std::exception lua: error: operator.lua:1: operator failed"), 1u);
  EXPECT_TRUE(shown.messages().empty());
}

TEST_F(boot_ui_test, an_operators_script_while_a_job_runs_is_refused_with_busy) {
  sim_machine& sim = boot({});
  std::promise<void> release;
  // The job's callable takes a copy of the future, which a move-only std::future would not allow.
  // The wait inside is limited to 60 seconds, so a test that fails early does not hold the job
  // thread for good.
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(bnw::bnw_start([released] { released.wait_for(std::chrono::seconds(60)); }, "holder"));
  // The job thread claims the machine some time after bnw_start has returned. Without this wait
  // the script could come first and be accepted.
  for (int i = 0; i < 5000 && !zubal_busy_p(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Serves as a mark: a refused script must leave the run-control word as it found it, which is
  // checked after the holder has ended.
  bnw::bnw_semaphore = bnw::BNW_PAUSE;
  write_script("operator.lua", "logi('operator ran')");
  zubal_slurp_lua("operator.lua");
  release.set_value();
  bnw::bnw_release();
  EXPECT_THAT(shown.messages(), ElementsAre("Error | Busy."));
  EXPECT_EQ(bnw::current_job_name(), "holder");
  EXPECT_EQ(bnw::bnw_semaphore.load(), bnw::BNW_PAUSE);
  EXPECT_EQ(sim.log_count("operator ran"), 0u);
  // The word is shared by the process, so the pause must not reach the next test.
  bnw::bnw_semaphore = bnw::BNW_RUN;
}

// The run-control stop reaches the script wherever it is, and the job ends as every run ends on
// a stop; the next script job runs as before.
TEST_F(boot_ui_test, a_stop_request_ends_a_script_job_wherever_its_script_is) {
  sim_machine& sim = boot({});
  // Three places that are hard to interrupt: a loop that calls nothing, one very long sleep, and a
  // sleep inside pcall. In the last one a stop raised as an ordinary Lua error would be caught by
  // pcall, and the loop would simply go on.
  const struct {
    const char* body;
    Json::Value (*request)();
  } cases[] = {
      {"while true do end", bnw::bnw_stop},
      {"while true do sleep(1e9) end", bnw::bnw_stop_and_cleanup},
      {"while true do pcall(sleep, 10) end", bnw::bnw_stop},
  };
  // One machine serves all the cases and its log keeps growing, so the wait below is for the n-th
  // "operator started" and not for the first.
  std::size_t started = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::size_t stops = sim.log_count("User requested a stop");
    write_script("operator.lua", std::string("logi('operator started') ") + c.body);
    zubal_slurp_lua("operator.lua");
    ++started;
    // The request must meet a script that is already running; sent earlier it would test a stop
    // before the start.
    ASSERT_TRUE(eventually([&] { return sim.log_count("operator started") == started; }));
    c.request();
    ASSERT_TRUE(eventually([] { return !zubal_busy_p(); })) << "the script job runs on";
    bnw::bnw_release();
    EXPECT_GT(sim.log_count("User requested a stop"), stops);
  }
  // Shows that the last stop request does not linger: this script sleeps and still gets to its
  // final line.
  write_script("operator.lua", "sleep(20) logi('second script ended')");
  zubal_slurp_lua("operator.lua");
  bnw::bnw_release();
  EXPECT_EQ(sim.log_count("second script ended"), 1u);
  EXPECT_TRUE(shown.messages().empty());
}

// The program's close stops a script job running at that moment before the machine goes down.
TEST_F(boot_ui_test, the_ordered_stop_ends_a_running_script_job_first) {
  boot({});
  write_script("operator.lua", "logi('operator started') while true do sleep(1e9) end");
  zubal_slurp_lua("operator.lua");
  // Read through machine_log() and not through the machine object, because that object is
  // destroyed below and the log is needed afterwards.
  ASSERT_TRUE(eventually([] { return machine_log().find("operator started") != std::string::npos; }));
  // The teardown runs on a second thread so that its duration can be limited. The script sleeps
  // far longer than the 60 seconds allowed, so the teardown can finish in time only by
  // interrupting it.
  auto stopping = std::async(std::launch::async, [this] { machine.reset(); });
  ASSERT_EQ(stopping.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the stop waits for the script";
  const std::string log = machine_log();
  expect_in_order(log, {"operator started", "Asking the job \"scriptify\" to stop", "User requested a stop",
                        "Entered into:zubal_uninit", "Exited from:vardex_shutdown"});
}

TEST_F(boot_ui_test, the_device_configuration_rebuilds_the_machine_only_with_an_adapter_label) {
  const struct {
    const char* control;
    const char* outcome;  // the start of raised_by's text
    bool reloaded;
  } cases[] = {
      {"conf?name=ADP-1", "accepted", true},
      {"conf?name=", "1 There isn't adapter label.", false},
      {"answer?to=conf&status=500&body=down", "6 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    // A new machine for each case, so a rebuild in one case cannot influence the next.
    sim_machine& sim = boot({});
    // Clears the answers set up earlier at the device server before the case's own answer is put
    // in place.
    sim.device_server().control("reset");
    sim.device_server().control(c.control);
    const std::size_t reloads = sim.log_count("Entered into:vardex_reload");
    const std::string outcome = raised_by(zubal_auto_conf);
    // rfind from position 0 succeeds only at the very start, which makes this a test for a prefix.
    // For the server failure just the code "6 " is fixed, not the text after it.
    EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << outcome;
    EXPECT_EQ(sim.log_count("Entered into:vardex_reload") > reloads, c.reloaded);
  }
}

// The counter views refresh on sig_counters_changed: a new current record and the machine reset
// raise it. Every machine booted in this process connected the records' signals once.
TEST_F(boot_ui_test, a_new_current_record_and_the_machine_reset_refresh_the_counters) {
  boot({});
  std::atomic<int> raised{0};
  // The scoped connection ends with the test. The slot refers to a local counter, so it must not
  // stay connected any longer.
  const boost::signals2::scoped_connection counting = sig_counters_changed.connect([&] { ++raised; });
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"job", [] { job_new(string_to_json(R"({"name":"J","info":{},"qty":1})")); }},
      {"project", [] { project_new(string_to_json(R"({"name":"P","info":{},"qty":1})")); }},
      {"session", [] { session_new(string_to_json(R"({"name":"S","info":{},"qty":1})")); }},
  };
  for (const auto& [kind, change] : changes) {
    raised = 0;
    change();
    // Making a record may raise the signal more than once, so one is just the lower bound; the
    // reset below has to raise it exactly once.
    EXPECT_GE(raised.load(), 1) << kind;
  }
  raised = 0;
  ASSERT_TRUE(bnw::bnw_reset());
  EXPECT_EQ(raised.load(), 1) << "the reset drops the session without its signal and raises the refresh itself";
}

TEST_F(boot_ui_test, a_script_sleeping_in_a_loop_lets_hooks_and_a_reload_through) {
  boot({});
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  // The function given to the script does two jobs: its first call tells this thread that the loop
  // has been reached, and its answer ends the loop. It refers to local variables, so the script
  // must have ended before they go.
  lua_with_state([&](lua_State* L) {
    luab::set_function(L, "stopped", [&] {
      ++rounds;
      return stop.load();
    });
  });
  // The script notes what it sees of the machine before the loop and after it, with the reload
  // falling in between. The loop is limited to 30000 rounds, so it ends even if the stop never
  // arrives.
  write_script("loop.lua", R"(
    seen = type(head) .. " " .. tostring(tubein) .. " " .. tostring(#nozzles > 0)
    local n = 0
    while not stopped() and n < 30000 do sleep(1) n = n + 1 end
    seen_after = type(head) .. " " .. tostring(tubein)
  )");
  // Run directly and not as a job: a job would hold the machine busy, and the reload would be
  // refused.
  auto script = std::async(std::launch::async, [] { lua_slurp("loop.lua"); });
  // Once the loop's condition has been called, the first note has been written, so the reload
  // cannot get ahead of it.
  for (int i = 0; i < 30000 && rounds == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(lua_rework_code("A1", "M1", 3), 3);
  vardex_reload();
  // A wait of zero seconds only asks whether the script has ended. It must still be running, since
  // stop has not been set yet.
  EXPECT_EQ(script.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the reload waited for the script";
  stop = true;
  script.get();
  std::vector<std::string> seen;
  lua_with_state([&](lua_State* L) {
    for (const char* name : {"seen", "seen_after"}) {
      // Each global is pushed, read and popped again, so the Lua stack is as high afterwards as
      // before.
      lua_getglobal(L, name);
      seen.push_back(luab::to_text(L, -1));
      lua_pop(L, 1);
    }
  });
  // "head" is an object on both sides of the reload, and "tubein" is nil for this machine both
  // times. The second note leaves out the nozzles, so it has two words.
  EXPECT_THAT(seen, ElementsAre("userdata nil true", "userdata nil"));
}

}  // namespace
