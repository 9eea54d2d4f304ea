// The units per hour of an automatic job with realistic motion against the bound of its motion:
// tx50a on the simulated machine as the overhead benchmark runs it (controller a process of its own,
// programming in no time, clamps settling at once, vision off), but with the timed card, whose moves
// take their trapezoidal time and are logged. Bound = parts x 3600 / the logged motion (an XY move
// once, at its slower axis; the z moves apart); measured = parts x 3600 / the run's wall time. A job
// of --parts parts (500), --runs times (3): medians, ranges and the load average of each run.
// Target: measured at least 98 % of the bound.
//
//   build/release/bench/cycle_uph_bench [--parts N] [--runs N]
#include "base/debug.h"
#include "cycle_run.h"

#include <fmt/format.h>

#include <exception>
#include <vector>

namespace {

constexpr double target_ratio = 0.98;

}  // namespace

int main(int argc, char** argv) {
  // The benchmark's own records (the teaching of the checkpoint) from warnings on.
  log_set_severity(3);
  try {
    const cycle_arguments arguments = parse_cycle_arguments(argc, argv);
    std::vector<double> measured_uph, bound_uph, ratios;
    for (int run = 1; run <= arguments.runs; ++run) {
      const cycle_figures figures = run_cycle({.parts = arguments.parts, .timed_card = true});
      if (figures.parts <= 0 || !figures.motion || figures.motion->seconds() <= 0)
        throw std::runtime_error(fmt::format("the job counted {} parts and logged {:.3f} s of motion; it ended \"{}\"",
                                             figures.parts, figures.motion ? figures.motion->seconds() : 0.0,
                                             figures.end) +
                                 "\n" + figures.errors);
      const gantry_motion& motion = *figures.motion;
      const double measured = figures.parts * 3600.0 / figures.wall_seconds;
      const double bound = figures.parts * 3600.0 / motion.seconds();
      measured_uph.push_back(measured);
      bound_uph.push_back(bound);
      ratios.push_back(measured / bound);
      fmt::print("run {}: {} parts ({} failed), wall {:.2f} s, motion {:.2f} s ({} XY moves {:.2f} s, {} z moves "
                 "{:.2f} s), CPU {:.3f} ms/part; UPH {:.0f}, bound {:.0f}, ratio {:.4f}; end \"{}\", load {}\n",
                 run, figures.parts, figures.failed, figures.wall_seconds, motion.seconds(), motion.xy_moves,
                 motion.xy_seconds, motion.z_moves, motion.z_seconds, figures.cpu_seconds * 1000 / figures.parts,
                 measured, bound, measured / bound, figures.end, figures.load);
      std::fflush(stdout);
    }
    const double ratio = spread_of(ratios).median;
    fmt::print("UPH {}, bound {}, ratio {} (median [range] of {} runs)\n", describe(spread_of(measured_uph), 0),
               describe(spread_of(bound_uph), 0), describe(spread_of(ratios), 4), arguments.runs);
    fmt::print("P2: measured UPH / bound = {:.4f} (target at least {:.2f}: {}); load {}\n", ratio, target_ratio,
               ratio >= target_ratio ? "met" : "missed", load_average());
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stderr, "cycle_uph_bench: {}\n", error.what());
    return 1;
  }
}
