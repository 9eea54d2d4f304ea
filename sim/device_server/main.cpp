// The programmer-device server, simulated: the peer behind the programmer sites, here without
// programmers. It listens on 127.0.0.1 and answers the sites' GET requests under /api/v1/json/:
//   device/conf                       {"mode", "name", "sid", "quantity", "adapter:0"}
//   device/hwinfo, device/<d>/hwinfo  the hardware and adapter usage
//   device/valid                      {"valid": <serial numbers left>}
//   device/<d>/ready?mask=<m>         one flag per socket of the layout
//   device/<d>/ready_to_run?mask=<m>  the same
//   device/<d>/run/<op>?mask=<m>&embed=0   {"ack": "pass"}; the site is RUNNING from then on
//   device/<d>/status/                {"status": n}: 2 READY before a run, 1 RUNNING for the
//                                     programming time, then 3 DONE
//   device/<d>/opinfo/                each socket's result code
//   device/<d>/term                   {"ack": "pass"}
// Sockets are named as the server names them: "SKT1".."SKT8" on the M layouts, else the layout's
// own names ("S1".."S4" on S4). By default every socket is ready and every part passes.
//
// A control interface under /sim/ sets what it answers:
//   /sim/layout?name=<layout>
//   /sim/site?name=<d>[&ready=<flags>[;<flags>...]][&ready_to_run=<flags>[;...]][&codes=<codes>]
//            [&run_ms=<ms>][&after=<status>][&ack=<text>]
//       flags "1,0,1,1" per socket in order (missing ones 1); a list of answers is given in turn,
//       its last one repeated. codes "0,3,0,0" (missing ones 0, "-" leaves the socket out). after:
//       the status once the programming time is over (default 3).
//   /sim/conf?mode=..&name=..&sid=..&quantity=..&adapter=..   the members of device/conf
//   /sim/valid?count=<n>
//   /sim/hwinfo?name=<d>[&body=<json>][&device=<text>][&adapter=<label>][&absent=1]
//       the site's hardware: the whole answer body, or the device text and the adapter label in the
//       default answer ("PROG-<d>" and "ADP-<d>" unless given); absent=1 leaves the site out of the
//       answer of the whole server (absent=0 puts it back). A site appears in that answer once it
//       asked the server something or was set here.
//   /sim/answer?to=<conf|hwinfo|valid|ready|ready_to_run|run|status|opinfo|term|all>[&status=<code>]
//              [&body=<text>][&fill=<bytes>][&location=<url>][&delay_ms=<ms>][&silent=1][&raw=<bytes>]
//              [&hang_up=1]
//       from now on that request gets this answer: a status (default 200, 302 with a location), a
//       body (padded with blanks to the fill, or that many "x" without one), a redirection, a
//       delay, none at all, or raw bytes as they are instead of an answer; hang_up=1 closes the
//       connection after the answer, which told the client it could keep it;
//   /sim/reset   everything as at the start, the request log emptied;
//   /sim/log     the targets of the sites' requests so far, one a line, as they were sent;
//   /sim/most_at_once   the most requests that were ever being answered at the same time;
//   /sim/connections    how many connections carried the sites' requests.
//
//   device_server [--port <n>] [--log-file <path>] [--layout <name> | --model <key>] [--run-ms <ms>]
// The layout is S4 unless given, by its name or as the layout of a model's sites (such as tx20:
// simulated_machine.h). Port 0 takes a free one. Once listening it prints
// "device server listening on 127.0.0.1:<port>".
//
// Threads: one per connection (sim_http); the state is shared under one mutex.
#include "sim_http.h"
#include "simulated_machine.h"

#include "base/device_layouts.h"
#include "net/am.h"

#include <json/value.h>
#include <json/writer.h>
#include <json/reader.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace {

constexpr unsigned short default_port = 8080;
constexpr const char* api_root = "/api/v1/json/";

