/*
 * Measures one whole job run of the machine program, started in a temporary directory of its own.
 * run_cycle sets the environment, starts and configures the program, times the run by wall clock
 * and by the process's CPU time, and after the stop sums up the performance marks and the card's
 * move log. The remaining functions serve a caller that repeats runs: they parse its arguments and
 * condense the figures into median and range.
 */
#include <utility>  // before asio: its headers use std::exchange without including it

#include "cycle_run.h"

#include "base/json_utils.h"
#include "motion/comizoa_sim.h"
#include "program_machine.h"
#include "test_env.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

constexpr auto run_limit = std::chrono::hours(2);
const char* const model = "tx50a";

// A null value removes the variable, which is not the same as setting it empty.
void set_variable(const std::string& name, const char* value) {
  if (value) setenv(name.c_str(), value, 1);
  else unsetenv(name.c_str());
}

// The variables a run sets, given back their values when it ends: the next run starts from the
// benchmark's own environment, not from directories that are gone.
class run_environment {
public:
  run_environment() = default;
  run_environment(const run_environment&) = delete;
  run_environment& operator=(const run_environment&) = delete;
  ~run_environment() {
    for (const auto& [name, value] : m_saved) set_variable(name, value ? value->c_str() : nullptr);
  }
  void set(const std::string& name, const char* value) {
    // Only the first set of a name saves its old value. With A absent, setting it to 1 and then to
    // 2 still keeps nullopt, so the destructor unsets it.
    if (!m_saved.count(name)) {
      const char* before = std::getenv(name.c_str());
      m_saved.emplace(name, before ? std::optional<std::string>(before) : std::nullopt);
    }
    set_variable(name, value);
  }

private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int number_or_zero(const std::string& text) { return text.empty() ? 0 : std::stoi(text); }

std::string first_errors(const std::string& log, int count) {
  std::istringstream lines(log);
  std::string errors;
  for (std::string line; count > 0 && std::getline(lines, line);)
    if (line.find("<error>") != std::string::npos) {
      errors += line + "\n";
      --count;
    }
  return errors;
}

}  // namespace

cycle_figures run_cycle(const cycle_setup& setup) {
  // The order of these locals matters: on return or on an exception the machine goes first, then
  // the variables get their old values back, and the directory object goes last.
  const temp_dir root;
  run_environment environment;
  const std::string move_log = (root.path() / "moves.log").string();
  // Without the timed card the variable is removed, so a value from the benchmark's own
  // environment does not reach the program.
  environment.set(comizoa_sim::timed_card_variable, setup.timed_card ? move_log.c_str() : nullptr);
  program_machine_setup machine_setup;
  machine_setup.model = model;
  machine_setup.run_ms = 0;
  machine_setup.config = {{"automatic_use_checkpoint", setup.marks ? "true" : "false"}};
  program_machine machine(root.path(), machine_setup,
                          [&](const std::string& name, const char* value) { environment.set(name, value); });
  // The pin check, on as scripts/run has it, goes by its checkpoint.
  machine.teach("Gateguard_checkpoint", "300 300 0");
  machine.start();
  for (const char* wait : {"clamp_on_wait", "clamp_off_wait"}) machine.set_option(wait, "0");
  machine.set_option("automatic_vision", setup.footprint ? "1" : "0");
  machine.connect();
  machine.fill_job(string_to_json(fmt::format(R"({{"name":"BENCH","qty":{{"qty":{},"ctrl":2}},"info":{{}}}})", setup.parts)));

  if (setup.before_run) setup.before_run(machine);
  cycle_figures figures;
  // The CPU readings enclose the clock's, so the time spent reading /proc is not part of the wall
  // time.
  const double cpu_before = process_cpu_seconds(machine.pid());
  const auto started = std::chrono::steady_clock::now();
  if (!machine.start_run()) throw std::runtime_error("the run was not started");
  const run_end end = machine.wait_for_run_end(std::chrono::duration_cast<std::chrono::seconds>(run_limit));
  figures.wall_seconds = seconds_since(started);
  figures.cpu_seconds = process_cpu_seconds(machine.pid()) - cpu_before;
  figures.load = load_average();
  figures.end = end.status["payload"]["last_error"]["last_error"]["info"].asString();
  figures.parts = number_or_zero(machine.book("SELECT pass + fail FROM job9 ORDER BY rowid DESC LIMIT 1;"));
  figures.failed = number_or_zero(machine.book("SELECT fail FROM job9 ORDER BY rowid DESC LIMIT 1;"));
  if (setup.after_run) setup.after_run(machine);
  machine.stop();
  // The log, the marks and the moves are read after the stop and copied into the figures here,
  // because the run's directory does not outlive this function.
  if (figures.end != "Job done.") figures.errors = first_errors(machine.log(), 20);
  if (setup.marks) figures.marks = read_marks(root.path() / "tmp" / (std::string("progent-") + model) / "perform.csv");
  if (setup.timed_card) figures.motion = read_gantry_motion(move_log);
  return figures;
}

