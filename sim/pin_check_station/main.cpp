// The pin-check station, simulated: the 3D pin-inspection station that the automatic run asks over
// a raw TCP connection whether a part has good pins. It listens on 127.0.0.1, takes any number of
// connections at once and answers every request "3D" on a connection (several one after the other)
// with one answer, "#OK" unless told otherwise. Bytes other than the requests are ignored.
//
// How it answers, from the command line at the start or by its control interface later:
//   --text <t>       the answer text                       (/sim/answer?text=<t>)
//   --ng-every <k>   every k-th answer "#NG" instead        (&ng_every=<k>; 0: never)
//   --delay-ms <ms>  each answer only after the delay       (&delay_ms=<ms>)
//   --silent 1       no answer at all, the connection held  (&silent=1)
//   --close 1        the connection closed without answer   (&close=1)
//   --split 1        the answer in two writes 300 ms apart  (&split=1: all but its last byte, then that)
//   --fill <n>       n blanks before the answer, so that the text arrives after the first 1024 bytes
//   --refuse 1       connections refused: the station does not listen (/sim/refuse?on=1, on=0 again)
// /sim/answer sets the whole answer anew (what it does not name is as at the start). The control
// interface is HTTP on a port of its own:
//   /sim/reset   every answer as at the start, listening again, the request log and the count emptied;
//   /sim/log     the requests so far, one a line: "<connection number>: 3D";
//   /sim/answer and /sim/refuse as above.
//
//   pin_check_station [--port <n>] [--control-port <n>] [--log-file <path>] [the answer options]
// --port is the station's (default 8000, the port of gateguard_uri's default), --control-port the
// control interface's (default 8001); 0 takes a free one. Once both listen it prints "pin check
// station listening on 127.0.0.1:<port>" and then "pin check control listening on 127.0.0.1:<port>";
// with a log file it appends every logged request there. SIGINT or SIGTERM ends it.
//
// One thread per connection and one that accepts; the answer, the log and the count are shared
// under one mutex.
#include "sim_http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <poll.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr unsigned short default_port = 8000;
constexpr unsigned short default_control_port = 8001;
constexpr int idle_seconds = 60;
constexpr auto split_pause = std::chrono::milliseconds(300);
constexpr int accept_poll_ms = 50;
const std::string request = "3D";

struct answer_mode {
  std::string text = "#OK";
  int ng_every = 0;
  int delay_ms = 0;
  bool silent = false;
  bool close = false;
  bool split = false;
  int fill = 0;
};

struct station_state {
  std::mutex mutex;
  answer_mode answer;
  bool refuse = false;
  int answers = 0;
  int connections = 0;
  std::vector<std::string> log;
  std::optional<std::ofstream> log_file;
};

station_state state;

answer_mode mode_of(const std::map<std::string, std::string>& fields) {
  answer_mode mode;
  mode.text = sim_text_or(fields, "text", mode.text);
  mode.ng_every = sim_number_or(fields, "ng_every", 0);
  mode.delay_ms = sim_number_or(fields, "delay_ms", 0);
  mode.silent = sim_text_or(fields, "silent", "") == "1";
  mode.close = sim_text_or(fields, "close", "") == "1";
  mode.split = sim_text_or(fields, "split", "") == "1";
  mode.fill = sim_number_or(fields, "fill", 0);
  return mode;
}

// What to do with one request: the mode, and the text the request is answered with.
std::pair<answer_mode, std::string> take_request(int connection) {
  const std::lock_guard lock(state.mutex);
  const std::string entry = std::to_string(connection) + ": " + request;
  state.log.push_back(entry);
  if (state.log_file) *state.log_file << entry << std::endl;
  const answer_mode mode = state.answer;
  ++state.answers;
  const bool ng = mode.ng_every > 0 && state.answers % mode.ng_every == 0;
  std::string text = ng ? "#NG" : mode.text;
  if (mode.fill > 0) text.insert(0, static_cast<std::size_t>(mode.fill), ' ');
  return {mode, text};
}

// True when the peer sent something (or closed) within the idle limit.
bool peer_stirs(tcp::socket& socket) {
  pollfd watched{socket.native_handle(), POLLIN, 0};
  return poll(&watched, 1, idle_seconds * 1000) > 0;
}

// Answers one request; false when the connection is to end.
bool answer(tcp::socket& socket, int connection) {
  const auto [mode, text] = take_request(connection);
  if (mode.close) return false;
  if (mode.silent) return true;
  if (mode.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(mode.delay_ms));
  boost::system::error_code error;
  if (mode.split && text.size() > 1) {
    asio::write(socket, asio::buffer(text.data(), text.size() - 1), error);
    std::this_thread::sleep_for(split_pause);
    if (!error) asio::write(socket, asio::buffer(text.data() + text.size() - 1, 1), error);
  } else {
    asio::write(socket, asio::buffer(text), error);
  }
  return !error;
}

