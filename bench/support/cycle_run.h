// One automatic job of the whole program on the simulated machine, measured from outside, for the
// cycle's benchmarks: the controller runs as a process of its own (program_machine), so that the
// CPU counted is its own and the simulated peers' is not. The device server programs a part in no
// time, the clamps settle at once, the vision is off unless the footprint check is asked for; the
// motion card is instant, or timed (its moves logged, from which the motion bound follows).
//
// Everything runs on the caller's thread, one job at a time (the API's port is fixed), each in its
// own temporary directories.
#pragma once

#include <boost/filesystem/path.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class program_machine;

struct cycle_setup {
  int parts = 500;
  // The card's moves take their trapezoidal time (ZUBAL_TIMED_CARD).
  bool timed_card = false;
  // The footprint check of the loaded nozzles over the fixed camera (automatic_vision).
  bool footprint = false;
  // The pass marks written to "perform.csv" (automatic_use_checkpoint).
  bool marks = false;
  // Called with the machine ready for the job just before the run starts, and once it has ended
  // (its books written) before the controller stops: what a benchmark does around the run.
  std::function<void(program_machine&)> before_run = nullptr;
  std::function<void(program_machine&)> after_run = nullptr;
};

// The time between the marks "<label>+" and "<label>-" of the passes, by label.
struct mark_time {
  std::string label;
  int count = 0;
  double total_ms = 0;
};

// The gantry's motion as the timed card logged it: the XY moves counted once (at their slower
// axis), the z moves apart; the rotations, which run beside them, are not counted.
struct gantry_motion {
  int xy_moves = 0;
  double xy_seconds = 0;
  int z_moves = 0;
  double z_seconds = 0;
  double seconds() const { return xy_seconds + z_seconds; }
};

struct cycle_figures {
  int parts = 0;            // pass + fail of the job's books
  int failed = 0;
  double wall_seconds = 0;  // from the start request to the end of the run
  double cpu_seconds = 0;   // the controller's, all its threads, over the same span
  std::string end;          // the last exception's info ("Job done." when the job was done)
  std::string load;         // /proc/loadavg at the end of the run
  std::string errors;       // the log's first error records when the job was not done
  std::vector<mark_time> marks;
  std::optional<gantry_motion> motion;
};

// Runs one job of setup.parts parts; std::runtime_error when the machine cannot run it.
cycle_figures run_cycle(const cycle_setup& setup);

// ---- what the figures are made of (each reads what a run left behind) ----

// User and system time of the process and all its threads, ended ones too, in seconds.
double process_cpu_seconds(int pid);
// The first three fields of /proc/loadavg.
std::string load_average();
// The marks of every pass of the file, paired "<label>+" with the next "<label>-" of the pass.
std::vector<mark_time> read_marks(const boost::filesystem::path& perform_csv);
// The gantry axes' moves of the timed card's log: axes 0 and 1 (x and y), axis 2 (z).
gantry_motion read_gantry_motion(const std::string& move_log);

// The median and the range of repeated figures.
struct spread {
  double median = 0;
  double low = 0;
  double high = 0;
};
spread spread_of(std::vector<double> values);
// "median [low .. high]" with the given decimals.
std::string describe(const spread& figures, int decimals);

// The options of a benchmark's command line: "--parts N" and "--runs N", each in place of its
// default.
struct cycle_arguments {
  int parts = 500;
  int runs = 3;
};
cycle_arguments parse_cycle_arguments(int argc, char** argv, cycle_arguments defaults = {});