double process_cpu_seconds(int pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string line;
  if (!std::getline(stat, line)) throw std::runtime_error(fmt::format("no process {}", pid));
  // The name in parentheses may hold blanks; the fields after it start with the state (field 3),
  // utime and stime are fields 14 and 15.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int number = 3; number < 14; ++number) fields >> field;
  long long user = 0, system = 0;
  fields >> user >> system;
  // Clock ticks to seconds: at 100 ticks per second, 250 user and 50 system ticks give 3.0.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Each line is a label, a sign and, after the comma, a time: pick+,1000 and pick-,3500 add one
// count and 2.5 ms to pick. A blank line ends a pass and drops the marks still open, so a step
// left unfinished is not paired with a close in the next pass. A file that cannot be opened gives
// an empty list.
std::vector<mark_time> read_marks(const fs::path& perform_csv) {
  std::vector<mark_time> marks;
  std::map<std::string, std::size_t> index;
  // The open marks of the pass under way: label and time in microseconds.
  std::vector<std::pair<std::string, double>> open;
  std::ifstream file(perform_csv.string());
  for (std::string line; std::getline(file, line);) {
    if (line.empty()) {
      open.clear();
      continue;
    }
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || comma < 2) continue;
    const std::string label = line.substr(0, comma - 1);
    const char side = line[comma - 1];
    const double at = std::atof(line.c_str() + comma + 1);
    if (side == '+') {
      open.emplace_back(label, at);
      continue;
    }
    if (side != '-') continue;
    // Searched from the back, so a label opened twice closes its innermost mark first. A close
    // without an opening is ignored.
    const auto opened = std::find_if(open.rbegin(), open.rend(), [&](const auto& mark) { return mark.first == label; });
    if (opened == open.rend()) continue;
    const auto [found, made] = index.try_emplace(label, marks.size());
    if (made) marks.push_back({label, 0, 0});
    marks[found->second].count += 1;
    marks[found->second].total_ms += (at - opened->second) / 1000;
    // base() of a reverse iterator points one element further on, hence the step before it.
    open.erase(std::next(opened).base());
  }
  return marks;
}

// Moves on axis 0, axis 1 or both count as xy, those on axis 2 alone as z. A move that mixes axes
// 0 and 2 enters neither sum.
gantry_motion read_gantry_motion(const std::string& move_log) {
  gantry_motion motion;
  for (const comizoa_sim::logged_move& move : comizoa_sim::read_move_log(move_log)) {
    const bool xy = std::all_of(move.axes.begin(), move.axes.end(), [](int axis) { return axis == 0 || axis == 1; });
    if (xy) {
      ++motion.xy_moves;
      motion.xy_seconds += move.seconds;
    } else if (move.axes == std::vector<int>{2}) {
      ++motion.z_moves;
      motion.z_seconds += move.seconds;
    }
  }
  return motion;
}

// Sorts its own copy. For 2, 4, 6, 10 the middle is index 2 and the median (4 + 6) / 2 = 5. No
// values give a default spread.
spread spread_of(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {median, values.front(), values.back()};
}

std::string describe(const spread& figures, int decimals) {
  return fmt::format("{:.{}f} [{:.{}f} .. {:.{}f}]", figures.median, decimals, figures.low, decimals, figures.high,
                     decimals);
}

// Takes names and values in pairs over the defaults, a repeated name keeping its last value. atoi
// gives 0 for text that does not start with a number, so the check for a positive value refuses
// that too.
cycle_arguments parse_cycle_arguments(int argc, char** argv, cycle_arguments defaults) {
  cycle_arguments arguments = defaults;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (value <= 0) throw std::invalid_argument(name + " takes a positive number");
    if (name == "--parts") arguments.parts = value;
    else if (name == "--runs") arguments.runs = value;
    else throw std::invalid_argument("unknown option " + name + " (--parts N, --runs N)");
  }
  // The program name plus whole pairs makes an odd count, so an even argc means a last name
  // without its value.
  if (argc % 2 == 0) throw std::invalid_argument(std::string(argv[argc - 1]) + " takes a number");
  return arguments;
}
