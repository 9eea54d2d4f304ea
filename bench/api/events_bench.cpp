// How late a run's end reaches the WebSocket clients of the whole program under the load of a
// line's monitoring clients: tx50a on the simulated machine as the cycle's benchmarks run it (the
// controller a process of its own, the card's moves taking their time), a job of --parts parts
// (100), --runs times (3) in each of three cases, the load started 3 s before the run:
// - unloaded: 50 WebSocket clients;
// - polling: the same and 64 API clients, each asking every 56 ms in turn machine_status and 13
//   queries without their parameter, which fail (about 1,000 error answers a second, each of them
//   broadcast to every client);
// - flood: the same 64 clients asking as fast as the server answers.
// The clients offer permessage-deflate, as browsers do. For each run: the delay of
// {"action":"brave_stop"} at each client from the record "Job done." of the run's end (median and
// largest), the clients that got it within 30 s of that, those closed with code 1008 for not
// keeping up, and wrk's rate of error answers. Target: the largest delay under 1 s in every case.
//
//   build/release/bench/events_bench [--parts N] [--runs N]
#include <utility>  // before asio: its headers use std::exchange without including it

#include "base/debug.h"
#include "broadcast_listeners.h"
#include "cycle_run.h"
#include "net/am.h"
#include "program_machine.h"
#include "test_env.h"
#include "wrk_run.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace {

constexpr int ws_clients = 50;
constexpr int listener_threads = 5;
constexpr int api_clients = 64;
constexpr double target_ms = 1000;
constexpr auto arrival_bound = std::chrono::seconds(30);
constexpr auto load_settling = std::chrono::seconds(3);
const char* const stop_text = R"({"action":"brave_stop"})";

// Queries that answer 501 when called without their parameter, and one that answers.
const std::vector<std::string> failing_queries{
    "device_status", "device_opinfo", "device_conf", "device_hwinfo", "device_used",  "device_info", "io_use",
    "cell_pos",      "option",        "nozzle_used", "slot_used",     "io_used",      "slot_is_bad"};
const char* const answering_query = "machine_status";

enum class load { none, polling, flood };
const std::map<load, const char*> load_names{{load::none, "unloaded"}, {load::polling, "polling"}, {load::flood, "flood"}};

std::string wrk_script(load kind) {
  std::string paths;
  for (const auto& query : failing_queries) paths += "\"/api/v3/json/query/" + query + "\", ";
  paths += std::string("\"/api/v3/json/query/") + answering_query + "\"";
  std::string script = "local paths = {" + paths + "}\nlocal n = 0\n";
  script += "request = function()\n  n = n + 1\n  return wrk.format(\"GET\", paths[n % #paths + 1])\nend\n";
  if (kind == load::polling) script += "delay = function() return 56 end\n";
  return script;
}

// The time of the last record holding the text, as the log writes its times (local time) at the
// head of a record's first line.
std::optional<pt::ptime> record_time(const std::string& log, const std::string& text) {
  std::optional<pt::ptime> record, found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream stamp(line.substr(0, line.find(": <")));
    stamp.imbue(std::locale(std::locale::classic(), new pt::time_input_facet("%Y-%b-%d %H:%M:%S%F")));
    if (pt::ptime when; stamp >> when) record = when;
    if (line.find(text) != std::string::npos) found = record;
  }
  return found;
}

// The queries of the list that answer on this machine instead of failing.
std::vector<std::string> answering_queries(program_machine& machine) {
  std::vector<std::string> found;
  for (const auto& query : failing_queries)
    if (!machine.query(query).isMember("error")) found.push_back(query);
  return found;
}

struct case_figures {
  int reached = 0;
  int closed_1008 = 0;
  std::vector<double> delays_ms;
  double error_answers_per_s = 0;
  int parts = 0;
  double wall_seconds = 0;
  std::string load_average;
};

// The listeners and the load around one run.
class monitored_run {
public:
  explicit monitored_run(load kind) : m_kind(kind) {}

  void before(program_machine& machine) {
    m_answering = answering_queries(machine);
    m_listeners = std::make_unique<broadcast_listeners>(am_default_port, ws_clients, true, listener_threads, stop_text);
    if (m_kind == load::none) return;
    std::ofstream(m_script.path().string() + "/load.lua") << wrk_script(m_kind);
    m_wrk = std::make_unique<wrk_in_background>(am_default_port, "/", api_clients, m_script.path() / "load.lua");
    // The run starts into the load as it goes on, not into its first requests.
    std::this_thread::sleep_for(load_settling);
  }

