// The program's start and its footprint at idle, headless and with windows (on an Xvfb display of
// its own): from the exec to its close-signal handlers in place (SigCgt of /proc/<pid>/status,
// polled without pause), from the exec to "is ready", and once idle (3 s after that) its resident
// memory, the shared libraries it has mapped and its threads. tx50a on a fresh home and work
// folder, without peers, started --runs times (5) in each mode: every run with the load average,
// then the medians [ranges].
//
//   build/release/bench/start_bench [--runs N]
// With ZUBAL_PROGRAM_BUILD it measures that build's program (an older checkout's, to compare).
#include "cycle_run.h"
#include "proc_status.h"
#include "test_env.h"
#include "xvfb.h"

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr std::chrono::seconds idle_after_ready{3};

struct start_figures {
  double handlers_ms = 0;
  double ready_ms = 0;
  double rss_mb = 0;
  double libraries = 0;
  double threads = 0;
};

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double status_number(int pid, const std::string& name) {
  return std::stod(process_status_line(pid, name).value_or("0"));
}

void use_directories(const fs::path& run) {
  for (const char* name : {"ZUBAL_HOME_PATH", "PROGRAMDATA", "TMPDIR"}) {
    const fs::path directory = run / name;
    fs::create_directories(directory);
    setenv(name, directory.c_str(), 1);
  }
}

start_figures measure_start(const fs::path& run, const std::string& display) {
  use_directories(run);
  const std::vector<std::string> arguments{display.empty() ? "--ui=headless" : "--ui=wx"};
  const auto exec = std::chrono::steady_clock::now();
  program_child child(run / "bin", "tx50a", arguments, std::nullopt, display);
  start_figures figures;
  while (!signal_in(process_signal_set(child.pid(), "SigCgt").value_or(0), SIGTERM))
    if (process_ended(child.pid())) throw std::runtime_error("the program ended in its start: " + child.wait(1).err);
  figures.handlers_ms = ms_since(exec);
  if (!child.wait_for_output(program_ready_text, 120))
    throw std::runtime_error("the program did not become ready: " + child.output().err);
  figures.ready_ms = ms_since(exec);
  std::this_thread::sleep_for(idle_after_ready);
  figures.rss_mb = status_number(child.pid(), "VmRSS") / 1024;  // kB
  figures.threads = status_number(child.pid(), "Threads");
  figures.libraries = static_cast<double>(process_mapped_libraries(child.pid()).size());
  child.send_signal(SIGTERM);
  const process_result result = child.wait(120);
  if (result.status != 0) throw std::runtime_error(fmt::format("the stop ended with {}: {}", result.status, result.err));
  return figures;
}

void measure_mode(const char* mode, const fs::path& root, const std::string& display, int runs) {
  std::vector<start_figures> all;
  for (int run = 1; run <= runs; ++run) {
    const start_figures figures = measure_start(root / fmt::format("{}{}", mode, run), display);
    fmt::print("{} run {}: handlers {:.1f} ms, ready {:.0f} ms, RSS {:.1f} MB, {:.0f} libraries, {:.0f} threads; "
               "load {}\n",
               mode, run, figures.handlers_ms, figures.ready_ms, figures.rss_mb, figures.libraries, figures.threads,
               load_average());
    std::fflush(stdout);
    all.push_back(figures);
  }
  const auto column = [&](double start_figures::*field) {
    std::vector<double> values;
    for (const start_figures& figures : all) values.push_back(figures.*field);
    return spread_of(values);
  };
  fmt::print("{}: exec to handlers {} ms, exec to ready {} ms, RSS {} MB, libraries {}, threads {} (median [range] of "
             "{} runs); load {}\n\n",
             mode, describe(column(&start_figures::handlers_ms), 1), describe(column(&start_figures::ready_ms), 0),
             describe(column(&start_figures::rss_mb), 1), describe(column(&start_figures::libraries), 0),
             describe(column(&start_figures::threads), 0), runs, load_average());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const cycle_arguments arguments = parse_cycle_arguments(argc, argv, {.runs = 5});
    const temp_dir root;
    setenv("logger_severity", "0", 1);
    fmt::print("program: {}\n", (program_build_dir() / "ui" / "txany").string());
    measure_mode("headless", root.path(), "", arguments.runs);
    const xvfb_display display;
    if (display.name().empty()) throw std::runtime_error("Xvfb did not start");
    measure_mode("windowed", root.path(), display.name(), arguments.runs);
    return 0;
  } catch (const std::exception& e) {
    fmt::print(stderr, "start_bench: {}\n", e.what());
    return 1;
  }
}
