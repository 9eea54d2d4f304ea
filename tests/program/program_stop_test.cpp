// Close signals as a user's shell, a closed terminal or a service manager sends them, at random
// moments of the program's life: SIGTERM, SIGINT or SIGHUP from the exec on, during the start,
// while idle and during a run, with windows and without. A signal that finds the program's handler
// ends in the ordered stop: "Machine halted." and status 0, a run stopped as a user's stop; with
// windows the last box closes by itself, since nobody need be there to answer it. A signal that
// comes before the handler, while the loader still maps the program, ends it by its default action
// (or, by a hair, finds the handler after all); never does the program serve on.
//
// The moments come from a seed that every failure names; those of the start count from the exec,
// a share of them within its first half second. Before each signal the test reads what the program
// does with it from /proc, and holds the outcome to that.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "device_server.h"
#include "pin_check_station.h"
#include "proc_status.h"
#include "simulated_machine.h"
#include "sqlite_file.h"
#include "test_env.h"
#include "vision_service.h"
#include "xvfb.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <fcntl.h>
#include <json/value.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace fs = boost::filesystem;

namespace {

enum class phase { start, idle, run };

struct stop_case {
  const char* name;
  bool windows;
  phase when;
  int stops;
  // Started as a shell starts a program in the background, with SIGINT ignored, and sent SIGINT at once.
  bool sigint_ignored = false;
};

// 25 stops in all, half of them with windows.
const stop_case stop_cases[] = {
    {"headless_start", false, phase::start, 8},
    {"headless_idle", false, phase::idle, 1},
    {"headless_run", false, phase::run, 3},
    {"windowed_start", true, phase::start, 8},
    {"windowed_idle", true, phase::idle, 1},
    {"windowed_run", true, phase::run, 3},
    {"sigint_ignored_start", false, phase::start, 1, true},
};

constexpr int close_signals[] = {SIGTERM, SIGINT, SIGHUP};

// When in each phase a stop may come: of the start, every other one within its first half second;
// of the idle program, once every library thread that started with the program has long ended.
struct moment_span {
  std::chrono::milliseconds from;
  std::chrono::milliseconds to;
};
moment_span span_of(phase when, int stop) {
  using std::chrono::milliseconds;
  switch (when) {
    case phase::start: return stop % 2 == 0 ? moment_span{milliseconds(0), milliseconds(500)}
                                            : moment_span{milliseconds(0), milliseconds(15000)};
    case phase::idle: return {milliseconds(20000), milliseconds(30000)};
    case phase::run: break;
  }
  return {milliseconds(0), milliseconds(3000)};
}

const char* phase_name(phase when) {
  switch (when) {
    case phase::start: return "exec";
    case phase::idle: return "ready";
    case phase::run: break;
  }
  return "run";
}

// Whether the process has come to run the program's file (its exec done, its loader at work), as
// closely as polling sees it.
bool runs_the_program(int pid) {
  const fs::path program = fs::canonical(program_build_dir() / ZUBAL_PROGRAM_IN_BUILD);
  boost::system::error_code failed;
  for (int poll = 0; poll < 100000; ++poll) {
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", failed) == program) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// What the process does with the signal right now, as the kernel shows it: once it has a handler
// for any close signal, the program has them all.
enum class taken { by_handler, by_default, ignored };
taken how_taken(int pid, int signal) {
  const std::uint64_t caught = process_signal_set(pid, "SigCgt").value_or(0);
  if (std::any_of(std::begin(close_signals), std::end(close_signals),
                  [&](int close) { return signal_in(caught, close); }))
    return taken::by_handler;
  if (signal_in(process_signal_set(pid, "SigIgn").value_or(0), signal)) return taken::ignored;
  return taken::by_default;
}

std::ostream& operator<<(std::ostream& out, const stop_case& test) { return out << test.name; }

class program_stop_test : public temp_env_test, public ::testing::WithParamInterface<stop_case> {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    set_env("logger_severity", "0");
    set_env("pgng_uri", sites.uri().c_str());
    set_env("gateguard_uri", station.uri().c_str());
    set_env("cv_uri", vision.uri().c_str());
    // The simulated air sensors hold every part: a missed pick would end a run before its stop.
    set_envs(simulated_air_sensors());
    if (GetParam().when == phase::run) set_env("am_enable", "true");
    if (GetParam().windows) {
      ASSERT_FALSE(display.emplace().name().empty()) << "Xvfb did not start";
      set_env("ZUBAL_UI_DRIVER", (root / "driver.sock").c_str());
    }
    // The start-up script of the directory the program starts in makes the run's job and project.
    enter_directory(root / "started_in");
    fs::ofstream(root / "started_in" / "machine50a_init.lua")
        << "job_new(json_value('{\"name\": \"J\", \"info\": {}, \"qty\": 10}'))\n"
        << "project_new(json_value('{\"name\": \"P\", \"info\": {}, \"qty\": 10}'))\n";
  }

  std::unique_ptr<program_child> start() {
    const std::vector<std::string> arguments{GetParam().windows ? "--ui=wx" : "--ui=headless"};
    return std::make_unique<program_child>(GetParam().sigint_ignored ? ignoring_sigint() : root / "bin", "tx50a",
                                           arguments, std::nullopt, display ? display->name() : std::string());
  }

  // A directory whose tx50a runs the program as a shell runs a command with `&`: SIGINT ignored,
  // which the program inherits through its exec.
  fs::path ignoring_sigint() {
    const fs::path bin = root / "bin";
    const fs::path ignoring = root / "ignoring";
    fs::create_directories(bin);
    fs::create_directories(ignoring);
    if (!fs::exists(fs::symlink_status(bin / "tx50a")))
      fs::create_symlink(program_build_dir() / ZUBAL_PROGRAM_IN_BUILD, bin / "tx50a");
    fs::ofstream(ignoring / "tx50a") << "#!/bin/sh\ntrap '' INT\nexec '" << (bin / "tx50a").string() << "' \"$@\"\n";
    fs::permissions(ignoring / "tx50a", fs::owner_all);
    return ignoring;
  }

  // Each stop on data of its own, as a first start finds them.
  void fresh_data(int stop) {
    const fs::path data = root / ("stop" + std::to_string(stop));
    m_work = data / "programdata";
    m_output = data / "tmp";
    fs::create_directories(m_work);
    fs::create_directories(m_output);
    set_env("PROGRAMDATA", m_work.c_str());
    set_env("TMPDIR", m_output.c_str());
  }

  std::string log_text() const { return read_directory(m_output / "progent-tx50a" / "logs"); }

  std::string stored(const std::string& sql) const {
    return sqlite_scalar(m_work / "progent-tx50a" / "sessions8.db", sql);
  }

  // With windows: whether the last box came up as "Machine halted." closing by itself. The box is
  // up for 3 s; the driver is asked every 50 ms.
  bool halted_box_closes_by_itself(ui_driver& driver) {
    const Json::Value boxes = driver.until(
        "boxes",
        [](const Json::Value& all) { return all.isArray() && !all.empty() && all[all.size() - 1]["text"] == "Machine halted."; },
        std::chrono::seconds(120));
    return !boxes.isNull() && boxes[boxes.size() - 1]["closes_after_ms"].asInt() == 3000;
  }

  device_server_run sites{"S4", 3000};
  pin_check_station_run station;
  vision_service_run vision;
  std::optional<xvfb_display> display;
  fs::path m_work;
  fs::path m_output;
};

TEST_P(program_stop_test, a_close_signal_at_any_moment_ends_in_the_ordered_stop) {
  const stop_case& test = GetParam();
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int stop = 0; stop < test.stops; ++stop) {
    const int signal = test.sigint_ignored ? SIGINT : close_signals[stop % std::size(close_signals)];
    const moment_span span = span_of(test.when, stop);
    const std::chrono::milliseconds delay{
        test.sigint_ignored ? 0 : std::uniform_int_distribution<long>(span.from.count(), span.to.count() - 1)(random)};
    SCOPED_TRACE("seed " + std::to_string(seed) + ", stop " + std::to_string(stop) + ": signal " +
                 std::to_string(signal) + " " + std::to_string(delay.count()) + " ms after the " +
                 phase_name(test.when));
    fresh_data(stop);
    std::optional<ui_driver> driver;
    if (test.windows) driver.emplace(root / "driver.sock");
    auto child = start();
    auto from = std::chrono::steady_clock::now();
    if (test.sigint_ignored) {
      ASSERT_TRUE(runs_the_program(child->pid())) << "the shell did not start the program";
    }
    if (test.when != phase::start) {
      ASSERT_TRUE(child->wait_for_output(program_ready_text, 120)) << child->output().err;
      from = std::chrono::steady_clock::now();
    }
    if (test.when == phase::run) {
      const http_answer started =
          http_exchange(am_default_port, http_get_request("/api/v3/json/other/automatic/machine/start"));
      ASSERT_EQ(started.body, R"({"ack":true})") << started.raw;
      from = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_until(from + delay);
    const taken how = how_taken(child->pid(), signal);
    child->send_signal(signal);
    if (how == taken::ignored) {
      // Discarded, as whoever started the program asked, while the loader still maps it; the
      // program then takes the signal all the same.
      ASSERT_TRUE(eventually([&] { return how_taken(child->pid(), signal) == taken::by_handler; }))
          << "the program kept SIGINT ignored";
      child->send_signal(signal);
    }
    if (how != taken::by_default && test.windows) {
      EXPECT_TRUE(halted_box_closes_by_itself(*driver));
    }
    const process_result result = child->wait(120);
    if (how == taken::by_default) {
      EXPECT_THAT(result.status, ::testing::AnyOf(0, 128 + signal)) << result.err;
      if (HasFailure()) return;
      if (result.status != 0) continue;
    }
    EXPECT_EQ(result.status, 0) << result.err;
    if (!test.windows) {
      EXPECT_NE(result.out.find("Machine halted."), std::string::npos) << result.out;
    }
    if (test.when == phase::run) {
      EXPECT_NE(log_text().find("\"info\" : \"User requested a stop\""), std::string::npos);
      EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), "1");
    }
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(moments, program_stop_test, ::testing::ValuesIn(stop_cases),
                         [](const ::testing::TestParamInfo<stop_case>& info) { return std::string(info.param.name); });

using program_start_test = temp_env_test;

// The toolkit, its base and its web engine come with the windows only: a program without them runs
// none of their initialisers and threads.
TEST_F(program_start_test, only_the_program_with_windows_maps_the_toolkit) {
  set_env("logger_severity", "0");
  const xvfb_display display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  for (const bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "with windows" : "headless");
    program_child child(root / "bin", "tx50a", {windows ? "--ui=wx" : "--ui=headless"}, std::nullopt,
                        windows ? display.name() : "");
    ASSERT_TRUE(child.wait_for_output(program_ready_text, 120)) << child.output().err;
    const std::set<std::string> libraries = process_mapped_libraries(child.pid());
    for (const char* toolkit : {"libwx_gtk3u_core", "libgtk-3.so", "libwebkit2gtk", "libjavascriptcoregtk"}) {
      const bool mapped = std::any_of(libraries.begin(), libraries.end(),
                                      [&](const std::string& library) { return library.rfind(toolkit, 0) == 0; });
      EXPECT_EQ(mapped, windows) << toolkit;
    }
    child.send_signal(SIGTERM);
    EXPECT_EQ(child.wait(120).status, 0);
  }
}

// The lowest descriptor a child of the test starts without: the first one that the test has not
// open, or open only up to an exec.
int first_descriptor_free_in_a_child() {
  int descriptor = STDERR_FILENO + 1;
  for (int flags = 0; (flags = fcntl(descriptor, F_GETFD)) >= 0 && !(flags & FD_CLOEXEC);) ++descriptor;
  return descriptor;
}

// Without a descriptor to spare for the close signals' pipe the program could not promise its
// ordered stop: a failed start, said so. The loader still gets the one descriptor it opens each
// library with.
TEST_F(program_start_test, close_signals_that_cannot_be_taken_fail_the_start) {
#if defined(__SANITIZE_ADDRESS__)
  if (program_is_this_builds())
    GTEST_SKIP() << "the sanitizers' checks need descriptors of their own before the program's first statement";
#endif
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const auto one_free = static_cast<unsigned long>(first_descriptor_free_in_a_child()) + 1;
  program_child child(root / "bin", "tx50a", {"--ui=headless"}, descriptor_limits{one_free, limit.rlim_max});
  const process_result result = child.wait(60);
  EXPECT_EQ(result.status, 255);
  EXPECT_THAT(result.err, ::testing::HasSubstr("The close signals cannot be taken: its pipe: Too many open files"));
  EXPECT_EQ(result.out.find(program_ready_text), std::string::npos);
}

}  // namespace