  void after(program_machine& machine) {
    const auto deadline = std::chrono::steady_clock::now() + arrival_bound;
    const auto all_arrived = [this] {
      const auto arrivals = m_listeners->arrivals();
      return std::all_of(arrivals.begin(), arrivals.end(), [](const auto& when) { return when.has_value(); });
    };
    while (!all_arrived() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (m_wrk) {
      const wrk_figures figures = m_wrk->stop();
      if (figures.requests_per_s)
        m_figures.error_answers_per_s = figures.non_2xx.value_or(0) / std::max(figures.requests, 1.0) * *figures.requests_per_s;
    }
    m_figures.closed_1008 = m_listeners->closed_with(1008);
    const std::string log = machine.log();
    const auto made = record_time(log, "Job done.");
    if (!made) throw std::runtime_error("no record \"Job done.\" in the log:\n" + log.substr(log.size() > 3000 ? log.size() - 3000 : 0));
    for (const auto& arrival : m_listeners->arrivals()) {
      if (!arrival) continue;
      ++m_figures.reached;
      m_figures.delays_ms.push_back(static_cast<double>((*arrival - *made).total_microseconds()) / 1000);
    }
    m_listeners.reset();
  }

  case_figures figures() const { return m_figures; }
  const std::vector<std::string>& answering() const { return m_answering; }

private:
  load m_kind;
  std::vector<std::string> m_answering;
  temp_dir m_script;
  std::unique_ptr<broadcast_listeners> m_listeners;
  std::unique_ptr<wrk_in_background> m_wrk;
  case_figures m_figures;
};

case_figures run_case(load kind, int parts) {
  monitored_run around(kind);
  cycle_setup setup;
  setup.parts = parts;
  // The moves take their time: the run lasts as long as on a machine, the load meets all of it.
  setup.timed_card = true;
  setup.before_run = [&](program_machine& machine) { around.before(machine); };
  setup.after_run = [&](program_machine& machine) { around.after(machine); };
  const cycle_figures cycle = run_cycle(setup);
  if (cycle.end != "Job done.")
    throw std::runtime_error(fmt::format("the job ended \"{}\"\n{}", cycle.end, cycle.errors));
  if (!around.answering().empty())
    throw std::runtime_error(fmt::format("queries meant to fail answer: {}", fmt::join(around.answering(), ", ")));
  case_figures figures = around.figures();
  figures.parts = cycle.parts;
  figures.wall_seconds = cycle.wall_seconds;
  figures.load_average = cycle.load;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  log_set_severity(3);
  try {
    const cycle_arguments arguments = parse_cycle_arguments(argc, argv, {.parts = 100, .runs = 3});
    std::map<load, std::vector<double>> medians, maxima;
    bool met = true;
    for (int run = 1; run <= arguments.runs; ++run) {
      for (const load kind : {load::none, load::polling, load::flood}) {
        const case_figures figures = run_case(kind, arguments.parts);
        const spread delays = spread_of(figures.delays_ms);
        medians[kind].push_back(delays.median);
        maxima[kind].push_back(delays.high);
        met = met && figures.reached == ws_clients && delays.high < target_ms;
        fmt::print("run {} {:>8}: brave_stop at {}/{} clients, delay median {:.1f} ms, max {:.1f} ms; closed 1008: {}; "
                   "error answers {:.0f}/s; job of {} parts {:.2f} s; load {}\n",
                   run, load_names.at(kind), figures.reached, ws_clients, delays.median, delays.high,
                   figures.closed_1008, figures.error_answers_per_s, figures.parts, figures.wall_seconds,
                   figures.load_average);
        std::fflush(stdout);
      }
    }
    for (const load kind : {load::none, load::polling, load::flood})
      fmt::print("{:>8}: delay median {} ms, max {} ms (median [range] of {} runs)\n", load_names.at(kind),
                 describe(spread_of(medians[kind]), 1), describe(spread_of(maxima[kind]), 1), arguments.runs);
    fmt::print("brave_stop at every client within {:.0f} ms in every run: {}; load {}\n", target_ms,
               met ? "met" : "missed", load_average());
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stderr, "events_bench: {}\n", error.what());
    return 1;
  }
}
