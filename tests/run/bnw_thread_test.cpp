// The job thread: how each end of a job is reported, journalled and lit; the one claim that racing
// starters compete for; the steps around a job surviving their own failures; the requests through
// the run-control word, the close of the program and the running time keys.
#include "run_fixture.h"

#include "base/signals.h"
#include "base/utils.h"
#include "base/ptime_utils.h"
#include "store/db_s.h"
#include "store/running.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace {

namespace pt = boost::posix_time;

// What the job thread reported, in order: "start <name>", "busy 1", "error <code> <info>",
// "busy 0", "stop <name>", and whether the machine was busy at the stop.
class job_reports {
public:
  // The slots run while a job reports and the test thread reads, hence the mutex around the list.
  // Disconnecting a signals2 slot does not wait for a call already under way, so a test releases
  // its job before this object goes out of scope.
  job_reports()
      : m_start(sig_bnw_start.connect([this](const std::string& name) { add("start " + name); })),
        m_busy(sig_bnw_busy.connect([this](bool busy) { add(std::string("busy ") + (busy ? "1" : "0")); })),
        m_error(sig_bnw_error.connect([this](const botex& e) {
          // The code comes first, then the info text: BE_SENSOR with "no air" is recorded as
          // "error 8 no air".
          add("error " + std::to_string(botex_code(e)) + " " + botex_info_of(e)["info"].asString());
        })),
        m_stop(sig_bnw_stop.connect([this](const std::string& name) {
          busy_at_stop = zubal_busy_p();
          add("stop " + name);
        })) {}

  // Returns a copy made under the lock and leaves the list as it was, so reading it twice gives
  // the same reports.
  std::vector<std::string> taken() {
    const std::lock_guard lock(m_mutex);
    return m_reports;
  }
  std::atomic<bool> busy_at_stop{false};

private:
  void add(std::string report) {
    const std::lock_guard lock(m_mutex);
    m_reports.push_back(std::move(report));
  }
  std::mutex m_mutex;
  std::vector<std::string> m_reports;
  // Declared last so that they are destroyed first: the slots are disconnected while the list and
  // the mutex they use still exist.
  boost::signals2::scoped_connection m_start, m_busy, m_error, m_stop;
};

// A body that works until it is asked to stop (bounded), then ends as the automatic run does.
void run_until_stopped() {
  // Only the pause word ends the wait early; the stop word does not satisfy bnw_pause_p. The 20000
  // steps of at least 1 ms bound it to roughly 20 seconds or more, after which the same exception
  // is thrown.
  for (int step = 0; step < 20000 && !bnw_pause_p(); ++step) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  BOT_THROW(BE_NONERROR, "User requested a stop");
}

// A plain return reports no error and leaves the alarm state at busy with the green lamp lit,
// although the machine itself is free again. Nothing resets the state to idle at the end of a job.
TEST_F(run_test, a_job_that_returns_is_not_journalled_and_leaves_the_machine_busy) {
  job_reports reports;
  const long long journalled = exception_rows();
  std::atomic<bool> busy_inside{false};
  ASSERT_TRUE(bnw::bnw_start([&] { busy_inside = zubal_busy_p(); }, "returns"));
  // The release waits for the job to end, so the locals captured by reference outlive the body and
  // the checks below see the final state.
  bnw::bnw_release();
  EXPECT_TRUE(busy_inside);
  EXPECT_FALSE(zubal_busy_p());
  EXPECT_EQ(reports.taken(), (std::vector<std::string>{"start returns", "busy 1", "busy 0", "stop returns"}));
  // The claim lasts longer than the "busy 0" report: a stop listener still finds the machine busy,
  // and a job started from there would be refused.
  EXPECT_TRUE(reports.busy_at_stop);
  EXPECT_EQ(exception_rows(), journalled);
  EXPECT_EQ(bnw::alarm_status(), bnw::ALARM_BUSY);
  EXPECT_EQ(lamps(), (std::vector<std::int32_t>{0, 0, 1, 0}));
  EXPECT_EQ(bnw::current_job_name(), "returns");
  EXPECT_EQ(log->count("BNW_INNER:bnw::_bnw_loop_"), 2u);
}

