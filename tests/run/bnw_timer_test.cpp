// The run timer on the running I/O service with a real sessions8.db: what a tick adds, cancels and
// double starts, a tick whose update fails, and the auto-probe values with their due rule.
#include "log_capture.h"
#include "records/bnw_counter.h"
#include "records_fixture.h"
#include "run/bnw_timer.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

using std::chrono::seconds;

// The ten values a tick adds to; a record kind without a current record reads -1.
struct ticked_values {
  std::int64_t job = -1, project = -1, session = -1;
  std::array<std::int64_t, 6> counters{};
  std::chrono::nanoseconds probe{};
};

ticked_values read_values() {
  ticked_values v;
  if (const auto job = this_job_info()) v.job = job->used;
  if (const auto project = this_project_info()) v.project = project->used;
  if (const auto session = this_session_info()) v.session = session->used;
  for (std::size_t i = 0; i < 6; ++i) v.counters[i] = period_counters()[i]->values().used;
  v.probe = auto_probe_run_time.load();
  return v;
}

class bnw_timer_test : public records_test {
protected:
  void SetUp() override {
    records_test::SetUp();
    bnw_timer_release();
    auto_probe_init();
    const auto now = boost::posix_time::second_clock::universal_time();
    for (bnw_counter* counter : period_counters()) counter->load(now, true);
  }
  void TearDown() override {
    bnw_timer_release();
    records_test::TearDown();
  }

  static void make_current_records(bool with_job) {
    if (with_job) job_new(json(R"({"name":"J1","info":{},"qty":100})"));
    project_new(json(R"({"name":"P1","info":{},"qty":100})"));
    session_new(json(R"({"name":"S1","info":{},"qty":100})"));
  }

  // Ticks until the probe's running time has grown by two seconds, then cancels; the ticks counted.
  static std::int64_t tick_twice_and_cancel() {
    bnw_timer_start();
    const bool ticked = eventually([] { return auto_probe_run_time.load() >= seconds(2); });
    bnw_timer_cancel();
    EXPECT_TRUE(ticked);
    return std::chrono::duration_cast<seconds>(auto_probe_run_time.load()).count();
  }
};

TEST_F(bnw_timer_test, every_tick_adds_a_second_to_each_current_record_each_counter_and_the_probe_time) {
  for (const bool with_job : {true, false}) {
    job_reset();
    project_reset();
    session_reset();
    make_current_records(with_job);
    auto_probe_init();
    const ticked_values before = read_values();

    const std::int64_t ticks = tick_twice_and_cancel();

    // The cancel has returned: no tick is under way any more, so every value has its final count.
    const ticked_values after = read_values();
    EXPECT_GE(ticks, 2);
    EXPECT_EQ(after.job, with_job ? before.job + ticks : -1);
    EXPECT_EQ(after.project, before.project + ticks);
    EXPECT_EQ(after.session, before.session + ticks);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(after.counters[i], before.counters[i] + ticks) << i;
  }
  // In memory only: the rows keep what they had.
  EXPECT_EQ(rows("SELECT used FROM project9;"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT count(*) FROM counter_hourly WHERE used <> 0;"), std::vector<std::string>{"0"});
}

TEST_F(bnw_timer_test, a_cancel_ends_the_ticking_once_and_a_cancel_without_ticking_does_nothing) {
  const log_capture log;
  bnw_timer_cancel();
  bnw_timer_cancel();

  bnw_timer_start();
  bnw_timer_cancel();
  bnw_timer_cancel();
  EXPECT_TRUE(eventually([&] { return log.count("canceled?") >= 1; }));
  EXPECT_EQ(log.count("canceled?"), 1u);

  // A stopped timer stays stopped; the next start ticks anew.
  EXPECT_GE(tick_twice_and_cancel(), 2);
}

TEST_F(bnw_timer_test, a_start_while_ticking_stops_the_running_timer_so_no_second_counts_twice) {
  make_current_records(true);
  const log_capture log;
  bnw_timer_start();
  bnw_timer_start();
  // The first timer's wait ends cancelled: only the second one ticks.
  EXPECT_TRUE(eventually([&] { return log.count("canceled?") >= 1; }));
  EXPECT_TRUE(eventually([] { return auto_probe_run_time.load() >= seconds(1); }));
  EXPECT_EQ(log.count("canceled?"), 1u);
  bnw_timer_cancel();
  EXPECT_TRUE(eventually([&] { return log.count("canceled?") >= 2; }));
  const ticked_values after = read_values();
  EXPECT_EQ(after.job, std::chrono::duration_cast<seconds>(after.probe).count());
}

TEST_F(bnw_timer_test, an_update_that_fails_costs_its_second_only_and_the_timer_ticks_on) {
  const struct {
    const char* thrown;
    std::function<void()> fail;
    std::string record;
  } cases[] = {
      {"botex", [] { BOT_THROW(BE_GENERIC, "counter row gone"); },
       "fatal __real_update__ with Found an error with message:\ncounter row gone"},
      {"standard exception", [] { throw std::runtime_error("clock went back"); },
       "fatal __real_update__ with clock went back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thrown);
    const log_capture log;
    std::atomic<int> ticks{0};
    bnw_timer_start([&] {
      if (++ticks == 1) c.fail();
    });
    EXPECT_TRUE(eventually([&] { return ticks.load() >= 2; }));
    bnw_timer_cancel();
    EXPECT_EQ(log.count(c.record), 1u);
    EXPECT_EQ(log.count("Unknown exception!"), 0u);
  }
}

TEST_F(bnw_timer_test, an_update_that_raises_anything_else_ends_the_program_after_its_message) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        log_to_stderr();
        bnw_timer_start([] { throw 42; });
        std::this_thread::sleep_for(seconds(30));
      },
      testing::ExitedWithCode(255), "fatal __real_update__\\..*Quiting \\.\\.\\.\nUnknown exception!");
}

TEST_F(bnw_timer_test, the_probe_values_come_from_the_configuration_and_a_probe_is_due_only_after_the_time) {
  configure({{"automatic_use_auto_probe", "true"}, {"automatic_probe_effective_time", "5"}});
  auto_probe_run_time.store(seconds(9));
  auto_probe_init();
  EXPECT_TRUE(auto_probe_enabled.load());
  EXPECT_EQ(auto_probe_effective_time.load(), 5);
  EXPECT_EQ(auto_probe_run_time.load(), seconds(0));

  const struct {
    bool enabled;
    std::chrono::nanoseconds run_time;
    bool due;
  } cases[] = {
      {true, seconds(0), false},
      {true, seconds(5), false},
      {true, seconds(5) + std::chrono::nanoseconds(1), true},
      {true, seconds(6), true},
      {false, seconds(60), false},
  };
  for (const auto& c : cases) {
    auto_probe_enabled.store(c.enabled);
    auto_probe_run_time.store(c.run_time);
    EXPECT_EQ(auto_probe_due_p(), c.due) << c.enabled << " " << c.run_time.count();
  }

  configure({{"automatic_use_auto_probe", nullptr}, {"automatic_probe_effective_time", nullptr}});
  auto_probe_init();
  EXPECT_FALSE(auto_probe_enabled.load());
  EXPECT_EQ(auto_probe_effective_time.load(), 900);
}

}  // namespace