struct site_state {
  std::vector<std::string> ready;
  std::size_t ready_turn = 0;
  std::vector<std::string> ready_to_run;
  std::size_t ready_to_run_turn = 0;
  std::string codes;
  int run_ms = 0;
  int after = 3;
  std::string ack = "pass";
  std::optional<std::chrono::steady_clock::time_point> run_started;
  std::optional<std::string> hwinfo;
  std::optional<std::string> device;
  std::optional<std::string> adapter;
  bool absent = false;
};

struct server_state {
  std::mutex mutex;
  std::string layout = "S4";
  int run_ms = 1200;
  std::map<std::string, site_state> sites;
  std::map<std::string, sim_answer> overrides;
  Json::Value conf;
  int valid = 1000;
  std::vector<std::string> log;
  int in_flight = 0;
  int most_at_once = 0;
  std::set<std::uint64_t> connections;
  std::optional<std::ofstream> log_file;
};

server_state state;
std::string start_layout = "S4";
int start_run_ms = 1200;

const std::vector<std::string> request_kinds = {"conf", "hwinfo", "valid", "ready", "ready_to_run",
                                                "run", "status", "opinfo", "term"};

std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

sim_answer json_answer(const Json::Value& value) {
  sim_answer made;
  made.body = compact(value);
  return made;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// The layout's sockets as the server names them.
std::vector<std::string> server_sockets() {
  const auto& names = device_layout_sockets(state.layout);
  if (state.layout.empty() || state.layout[0] != 'M') return names;
  std::vector<std::string> renamed;
  for (std::size_t i = 0; i < names.size(); ++i) renamed.push_back("SKT" + std::to_string(i + 1));
  return renamed;
}

Json::Value default_conf() {
  Json::Value conf(Json::objectValue);
  const auto count = device_layout_sockets(state.layout).size();
  conf["mode"] = state.layout[0] == 'M' ? "GANG-" + std::to_string(count) : state.layout;
  conf["name"] = "simulated";
  conf["sid"] = "0";
  conf["quantity"] = "1000";
  conf["adapter:0"] = "SIM-ADAPTER";
  return conf;
}

void reset_state() {
  state.layout = start_layout;
  state.run_ms = start_run_ms;
  state.sites.clear();
  state.overrides.clear();
  state.conf = default_conf();
  state.valid = 1000;
  state.log.clear();
  state.most_at_once = 0;
  state.connections.clear();
}

site_state& site(const std::string& name) {
  auto [found, made] = state.sites.try_emplace(name);
  if (made) found->second.run_ms = state.run_ms;
  return found->second;
}

// The answer of this turn, the last one repeated once the list is spent.
Json::Value flags_answer(const std::vector<std::string>& turns, std::size_t& turn) {
  std::vector<std::string> flags;
  if (!turns.empty()) {
    flags = split(turns[std::min(turn, turns.size() - 1)], ',');
    ++turn;
  }
  Json::Value answer(Json::objectValue);
  const auto names = server_sockets();
  for (std::size_t i = 0; i < names.size(); ++i) answer[names[i]] = i >= flags.size() || flags[i] != "0";
  return answer;
}

int status_of(const site_state& s) {
  if (!s.run_started) return 2;
  const auto elapsed = std::chrono::steady_clock::now() - *s.run_started;
  return elapsed < std::chrono::milliseconds(s.run_ms) ? 1 : s.after;
}

Json::Value codes_answer(const site_state& s) {
  const auto codes = split(s.codes, ',');
  Json::Value answer(Json::objectValue);
  const auto names = server_sockets();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i < codes.size() && codes[i] == "-") continue;
    answer[names[i]] = i < codes.size() && !codes[i].empty() ? std::stoi(codes[i]) : 0;
  }
  return answer;
}

