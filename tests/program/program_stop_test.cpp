// Close signals as a user's shell or a service manager sends them, at random moments of the
// program's life: SIGTERM or SIGINT during the start, while idle and during a run, with windows and
// without. Each ends in the ordered stop: "Machine halted." and status 0, a run stopped as a user's
// stop; with windows the last box closes by itself, since nobody need be there to answer it.
//
// The moments come from a seed that every failure names. They count from the moment the program
// holds its single-instance lock: before its first statement the dynamic loader is still mapping
// its libraries, and a signal then ends it as it ends any program.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "device_server.h"
#include "pin_check_station.h"
#include "simulated_machine.h"
#include "sqlite_file.h"
#include "test_env.h"
#include "vision_service.h"
#include "xvfb.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <json/value.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace fs = boost::filesystem;

namespace {

enum class phase { start, run };

struct stop_case {
  const char* name;
  bool windows;
  phase when;
  int stops;
};

// 20 stops in all, half of them with windows.
const stop_case stop_cases[] = {
    {"headless_start", false, phase::start, 6},
    {"headless_run", false, phase::run, 4},
    {"windowed_start", true, phase::start, 6},
    {"windowed_run", true, phase::run, 4},
};

// How far into each phase a stop may come.
constexpr std::chrono::milliseconds start_span{15000};
constexpr std::chrono::milliseconds run_span{3000};

// Whether the process holds its single-instance lock, its first act after its handlers: it has the
// lock file open.
bool holds_instance_lock(int pid, const fs::path& lock_file) {
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  boost::system::error_code failed;
  for (fs::directory_iterator entry(descriptors, failed), end; !failed && entry != end; entry.increment(failed))
    if (fs::read_symlink(entry->path(), failed) == lock_file) return true;
  return false;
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
    return std::make_unique<program_child>(root / "bin", "tx50a", arguments, std::nullopt,
                                           display ? display->name() : std::string());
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
  const std::chrono::milliseconds span = test.when == phase::start ? start_span : run_span;
  std::uniform_int_distribution<long> moment(0, span.count() - 1);
  for (int stop = 0; stop < test.stops; ++stop) {
    const int signal = stop % 2 == 0 ? SIGTERM : SIGINT;
    const std::chrono::milliseconds delay{moment(random)};
    SCOPED_TRACE("seed " + std::to_string(seed) + ", stop " + std::to_string(stop) + ": signal " +
                 std::to_string(signal) + " " + std::to_string(delay.count()) + " ms into the " +
                 (test.when == phase::start ? "start" : "run"));
    fresh_data(stop);
    std::optional<ui_driver> driver;
    if (test.windows) driver.emplace(root / "driver.sock");
    auto child = start();
    ASSERT_TRUE(eventually([&] { return holds_instance_lock(child->pid(), m_output / "any.lock"); },
                           std::chrono::seconds(30)))
        << "the program did not start" << child->wait(1).err;
    if (test.when == phase::run) {
      ASSERT_TRUE(child->wait_for_output(program_ready_text, 120)) << child->output().err;
      const http_answer started =
          http_exchange(am_default_port, http_get_request("/api/v3/json/other/automatic/machine/start"));
      ASSERT_EQ(started.body, R"({"ack":true})") << started.raw;
    }
    std::this_thread::sleep_for(delay);
    child->send_signal(signal);
    if (test.windows) {
      EXPECT_TRUE(halted_box_closes_by_itself(*driver));
    }
    const process_result result = child->wait(120);
    EXPECT_EQ(result.status, 0) << result.err;
    if (!test.windows) {
      EXPECT_NE(result.out.find("Machine halted."), std::string::npos) << result.out;
    }
    if (test.when == phase::run) {
      EXPECT_NE(log_text().find("\"info\" : \"User requested a stop\""), std::string::npos);
      EXPECT_EQ(stored("SELECT value FROM running WHERE name = 'LAST_BNW_SIGN';"), "1");
    }
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(moments, program_stop_test, ::testing::ValuesIn(stop_cases),
                         [](const ::testing::TestParamInfo<stop_case>& info) { return std::string(info.param.name); });

}  // namespace
