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
//       (or that many "x"), an answer only after the delay, no answer at all (the connection is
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
// One thread per connection; the answers, the log and the counters are shared under one mutex.
// Queries are decoded as the controller's own API server decodes them.
#include "net/am.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr unsigned short default_port = 9359;
// A connection that sends nothing for this long is closed, so no thread waits for ever.
constexpr int idle_seconds = 60;

struct answer {
  unsigned status = 200;
  std::string body;
  int delay_ms = 0;
  bool silent = false;
  std::string location;
};

answer plain(unsigned status, std::string body) {
  answer made;
  made.status = status;
  made.body = std::move(body);
  return made;
}

const std::map<std::string, answer> default_answers = {
    {"g", plain(200, "ok")},
    {"go", plain(200, "ok")},
    {"good", plain(200, "yes")},
};

struct server_state {
  std::mutex mutex;
  std::map<std::string, answer> answers = default_answers;
  std::vector<std::string> log;
  int in_flight = 0;
  int most_at_once = 0;
  std::optional<std::ofstream> log_file;
};

server_state state;

std::map<std::string, std::string> query_of(const std::string& target) {
  std::map<std::string, std::string> query;
  const auto mark = target.find('?');
  if (mark == std::string::npos) return query;
  std::size_t at = mark + 1;
  while (at <= target.size()) {
    auto end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    const auto equals = pair.find('=');
    if (!pair.empty()) {
      const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
      query[am_form_decoded(pair.substr(0, equals))] = am_form_decoded(value);
    }
    at = end + 1;
  }
  return query;
}

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

std::string last_segment(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool positive_number(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return std::stoi(text) > 0;
}

int number_or(const std::map<std::string, std::string>& query, const char* name, int fallback) {
  const auto found = query.find(name);
  if (found == query.end() || found->second.empty()) return fallback;
  try {
    return std::stoi(found->second);
  } catch (const std::exception&) {
    return fallback;
  }
}

answer answer_of(const std::map<std::string, std::string>& query) {
  answer made;
  const auto text = [&](const char* name) {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
  };
  made.location = text("location");
  made.status = static_cast<unsigned>(number_or(query, "status", made.location.empty() ? 200 : 302));
  made.body = text("body");
  const int fill = number_or(query, "fill", 0);
  if (fill > 0) made.body = std::string(static_cast<std::size_t>(fill), 'x');
  made.delay_ms = number_or(query, "delay_ms", 0);
  made.silent = text("silent") == "1";
  return made;
}

// The answer to a control request.
answer control(const std::string& target) {
  const std::string what = last_segment(path_of(target));
  const std::lock_guard lock(state.mutex);
  if (what == "answer") {
    const auto query = query_of(target);
    const auto to = query.find("to");
    if (to == query.end() || (to->second != "all" && !default_answers.count(to->second)))
      return plain(400, "to: g, go, good or all\n");
    for (auto& [name, current] : state.answers)
      if (to->second == "all" || to->second == name) current = answer_of(query);
    return plain(200, "ok\n");
  }
  if (what == "reset") {
    state.answers = default_answers;
    state.log.clear();
    state.most_at_once = 0;
    return plain(200, "ok\n");
  }
  if (what == "log") {
    std::string lines;
    for (const auto& entry : state.log) lines += entry + "\n";
    return plain(200, lines);
  }
  if (what == "most_at_once") return plain(200, std::to_string(state.most_at_once) + "\n");
  return plain(404, "unknown control\n");
}

// The answer to a feeder's request, logged and counted as being answered until `finished`.
answer feeder_request(const std::string& target) {
  const std::lock_guard lock(state.mutex);
  state.log.push_back(target);
  if (state.log_file) *state.log_file << target << std::endl;
  state.most_at_once = std::max(state.most_at_once, ++state.in_flight);
  const std::string path = path_of(target);
  if (path == "/landing") return plain(200, "landed");
  const std::string name = last_segment(path);
  const auto found = state.answers.find(name);
  if (found == state.answers.end()) return plain(404, "unknown request");
  if (name != "good" && !positive_number(query_of(target)["step"])) return plain(400, "bad step");
  return found->second;
}

void finished() {
  const std::lock_guard lock(state.mutex);
  --state.in_flight;
}

// True when the client sent something (or closed) within the idle limit.
bool client_stirs(tcp::socket& socket) {
  pollfd watched{socket.native_handle(), POLLIN, 0};
  return poll(&watched, 1, idle_seconds * 1000) > 0;
}

void serve_requests(tcp::socket& socket) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> request;
    beast::error_code error;
    if (buffer.size() == 0 && !client_stirs(socket)) return;
    http::read(socket, buffer, request, error);
    if (error) return;
    const std::string target(request.target());
    const bool is_control = target.rfind("/sim/", 0) == 0;
    const answer reply = is_control ? control(target) : feeder_request(target);
    if (reply.silent) {
      // Held without an answer until the client gives up or the idle limit ends it.
      client_stirs(socket);
      if (!is_control) finished();
      return;
    }
    if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
    http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
    response.set(http::field::content_type, "text/plain");
    if (!reply.location.empty()) response.set(http::field::location, reply.location);
    response.body() = reply.body;
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    http::write(socket, response, error);
    if (!is_control) finished();
    if (error || !response.keep_alive()) return;
  }
}

void serve(tcp::socket socket) {
  try {
    serve_requests(socket);
  } catch (const std::exception& e) {
    std::cerr << "tape step server: a connection failed: " << e.what() << "\n";
  }
}

void usage() {
  std::cerr << "usage: tape_step_server [--port <n>] [--log-file <path>]\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned short port = default_port;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) usage();
    if (option == "--port") {
      const int asked = std::atoi(argv[++i]);
      if (asked < 0 || asked > 65535) usage();
      port = static_cast<unsigned short>(asked);
    } else if (option == "--log-file") {
      state.log_file.emplace(argv[++i], std::ios::app);
    } else {
      usage();
    }
  }
  // A client that goes while it is answered must not end the server.
  std::signal(SIGPIPE, SIG_IGN);

  asio::io_context io;
  tcp::acceptor acceptor(io);
  try {
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
    acceptor.open(at.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(at);
    acceptor.listen();
  } catch (const std::exception& e) {
    std::cerr << "tape step server cannot listen on 127.0.0.1:" << port << ": " << e.what() << "\n";
    return 1;
  }
  std::cout << "tape step server listening on 127.0.0.1:" << acceptor.local_endpoint().port() << std::endl;
  for (;;) {
    beast::error_code error;
    tcp::socket socket(io);
    acceptor.accept(socket, error);
    if (error) {
      // Out of descriptors, most likely: give the open connections time to end.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::thread(serve, std::move(socket)).detach();
  }
}