TEST_F(run_test, a_stop_request_ends_the_run_journalled_with_the_error_lamps) {
  job_reports reports;
  const long long journalled = exception_rows();
  comizoa_sim::control().record_calls(true);
  ASSERT_TRUE(bnw::bnw_start(run_until_stopped, "automatic"));
  // The stop is requested only once the job thread has set the busy state, so it meets a job under
  // way and the "busy 1" report is not in doubt.
  ASSERT_TRUE(eventually([] { return bnw::alarm_status() == bnw::ALARM_BUSY; }));
  EXPECT_TRUE(bnw::bnw_stop().asBool());
  bnw::bnw_release();
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_PAUSE);
  EXPECT_EQ(reports.taken(), (std::vector<std::string>{"start automatic", "busy 1", "error 0 User requested a stop",
                                                         "busy 0", "stop automatic"}));
  EXPECT_EQ(exception_rows(), journalled + 1);
  // The newest row comes back with its columns joined by a bar. Code 0 shows that a requested stop
  // is journalled and lit as an error even though it is thrown as BE_NONERROR.
  EXPECT_EQ(rows("SELECT code, json_extract(info, '$.info') FROM exception ORDER BY rowid DESC LIMIT 1;"),
            (std::vector<std::string>{"0|User requested a stop"}));
  EXPECT_EQ(bnw::alarm_status(), bnw::ALARM_ERROR);
  EXPECT_EQ(lamps()[0], 1);
  EXPECT_EQ(lamps()[1], 0);
  EXPECT_EQ(lamps()[2], 0);
  const auto calls = comizoa_sim::control().take_calls();
  const std::string buzz_on = "cmmDoPutOne(" + std::to_string(conf_alarm_buzz_o()) + ", 1)";
  EXPECT_NE(std::find(calls.begin(), calls.end(), buzz_on), calls.end());
}

// The journal depends on the exception's type, not on its code: a botex with code 0 adds a row,
// while a std::exception, reported as code 1, adds none and is logged.
TEST_F(run_test, each_kind_of_failure_is_reported_by_its_code_and_journalled_only_as_botex) {
  struct failure_case {
    const char* name;
    std::function<void()> body;
    std::string report;
    long long journalled;
  };
  const std::vector<failure_case> cases = {
      {"std::exception", [] { throw std::runtime_error("disk on fire"); }, "error 1 disk on fire", 0},
      {"botex", [] { BOT_THROW(BE_SENSOR, "no air"); }, "error 8 no air", 1},
      {"normal end", [] { BOT_THROW(BE_NONERROR, "Job done."); }, "error 0 Job done.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is put back to idle first, otherwise the ALARM_ERROR left by the previous case
    // would satisfy the check below.
    bnw::alarm_status_idle();
    job_reports reports;
    const long long before = exception_rows();
    ASSERT_TRUE(bnw::bnw_start(c.body, c.name));
    bnw::bnw_release();
    EXPECT_EQ(reports.taken(), (std::vector<std::string>{std::string("start ") + c.name, "busy 1", c.report, "busy 0",
                                                           std::string("stop ") + c.name}));
    EXPECT_EQ(exception_rows(), before + c.journalled);
    EXPECT_EQ(bnw::alarm_status(), bnw::ALARM_ERROR);
    EXPECT_FALSE(zubal_busy_p());
  }
  EXPECT_EQ(log->count("std::exception disk on fire"), 1u);
}

TEST_F(run_test, a_job_that_throws_what_is_no_exception_ends_the_program_at_once) {
  // The threadsafe style runs the test program afresh for the child instead of continuing from a
  // bare fork, which matters in a process that has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        log_to_stderr();
        bnw::bnw_start([] { throw 42; }, "thrower");
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      testing::ExitedWithCode(255), "fatal __bnw_loop__\\.");
}