void serve_connection(tcp::socket socket, int connection) {
  std::string pending;
  char bytes[512];
  while (peer_stirs(socket)) {
    boost::system::error_code error;
    const std::size_t got = socket.read_some(asio::buffer(bytes), error);
    if (error) return;
    pending.append(bytes, got);
    for (auto at = pending.find(request); at != std::string::npos; at = pending.find(request)) {
      pending.erase(0, at + request.size());
      if (!answer(socket, connection)) return;
    }
    // Only a request cut in two needs what is left.
    if (pending.size() >= request.size()) pending.erase(0, pending.size() - (request.size() - 1));
  }
}

void open_listener(tcp::acceptor& listener, unsigned short port) {
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
  listener.open(at.protocol());
  listener.set_option(tcp::acceptor::reuse_address(true));
  listener.bind(at);
  listener.listen();
}

bool refusing() {
  const std::lock_guard lock(state.mutex);
  return state.refuse;
}

// Accepts while the station listens; a refusal closes the listener, and its end opens it again on
// the same port. Only this thread touches the listener.
void accept_connections(tcp::acceptor& listener, unsigned short port) {
  for (;;) {
    if (refusing() != !listener.is_open()) {
      if (listener.is_open()) {
        listener.close();
      } else {
        try {
          open_listener(listener, port);
        } catch (const std::exception& e) {
          std::cerr << "pin check station cannot listen again: " << e.what() << "\n";
        }
      }
    }
    if (!listener.is_open()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(accept_poll_ms));
      continue;
    }
    pollfd watched{listener.native_handle(), POLLIN, 0};
    if (poll(&watched, 1, accept_poll_ms) <= 0) continue;
    boost::system::error_code error;
    tcp::socket socket = listener.accept(error);
    if (error) continue;
    int connection = 0;
    {
      const std::lock_guard lock(state.mutex);
      connection = ++state.connections;
    }
    sim_detached("pin check station", [socket = std::move(socket), connection]() mutable { serve_connection(std::move(socket), connection); });
  }
}

sim_answer control(const std::string& target) {
  const std::string path = sim_path_of(target);
  const auto query = sim_query_of(target);
  const std::lock_guard lock(state.mutex);
  if (path == "/sim/answer") {
    state.answer = mode_of(query);
    return sim_plain(200, "ok\n");
  }
  if (path == "/sim/refuse") {
    state.refuse = sim_text_or(query, "on", "1") == "1";
    return sim_plain(200, "ok\n");
  }
  if (path == "/sim/reset") {
    state.answer = answer_mode{};
    state.refuse = false;
    state.answers = 0;
    state.log.clear();
    return sim_plain(200, "ok\n");
  }
  if (path == "/sim/log") {
    std::string lines;
    for (const auto& entry : state.log) lines += entry + "\n";
    return sim_plain(200, lines);
  }
  return sim_plain(404, "unknown control\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> extras = {"control-port", "text", "ng-every", "delay-ms", "silent",
                                           "close",        "split", "fill",     "refuse"};
  const sim_options options = sim_parse_options(
      argc, argv, default_port,
      "pin_check_station [--port <n>] [--control-port <n>] [--log-file <path>] [--text <t>] [--ng-every <k>] "
      "[--delay-ms <ms>] [--silent 1] [--close 1] [--split 1] [--fill <n>] [--refuse 1]",
      extras);
  std::map<std::string, std::string> fields;
  for (const auto& [name, value] : options.extra) {
    std::string field = name;
    for (char& c : field)
      if (c == '-') c = '_';
    fields[field] = value;
  }
  state.answer = mode_of(fields);
  state.refuse = sim_text_or(fields, "refuse", "") == "1";
  state.log_file = sim_open_log("pin check station", options);
  // A peer that goes while it is answered must not end the simulator.
  std::signal(SIGPIPE, SIG_IGN);

  asio::io_context io;
  tcp::acceptor listener(io);
  try {
    open_listener(listener, options.port);
  } catch (const std::exception& e) {
    std::cerr << "pin check station cannot listen on 127.0.0.1:" << options.port << ": " << e.what() << "\n";
    return 1;
  }
  const unsigned short port = listener.local_endpoint().port();
  std::cout << "pin check station listening on 127.0.0.1:" << port << std::endl;
  std::thread(accept_connections, std::ref(listener), port).detach();
  const int control_port = sim_number_or(fields, "control_port", default_control_port);
  if (control_port < 0 || control_port > 65535) {
    std::cerr << "pin check station: no such control port " << control_port << "\n";
    return 2;
  }
  return sim_serve("pin check control", static_cast<unsigned short>(control_port), control);
}
