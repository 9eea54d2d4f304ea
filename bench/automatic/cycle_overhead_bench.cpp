// The controller's own work per part of an automatic job: tx50a on the simulated machine, its
// controller a process of its own, instant motion, programming in no time, clamps settling at once,
// vision off. A job of --parts parts (500) is run --runs times (3): the CPU of the controller
// process (all threads) and the wall time per part, their medians and ranges, each run with the
// load average at its end. Then one run with the pass marks on, their "perform.csv" breakdown, and
// the same job with the footprint check of every loaded nozzle on.
// Target: at most 1 ms of CPU per part.
//
//   build/release/bench/cycle_overhead_bench [--parts N] [--runs N]
#include "base/debug.h"
#include "cycle_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

constexpr double target_cpu_ms = 1.0;

struct per_part {
  std::vector<double> cpu_ms;
  std::vector<double> wall_ms;
};

void print_run(const char* what, int run, const cycle_figures& figures) {
  fmt::print("{} run {}: {} parts ({} failed), CPU {:.3f} ms/part, wall {:.3f} ms/part, end \"{}\", load {}\n", what,
             run, figures.parts, figures.failed, figures.cpu_seconds * 1000 / figures.parts,
             figures.wall_seconds * 1000 / figures.parts, figures.end, figures.load);
  std::fflush(stdout);
}

per_part measure(const char* what, const cycle_setup& setup, int runs) {
  per_part figures;
  for (int run = 1; run <= runs; ++run) {
    const cycle_figures measured = run_cycle(setup);
    if (measured.parts <= 0)
      throw std::runtime_error(fmt::format("{}: the job counted no part; it ended \"{}\"\n{}", what, measured.end,
                                           measured.errors));
    print_run(what, run, measured);
    figures.cpu_ms.push_back(measured.cpu_seconds * 1000 / measured.parts);
    figures.wall_ms.push_back(measured.wall_seconds * 1000 / measured.parts);
  }
  fmt::print("{}: CPU {} ms/part, wall {} ms/part (median [range] of {} runs)\n\n", what,
             describe(spread_of(figures.cpu_ms), 3), describe(spread_of(figures.wall_ms), 3), runs);
  return figures;
}

void print_marks(const cycle_figures& figures) {
  std::vector<mark_time> marks = figures.marks;
  std::sort(marks.begin(), marks.end(), [](const mark_time& a, const mark_time& b) { return a.total_ms > b.total_ms; });
  fmt::print("perform.csv of a run with the marks on ({} parts, wall {:.3f} ms/part, CPU {:.3f} ms/part, load {}):\n",
             figures.parts, figures.wall_seconds * 1000 / figures.parts, figures.cpu_seconds * 1000 / figures.parts,
             figures.load);
  fmt::print("  {:<36} {:>8} {:>12} {:>14} {:>8}\n", "mark", "count", "total ms", "us per part", "of wall");
  for (const mark_time& mark : marks)
    fmt::print("  {:<36} {:>8} {:>12.1f} {:>14.1f} {:>7.1f}%\n", mark.label, mark.count, mark.total_ms,
               mark.total_ms * 1000 / figures.parts, mark.total_ms / (figures.wall_seconds * 10));
  fmt::print("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The benchmark's own records (the teaching of the checkpoint) from warnings on.
  log_set_severity(3);
  try {
    const cycle_arguments arguments = parse_cycle_arguments(argc, argv);
    const per_part plain = measure("overhead", {.parts = arguments.parts}, arguments.runs);
    const cycle_figures marked = run_cycle({.parts = arguments.parts, .marks = true});
    print_marks(marked);
    const per_part footprint = measure("footprint on", {.parts = arguments.parts, .footprint = true}, arguments.runs);
    const double cpu = spread_of(plain.cpu_ms).median;
    fmt::print("P1: {:.3f} ms of controller CPU per part (target at most {:.1f} ms: {}); with the footprint check "
               "{:.3f} ms; load {}\n",
               cpu, target_cpu_ms, cpu <= target_cpu_ms ? "met" : "missed", spread_of(footprint.cpu_ms).median,
               load_average());
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stderr, "cycle_overhead_bench: {}\n", error.what());
    return 1;
  }
}