Json::Value hwinfo_of(const std::string& name, const site_state& s) {
  if (s.hwinfo) {
    Json::Value parsed;
    std::istringstream in(*s.hwinfo);
    std::string errors;
    if (Json::parseFromStream(Json::CharReaderBuilder(), in, &parsed, &errors)) return parsed;
  }
  Json::Value info(Json::objectValue);
  info["device"] = s.device.value_or("PROG-" + name);
  info["adapter"]["adapter"] = s.adapter.value_or("ADP-" + name);
  info["adapter"]["life"] = 10;
  info["adapter"]["usage"].append(0);
  return info;
}

// The answer to a device request of the kind; the caller holds the mutex.
sim_answer device_request(const std::string& kind, const std::string& name) {
  if (kind == "conf") return json_answer(state.conf);
  if (kind == "valid") {
    Json::Value answer(Json::objectValue);
    answer["valid"] = state.valid;
    return json_answer(answer);
  }
  if (kind == "hwinfo" && name.empty()) {
    Json::Value answer(Json::objectValue);
    for (auto& [site_name, s] : state.sites)
      if (!s.absent) answer[site_name] = hwinfo_of(site_name, s);
    return json_answer(answer);
  }
  site_state& s = site(name);
  if (kind == "hwinfo") return json_answer(hwinfo_of(name, s));
  if (kind == "ready") return json_answer(flags_answer(s.ready, s.ready_turn));
  if (kind == "ready_to_run") return json_answer(flags_answer(s.ready_to_run, s.ready_to_run_turn));
  if (kind == "run") {
    s.run_started = std::chrono::steady_clock::now();
    Json::Value answer(Json::objectValue);
    answer["ack"] = s.ack;
    return json_answer(answer);
  }
  if (kind == "status") {
    Json::Value answer(Json::objectValue);
    answer["status"] = status_of(s);
    return json_answer(answer);
  }
  if (kind == "opinfo") return json_answer(codes_answer(s));
  Json::Value answer(Json::objectValue);
  answer["ack"] = "pass";
  return json_answer(answer);
}

// The kind and device of an API path: "device/conf" ("conf", ""), "device/A1/run/0" ("run", "A1").
std::optional<std::pair<std::string, std::string>> request_of(const std::string& path) {
  if (path.rfind(api_root, 0) != 0) return std::nullopt;
  auto parts = split(path.substr(std::string(api_root).size()), '/');
  if (parts.size() < 2 || parts[0] != "device") return std::nullopt;
  if (parts.size() == 2) return std::make_pair(parts[1], std::string());
  std::string kind = parts[2];
  if (kind == "run" && parts.size() < 4) return std::nullopt;
  return std::make_pair(kind, am_form_decoded(parts[1]));
}

sim_answer api_request(const std::string& target, std::uint64_t connection) {
  const std::lock_guard lock(state.mutex);
  state.log.push_back(target);
  state.connections.insert(connection);
  if (state.log_file) *state.log_file << target << std::endl;
  state.most_at_once = std::max(state.most_at_once, ++state.in_flight);
  const auto request = request_of(sim_path_of(target));
  if (!request || std::find(request_kinds.begin(), request_kinds.end(), request->first) == request_kinds.end())
    return sim_plain(404, "unknown request");
  const auto& [kind, name] = *request;
  // A run that is answered otherwise still starts: the server took the request.
  sim_answer answer = device_request(kind, name);
  const auto overridden = state.overrides.find(kind);
  return overridden == state.overrides.end() ? answer : overridden->second;
}

