// The tape step server, simulated: the program that moves the tapes of the step-server tape
// feeders, here without tapes. It listens on 127.0.0.1 and answers the feeders' requests, the last
// path segment naming the request:
//   g?step=<n>    a step of the tape feeder in        200 "ok"
//   go?step=<n>   n pockets of the tape feeder out    200 "ok"
//   good          is the tape feeder out ready?       200 "yes"
// A step count that is not a positive number is answered 400, any other request 404.
//
// A control interface under /sim/ lets a test or an operator make the answers go wrong:
//   /sim/answer?to=<g|go|good|all>[&status=<code>][&body=<text>][&fill=<bytes>][&delay_ms=<ms>]
//              [&silent=1][&location=<url>]
//       the answer to that request from now on: a status (default 200, 302 with a location), a body
//       (padded with blanks to the fill, or that many "x" without one), an answer only after the delay, no answer at all (the connection is
//       held until the client gives up), or a redirection;
//   /sim/reset         every answer as at the start, the request log emptied;
//   /sim/log           the targets of the feeders' requests so far, one a line;
//   /sim/most_at_once  the most requests that were ever being answered at the same time.
// Requests outside /sim/ are logged, also those that follow a redirection (the target /landing
// answers 200 "landed").
//
//   tape_step_server [--port <n>] [--log-file <path>]
// Port 0 takes a free one. Once listening it prints "tape step server listening on
// 127.0.0.1:<port>"; with a log file it also appends every logged target there. SIGINT or SIGTERM
// ends it.
//
// One thread per connection (sim_http); the answers, the log and the counters are shared under one
// mutex.
#include "sim_http.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr unsigned short default_port = 9359;

const std::map<std::string, sim_answer> default_answers = {
    {"g", sim_plain(200, "ok")},
    {"go", sim_plain(200, "ok")},
    {"good", sim_plain(200, "yes")},
};

struct server_state {
  std::mutex mutex;
  std::map<std::string, sim_answer> answers = default_answers;
  std::vector<std::string> log;
  int in_flight = 0;
  int most_at_once = 0;
  std::optional<std::ofstream> log_file;
};

server_state state;

std::string last_segment(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool is_control(const std::string& target) { return target.rfind("/sim/", 0) == 0; }

bool positive_number(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return std::stoi(text) > 0;
}

// The answer to a control request.
sim_answer control(const std::string& target) {
  const std::string what = last_segment(sim_path_of(target));
  const std::lock_guard lock(state.mutex);
  if (what == "answer") {
    const auto query = sim_query_of(target);
    const auto to = query.find("to");
    if (to == query.end() || (to->second != "all" && !default_answers.count(to->second)))
      return sim_plain(400, "to: g, go, good or all\n");
    for (auto& [name, current] : state.answers)
      if (to->second == "all" || to->second == name) current = sim_answer_of(query, sim_plain(200, ""));
    return sim_plain(200, "ok\n");
  }
  if (what == "reset") {
    state.answers = default_answers;
    state.log.clear();
    state.most_at_once = 0;
    return sim_plain(200, "ok\n");
  }
  if (what == "log") {
    std::string lines;
    for (const auto& entry : state.log) lines += entry + "\n";
    return sim_plain(200, lines);
  }
  if (what == "most_at_once") return sim_plain(200, std::to_string(state.most_at_once) + "\n");
  return sim_plain(404, "unknown control\n");
}

// The answer to a feeder's request, logged and counted as being answered until `finished`.
sim_answer feeder_request(const std::string& target) {
  const std::lock_guard lock(state.mutex);
  state.log.push_back(target);
  if (state.log_file) *state.log_file << target << std::endl;
  state.most_at_once = std::max(state.most_at_once, ++state.in_flight);
  const std::string path = sim_path_of(target);
  if (path == "/landing") return sim_plain(200, "landed");
  const std::string name = last_segment(path);
  const auto found = state.answers.find(name);
  if (found == state.answers.end()) return sim_plain(404, "unknown request");
  if (name != "good" && !positive_number(sim_text_or(sim_query_of(target), "step", ""))) return sim_plain(400, "bad step");
  return found->second;
}

void finished(const std::string& target) {
  if (is_control(target)) return;
  const std::lock_guard lock(state.mutex);
  --state.in_flight;
}

}  // namespace

int main(int argc, char** argv) {
  const sim_options options =
      sim_parse_options(argc, argv, default_port, "tape_step_server [--port <n>] [--log-file <path>]");
  state.log_file = sim_open_log("tape step server", options);
  return sim_serve(
      "tape step server", options.port,
      [](const std::string& target) { return is_control(target) ? control(target) : feeder_request(target); },
      finished);
}