TEST_F(run_test, of_eight_racing_starters_exactly_one_runs_its_job) {
  // The starter pattern as every starter writes it, and the one that claims before it writes.
  using starter = std::function<bool(const std::string&, const std::function<void()>&)>;
  const std::vector<std::pair<const char*, starter>> kinds = {
      {"busy test, word, start",
       [](const std::string& name, const std::function<void()>& body) {
         // Several starters can pass this test together, because nobody has claimed the machine
         // yet; the claim inside bnw_start decides, and the losers get null. Their early write of
         // the word does no harm here, as all of them write BNW_RUN.
         if (zubal_busy_p()) return false;
         bnw::bnw_semaphore = bnw::BNW_RUN;
         return bnw::bnw_start(body, name) != nullptr;
       }},
      {"start with word",
       [](const std::string& name, const std::function<void()>& body) {
         return bnw::bnw_start_with_word(bnw::BNW_RUN, body, name);
       }},
  };
  for (const auto& [kind, start] : kinds) {
    SCOPED_TRACE(kind);
    job_reports reports;
    std::atomic<int> runs{0};
    // The winning job is held on this promise until all eight answers are in. If it ended sooner,
    // a late starter could rightly claim the free machine and there would be two winners.
    std::promise<void> finish;
    std::shared_future<void> finished = finish.get_future().share();
    const auto body = [&runs, finished] {
      ++runs;
      // The wait is bounded, so a promise that is never fulfilled cannot hang the job thread for
      // good.
      finished.wait_for(std::chrono::seconds(20));
    };
    constexpr int k_starters = 8;
    std::latch go(k_starters);
    std::vector<std::future<bool>> answers;
    for (int n = 0; n < k_starters; ++n) {
      answers.push_back(std::async(std::launch::async, [&, n] {
        go.arrive_and_wait();
        return start("job" + std::to_string(n), body);
      }));
    }
    std::vector<int> winners;
    // Each get() waits for its starter, so the loop ends only when all have been answered, and the
    // job may be let go only after it.
    for (int n = 0; n < k_starters; ++n)
      if (answers[n].get()) winners.push_back(n);
    finish.set_value();
    // Comes before the ASSERT, which leaves the test at once on failure: the body refers to the
    // local counter and must have ended by then.
    bnw::bnw_release();
    ASSERT_EQ(winners.size(), 1u);
    EXPECT_EQ(runs, 1);
    // The losers changed nothing, the name included.
    const std::string winner = "job" + std::to_string(winners.front());
    EXPECT_EQ(bnw::current_job_name(), winner);
    EXPECT_EQ(reports.taken().back(), "stop " + winner);
    EXPECT_FALSE(zubal_busy_p());
  }
}

TEST_F(run_test, while_a_job_is_claimed_a_reload_is_refused_and_during_a_reload_no_job_starts) {
  std::promise<void> finish;
  std::shared_future<void> finished = finish.get_future().share();
  ASSERT_TRUE(bnw::bnw_start([finished] { finished.wait_for(std::chrono::seconds(20)); }, "holding"));
  EXPECT_TRUE(zubal_busy_p());
  // The constructor itself throws while the claim is held, so no reload object comes into being.
  EXPECT_EQ(botex_text_of([] { zu_registry_reload reload; }), "Machine is busy.");
  finish.set_value();
  bnw::bnw_release();
  {
    // The block keeps the reload alive across both refused starts and ends it before the checks
    // that follow.
    const zu_registry_reload reload;
    EXPECT_FALSE(bnw::bnw_start([] {}, "during reload"));
    // Asks for BNW_STOP on purpose: the word still reads BNW_RUN afterwards, which shows that a
    // refused start does not write it.
    EXPECT_FALSE(bnw::bnw_start_with_word(bnw::BNW_STOP, [] {}, "during reload"));
  }
  EXPECT_EQ(bnw::current_job_name(), "holding");
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_RUN);
}