sim_answer control(const std::string& target) {
  const std::string what = sim_path_of(target).substr(std::string("/sim/").size());
  const auto query = sim_query_of(target);
  const std::lock_guard lock(state.mutex);
  if (what == "layout") {
    const std::string layout = sim_text_or(query, "name", "");
    if (!device_layout_of(layout)) return sim_plain(400, "no such layout\n");
    state.layout = layout;
    state.conf = default_conf();
  } else if (what == "site") {
    const std::string name = sim_text_or(query, "name", "");
    if (name.empty()) return sim_plain(400, "name: the site\n");
    site_state& s = site(name);
    if (query.count("ready")) s.ready = split(query.at("ready"), ';'), s.ready_turn = 0;
    if (query.count("ready_to_run")) s.ready_to_run = split(query.at("ready_to_run"), ';'), s.ready_to_run_turn = 0;
    s.codes = sim_text_or(query, "codes", s.codes);
    s.run_ms = sim_number_or(query, "run_ms", s.run_ms);
    s.after = sim_number_or(query, "after", s.after);
    s.ack = sim_text_or(query, "ack", s.ack);
  } else if (what == "conf") {
    for (const char* member : {"mode", "name", "sid", "quantity"})
      if (query.count(member)) state.conf[member] = query.at(member);
    if (query.count("adapter")) state.conf["adapter:0"] = query.at("adapter");
  } else if (what == "valid") {
    state.valid = sim_number_or(query, "count", state.valid);
  } else if (what == "hwinfo") {
    const std::string name = sim_text_or(query, "name", "");
    if (name.empty()) return sim_plain(400, "name: the site\n");
    site_state& s = site(name);
    if (query.count("body")) s.hwinfo = query.at("body");
    if (query.count("device")) s.device = query.at("device");
    if (query.count("adapter")) s.adapter = query.at("adapter");
    if (query.count("absent")) s.absent = query.at("absent") == "1";
  } else if (what == "answer") {
    const std::string to = sim_text_or(query, "to", "");
    if (to == "all") {
      for (const auto& kind : request_kinds) state.overrides[kind] = sim_answer_of(query);
    } else if (std::find(request_kinds.begin(), request_kinds.end(), to) != request_kinds.end()) {
      state.overrides[to] = sim_answer_of(query);
    } else {
      return sim_plain(400, "to: a request kind or all\n");
    }
  } else if (what == "reset") {
    reset_state();
  } else if (what == "most_at_once") {
    return sim_plain(200, std::to_string(state.most_at_once) + "\n");
  } else if (what == "connections") {
    return sim_plain(200, std::to_string(state.connections.size()) + "\n");
  } else if (what == "log") {
    std::string lines;
    for (const auto& entry : state.log) lines += entry + "\n";
    return sim_plain(200, lines);
  } else {
    return sim_plain(404, "unknown control\n");
  }
  return sim_plain(200, "ok\n");
}

bool is_control(const std::string& target) { return target.rfind("/sim/", 0) == 0; }

sim_answer handle(const sim_request& request) {
  return is_control(request.target) ? control(request.target) : api_request(request.target, request.connection);
}

// A request of the sites counts as being answered until its answer goes out.
void answered(const std::string& target) {
  if (is_control(target)) return;
  const std::lock_guard lock(state.mutex);
  --state.in_flight;
}

}  // namespace

int main(int argc, char** argv) {
  const sim_options options = sim_parse_options(
      argc, argv, default_port,
      "device_server [--port <n>] [--log-file <path>] [--layout <name> | --model <key>] [--run-ms <ms>]",
      {"layout", "model", "run-ms"});
  if (options.extra.count("layout")) start_layout = options.extra.at("layout");
  if (options.extra.count("model")) {
    const std::string& model = options.extra.at("model");
    if (!simulated_model_offered(model)) {
      std::cerr << "device server: " << simulated_model_refusal(model) << "\n";
      return 2;
    }
    start_layout = simulated_site_layout(model);
  }
  if (!device_layout_of(start_layout)) {
    std::cerr << "device server: no layout " << start_layout << "\n";
    return 2;
  }
  if (options.extra.count("run-ms")) start_run_ms = std::atoi(options.extra.at("run-ms").c_str());
  {
    const std::lock_guard lock(state.mutex);
    reset_state();
    state.log_file = sim_open_log("device server", options);
  }
  return sim_serve_requests("device server", options.port, handle, answered);
}
