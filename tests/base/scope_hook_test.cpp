// Paired entry and exit hooks: the order of entries and exits, an entry that fails, and exits that
// fail while the run's own exception unwinds the scope; and the ordered steps of a stop, which all
// run whatever one of them raises.
#include "base/botex.h"
#include "base/scope_hook.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using trail = std::vector<std::string>;

std::function<void()> note(trail& t, std::string what) {
  return [&t, what = std::move(what)] { t.push_back(what); };
}

TEST(scope_hook, entries_run_at_once_and_exits_in_reverse_order_when_the_scope_ends) {
  trail t;
  {
    const hook_guard a = scope_hook(note(t, "enter A"), note(t, "leave A"));
    const hook_guard b = scope_hook(note(t, "enter B"), note(t, "leave B"));
    t.push_back("body");
  }
  EXPECT_EQ(t, (trail{"enter A", "enter B", "body", "leave B", "leave A"}));
}

TEST(scope_hook, exits_run_while_the_run_ending_exception_unwinds) {
  trail t;
  try {
    const hook_guard a = scope_hook(note(t, "enter A"), note(t, "leave A"));
    const hook_guard b = scope_hook(note(t, "enter B"), note(t, "leave B"));
    BOT_THROW(BE_NONERROR, "Job done.");
  } catch (const botex& e) {
    t.push_back(botex_info_of(e)["info"].asString());
  }
  EXPECT_EQ(t, (trail{"enter A", "enter B", "leave B", "leave A", "Job done."}));
}

TEST(scope_hook, an_entry_that_throws_leaves_no_exit_armed) {
  trail t;
  try {
    const hook_guard a = scope_hook(note(t, "enter A"), note(t, "leave A"));
    const hook_guard b = scope_hook([] { throw std::runtime_error("entry B failed"); }, note(t, "leave B"));
    t.push_back("body");
  } catch (const std::runtime_error& e) {
    t.push_back(e.what());
  }
  EXPECT_EQ(t, (trail{"enter A", "leave A", "entry B failed"}));
}

TEST(scope_hook, a_moved_guard_runs_its_exit_once) {
  int exits = 0;
  {
    hook_guard first = scope_hook([] {}, [&exits] { ++exits; });
    const hook_guard second(std::move(first));
  }
  EXPECT_EQ(exits, 1);
}

class failing_exit_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    select_model();
  }
};

// A failing exit must not end the process (a second exception while unwinding would), must not hide
// the run's own exception, and must not keep the exits armed before it from running.
TEST_F(failing_exit_test, a_failing_exit_is_logged_and_the_other_exits_and_the_run_end_go_on) {
  struct row {
    const char* name;
    std::function<void()> fail;
    const char* logged;
  };
  const row rows[] = {
      {"botex", [] { BOT_THROW(BE_SQLITE, "disk I/O error"); },
       "exit hook failed: Found a sqlite error with message:\ndisk I/O error"},
      {"standard", [] { throw std::logic_error("no session"); }, "exit hook failed: no session"},
      {"other", [] { throw 42; }, "exit hook failed: unknown exception"},
  };
  for (const row& r : rows) {
    const log_capture log;
    for (const bool unwinding : {true, false}) {
      trail t;
      try {
        const hook_guard a = scope_hook(note(t, "enter A"), note(t, "leave A"));
        const hook_guard b = scope_hook(note(t, "enter B"), r.fail);
        if (unwinding) BOT_THROW(BE_NONERROR, "User requested a stop");
      } catch (const botex& e) {
        t.push_back(botex_info_of(e)["info"].asString());
      }
      const trail expected = unwinding ? trail{"enter A", "enter B", "leave A", "User requested a stop"}
                                       : trail{"enter A", "enter B", "leave A"};
      EXPECT_EQ(t, expected) << r.name << " unwinding " << unwinding;
    }
    EXPECT_EQ(log.count(r.logged), 2u) << r.name;
  }
}

// A stop whose early step fails (a lost device, a locked database) still runs every later one, and
// its caller still learns what failed first.
TEST_F(failing_exit_test, ordered_steps_all_run_and_the_first_failure_is_raised_after_the_last) {
  const log_capture log;
  trail t;
  ordered_steps steps;
  steps.run("the queue", note(t, "the queue"));
  steps.run("the port", [&t] {
    t.push_back("the port");
    throw std::runtime_error("Error while closing the device");
  });
  steps.run("the running values", [&t] {
    t.push_back("the running values");
    BOT_THROW(BE_SQLITE, "database is locked");
  });
  steps.run("the odd one", [&t] {
    t.push_back("the odd one");
    throw 42;
  });
  steps.run("the settings", note(t, "the settings"));
  EXPECT_EQ(t, (trail{"the queue", "the port", "the running values", "the odd one", "the settings"}));
  try {
    steps.finish();
    ADD_FAILURE() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error while closing the device");
  }
  const std::string text = log.text();
  for (const char* record : {"the port failed: Error while closing the device",
                             "the running values failed: Found a sqlite error with message:\ndatabase is locked",
                             "the odd one failed: unknown exception"}) {
    const std::size_t at = text.find(record);
    ASSERT_NE(at, std::string::npos) << record;
    const std::size_t line = text.rfind('\n', at - 1);
    EXPECT_NE(text.substr(line + 1, at - line).find("<error>"), std::string::npos) << record;
  }
  EXPECT_EQ(occurrences(text, " failed: "), 3u);

  ordered_steps fine;
  fine.run("only", note(t, "only"));
  EXPECT_NO_THROW(fine.finish());
}

}  // namespace