TEST_F(run_test, on_the_job_thread_a_start_answers_empty_and_a_release_fails_with_edeadlk) {
  // Carries the results from the job thread to the test thread, which takes them before it
  // releases the job itself.
  std::promise<std::pair<bool, std::error_code>> inside;
  ASSERT_TRUE(bnw::bnw_start(
      [&inside] {
        const bool started = bnw::bnw_start([] {}, "nested") != nullptr;
        std::error_code release;
        // Caught inside the body, since a std::system_error leaving it would be reported as a
        // failure of the job. The code is the one the standard library gives when a thread tries
        // to join itself.
        try {
          bnw::bnw_release();
        } catch (const std::system_error& e) {
          release = e.code();
        }
        inside.set_value({started, release});
      },
      "outer"));
  const auto [started, release] = inside.get_future().get();
  bnw::bnw_release();
  EXPECT_FALSE(started);
  EXPECT_EQ(release, std::errc::resource_deadlock_would_occur);
  EXPECT_EQ(bnw::current_job_name(), "outer");
}

TEST_F(run_test, a_failing_step_around_the_job_is_logged_and_the_job_still_ends_in_order) {
  struct fault_case {
    const char* name;
    std::function<boost::signals2::connection()> arm;
    std::string logged;
  };
  const auto thrower = [] { throw std::runtime_error("listener broke"); };
  // The job itself throws a botex, so that all four signals are emitted and each armed listener
  // gets its turn. A listener that throws 42 is only logged as an unknown exception, whereas a job
  // body doing so ends the program.
  const std::vector<fault_case> cases = {
      {"start listener", [&] { return sig_bnw_start.connect([&](const std::string&) { thrower(); }); },
       "sig_bnw_start failed: listener broke"},
      {"busy listener", [&] { return sig_bnw_busy.connect([&](bool) { thrower(); }); },
       "sig_bnw_busy failed: listener broke"},
      {"error listener", [] { return sig_bnw_error.connect([](const botex&) { throw 42; }); },
       "sig_bnw_error failed: unknown exception"},
      {"stop listener", [] { return sig_bnw_stop.connect([](const std::string&) { BOT_THROW(BE_GENERIC, "no"); }); },
       "sig_bnw_stop failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Connected before the faulty listener, because signals2 calls slots in order of connection
    // and a throwing slot ends the emission. Connected later, the recorder would miss the "stop"
    // report in the stop listener case.
    job_reports reports;
    // Scoped, so the fault is disconnected at the end of its round and does not reach the next
    // case.
    const boost::signals2::scoped_connection fault = c.arm();
    ASSERT_TRUE(bnw::bnw_start([] { BOT_THROW(BE_SENSOR, "no air"); }, c.name));
    bnw::bnw_release();
    EXPECT_FALSE(zubal_busy_p());
    EXPECT_EQ(reports.taken().back(), std::string("stop ") + c.name);
    // At least one and not exactly one: the busy signal is emitted at both the start and the end
    // of a job, so its listener can fail twice.
    EXPECT_GE(log->count(c.logged), 1u);
  }
}

TEST_F(run_test, a_job_ends_in_order_without_the_lamps_and_without_the_journal) {
  // The card unbound: every lamp write fails. The session database closed: the journal fails.
  comizoa_uninit();
  db_s_close();
  job_reports reports;
  ASSERT_TRUE(bnw::bnw_start([] { BOT_THROW(BE_SENSOR, "no air"); }, "unlit"));
  bnw::bnw_release();
  // Both are opened again only after the release, so the job thread finds them closed for its
  // whole run.
  db_s_init();
  comizoa_init();
  EXPECT_FALSE(zubal_busy_p());
  EXPECT_EQ(reports.taken(), (std::vector<std::string>{"start unlit", "busy 1", "error 8 no air", "busy 0", "stop unlit"}));
  // The state is stored even though writing its lamps failed, and each of the three failures is
  // logged once, without stopping the steps after it.
  EXPECT_EQ(bnw::alarm_status(), bnw::ALARM_ERROR);
  EXPECT_EQ(log->count("the busy state failed"), 1u);
  EXPECT_EQ(log->count("the error state failed"), 1u);
  EXPECT_EQ(log->count("the exception journal failed"), 1u);
}

// The word is written even when no job runs; only the answer differs. Both words count as
// interrupted, but only BNW_PAUSE counts as paused, and clearing sets BNW_RUN, which is neither.
TEST_F(run_test, stop_requests_write_the_word_and_say_whether_a_job_runs) {
  EXPECT_FALSE(bnw::bnw_stop().asBool());
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_PAUSE);
  EXPECT_TRUE(bnw_pause_p());
  EXPECT_TRUE(bnw_interrupted_p());
  EXPECT_FALSE(bnw::bnw_stop_and_cleanup().asBool());
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_STOP);
  EXPECT_FALSE(bnw_pause_p());
  EXPECT_TRUE(bnw_interrupted_p());
  bnw_semaphore_clear();
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_RUN);
  EXPECT_FALSE(bnw_interrupted_p());

  std::promise<void> finish;
  std::shared_future<void> finished = finish.get_future().share();
  ASSERT_TRUE(bnw::bnw_start([finished] { finished.wait_for(std::chrono::seconds(20)); }, "cleanup"));
  // True means that a job was running when asked, not that it has stopped: this body ignores the
  // word and goes on until the promise is fulfilled.
  EXPECT_TRUE(bnw::bnw_stop_and_cleanup().asBool());
  finish.set_value();
  bnw::bnw_release();
  // The word outlives the job.
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_STOP);
  // A release with no job left returns at once.
  bnw::bnw_release();
}

TEST_F(run_test, the_close_of_the_program_stops_a_running_job_and_waits_for_its_end) {
  ASSERT_TRUE(bnw::bnw_start_with_word(bnw::BNW_RUN, run_until_stopped, "automatic"));
  ASSERT_TRUE(eventually([] { return bnw::alarm_status() == bnw::ALARM_BUSY; }));
  bnw::bnw_stop_and_release();
  EXPECT_FALSE(zubal_busy_p());
  EXPECT_EQ(bnw::alarm_status(), bnw::ALARM_ERROR);
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_PAUSE);
  // Idle, the close leaves the word alone.
  bnw::bnw_semaphore = bnw::BNW_STOP;
  // Unlike bnw_stop, which writes BNW_PAUSE even on an idle machine, this call writes the word
  // only if there is a job to stop, so BNW_STOP survives.
  bnw::bnw_stop_and_release();
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_STOP);
}

TEST_F(run_test, the_time_keys_read_now_when_absent_and_take_t_only_for_the_last_start) {
  // Bounds are used instead of equality because a second may tick over between the readings. The
  // clock counts whole seconds, so a value with a fraction could exceed the upper bound.
  const pt::ptime before = pt::second_clock::universal_time();
  const pt::ptime absent = bnw::db_last_backup();
  EXPECT_GE(absent, before);
  EXPECT_LE(absent, pt::second_clock::universal_time());

  struct key_case {
    const char* key;
    pt::ptime (*read)();
    void (*write)(const pt::ptime&);
    bool takes_t;
  };
  const std::vector<key_case> keys = {
      {"bnw_last_start", bnw::last_start, bnw::set_last_start_at, true},
      {"bnw_last_stop", bnw::last_stop, bnw::set_last_stop_at, false},
      {"db_last_backup", bnw::db_last_backup, bnw::set_db_last_backup_at, false},
  };
  const pt::ptime stamp = ptime_from_text("2026-03-04 05:06:07");
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    // Writing drops the fraction: 05:06:07.25 is stored as "05:06:07". Reading keeps one that is
    // present in the text, so ".5" below comes back as 500 ms.
    k.write(stamp + pt::microseconds(250000));
    EXPECT_EQ(running_get_string(k.key, ""), "2026-03-04 05:06:07");
    EXPECT_EQ(k.read(), stamp);
    running_set_string(k.key, "2026-03-04 05:06:07.5");
    EXPECT_EQ(k.read(), stamp + pt::milliseconds(500));
    running_set_string(k.key, "2026-03-04T05:06:07");
    if (k.takes_t) EXPECT_EQ(k.read(), stamp);
    else EXPECT_EQ(raised_by([&] { k.read(); }).substr(0, 2), "1 ");
    // A malformed text raises an error for all three keys; falling back to the present time is for
    // an absent key, not for one that cannot be parsed.
    running_set_string(k.key, "yesterday");
    EXPECT_EQ(raised_by([&] { k.read(); }).substr(0, 2), "1 ");
  }
}

}  // namespace
