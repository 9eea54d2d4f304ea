/*
 * Accepts loopback connections in an endless loop and hands each to a detached thread, which reads
 * requests one after another, asks the handler for an answer and writes it with the faults it
 * describes. The query helpers turn a target into a map, from which sim_answer_of builds such an
 * answer. The option helpers serve a simulator's start and end the process on bad input. The
 * connection threads share the handler and the done callback by reference, which holds because the
 * accept loop does not return.
 */
#include "sim_http.h"

#include "net/am.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A connection that sends nothing for this long is closed, so no thread waits for ever.
constexpr int idle_seconds = 60;

// True when the client sent something (or closed) within the idle limit.
bool client_stirs(tcp::socket& socket) {
  // A close counts as readable too, and the read that follows reports it; a timeout (0) or a
  // failed poll (-1) gives false.
  pollfd watched{socket.native_handle(), POLLIN, 0};
  return poll(&watched, 1, idle_seconds * 1000) > 0;
}

// Far above any picture or form the machine posts; a larger body ends the connection.
constexpr std::uint64_t body_limit = 64 * 1024 * 1024;

// Serves one connection until an error, a silent or raw answer, or an answer after which it is not
// kept. The buffer lives across requests because a read may take in the start of the next one,
// while the parser holds a single message and is made anew.
void serve_requests(tcp::socket& socket, std::uint64_t connection, const sim_request_handler& handler,
                    const sim_done& done) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(body_limit);
    beast::error_code error;
    // Bytes already in the buffer no longer show on the socket, so polling then could wait out the
    // idle limit with a request at hand.
    if (buffer.size() == 0 && !client_stirs(socket)) return;
    http::read(socket, buffer, parser, error);
    if (error) return;
    const auto& request = parser.get();
    const std::string target(request.target());
    const sim_answer reply =
        handler(sim_request{target, std::string(request[http::field::content_type]), request.body(), connection});
    if (reply.silent) {
      // Held without an answer until the client gives up or the idle limit ends it.
      client_stirs(socket);
      if (done) done(target);
      return;
    }
    if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
    // Done before the answer goes: a client that waits for it may send its next request the moment
    // it has it, before this thread runs again.
    if (done) done(target);
    if (!reply.raw.empty()) {
      // Sent without status line or length, so only the close that follows tells the client where
      // the bytes end.
      asio::write(socket, asio::buffer(reply.raw), error);
      return;
    }
    http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
    response.set(http::field::content_type, reply.content_type);
    if (!reply.location.empty()) response.set(http::field::location, reply.location);
    response.body() = reply.body;
    response.keep_alive(request.keep_alive());
    // Sets the Content-Length from the body, so it must follow the body; on a kept connection the
    // client finds the end of the answer by it.
    response.prepare_payload();
    http::write(socket, response, error);
    if (error || !response.keep_alive() || reply.hang_up) return;
  }
}

}  // namespace

sim_answer sim_plain(unsigned status, std::string body) {
  sim_answer made;
  made.status = status;
  made.body = std::move(body);
  made.content_type = "text/plain";
  return made;
}

// Of the base only the content type survives, as the other fields are all set from the query or
// its defaults.
sim_answer sim_answer_of(const std::map<std::string, std::string>& query, sim_answer base) {
  sim_answer made = std::move(base);
  made.location = sim_text_or(query, "location", "");
  // The location is read first because the default status depends on it: "location=/a" gives 302,
  // "location=/a&status=307" gives 307.
  made.status = static_cast<unsigned>(sim_number_or(query, "status", made.location.empty() ? 200 : 302));
  made.body = sim_text_or(query, "body", "");
  // A body of "{}" with fill=10 gets 8 blanks; a body already longer stays whole, and a fill of 0
  // or less does nothing.
  if (const int fill = sim_number_or(query, "fill", 0); fill > 0) {
    const auto size = static_cast<std::size_t>(fill);
    if (made.body.empty()) made.body = std::string(size, 'x');
    else if (made.body.size() < size) made.body.append(size - made.body.size(), ' ');
  }
  made.delay_ms = sim_number_or(query, "delay_ms", 0);
  made.silent = sim_text_or(query, "silent", "") == "1";
  made.raw = sim_text_or(query, "raw", "");
  made.hang_up = sim_text_or(query, "hang_up", "") == "1";
  return made;
}

std::string sim_path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// "/a?x=1&&y" gives x as "1" and y as an empty text: empty pairs are skipped, and of a repeated
// name the last value stays.
std::map<std::string, std::string> sim_query_of(const std::string& target) {
  std::map<std::string, std::string> query;
  const auto mark = target.find('?');
  if (mark == std::string::npos) return query;
  std::size_t at = mark + 1;
  // After a trailing "&" the position equals the size, where substr still yields an empty text;
  // the step past it then ends the loop.
  while (at <= target.size()) {
    auto end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    // Split before decoding, so that an encoded "&" or "=" stays part of its name or value.
    const auto equals = pair.find('=');
    if (!pair.empty())
      query[am_form_decoded(pair.substr(0, equals))] = equals == std::string::npos ? "" : am_form_decoded(pair.substr(equals + 1));
    at = end + 1;
  }
  return query;
}

// A number too large for an int also gives the fallback, while digits with a tail are read up to
// it: "12ab" gives 12.
int sim_number_or(const std::map<std::string, std::string>& query, const std::string& name, int fallback) {
  const auto found = query.find(name);
  if (found == query.end() || found->second.empty()) return fallback;
  try {
    return std::stoi(found->second);
  } catch (const std::exception&) {
    return fallback;
  }
}

// A member that is present but empty gives the empty text, not the fallback, unlike sim_number_or.
std::string sim_text_or(const std::map<std::string, std::string>& query, const std::string& name,
                        const std::string& fallback) {
  const auto found = query.find(name);
  return found == query.end() ? fallback : found->second;
}

int sim_serve(const std::string& name, unsigned short port, const sim_handler& handler, const sim_done& done) {
  return sim_serve_requests(name, port, [&handler](const sim_request& request) { return handler(request.target); }, done);
}

int sim_serve_requests(const std::string& name, unsigned short port, const sim_request_handler& handler,
                       const sim_done& done) {
  // A client that goes while it is answered must not end the simulator.
  std::signal(SIGPIPE, SIG_IGN);
  asio::io_context io;
  tcp::acceptor acceptor(io);
  try {
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
    acceptor.open(at.protocol());
    // Set before the bind, where it takes effect: a restarted simulator can have its port back
    // while old connections still linger in the system.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(at);
    acceptor.listen();
  } catch (const std::exception& e) {
    std::cerr << name << " cannot listen on 127.0.0.1:" << port << ": " << e.what() << "\n";
    return 1;
  }
  // Printed only once the port listens, so a parent that waits for this line can connect at once.
  // The flush matters when the output is a pipe, and the endpoint gives the real port when 0 was
  // asked for.
  std::cout << name << " listening on 127.0.0.1:" << acceptor.local_endpoint().port() << std::endl;
  for (std::uint64_t accepted = 0;;) {
    beast::error_code error;
    tcp::socket socket(io);
    acceptor.accept(socket, error);
    if (error) {
      // Out of descriptors, most likely: give the open connections time to end.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // The thread's work owns the socket, so the connection closes when the work ends or is
    // dropped. The number rises only here, past the error check, so failed accepts use none up.
    sim_detached(name, [socket = std::move(socket), connection = ++accepted, &name, &handler, &done]() mutable {
      // An exception that left a detached thread would end the whole simulator, not just this
      // connection.
      try {
        serve_requests(socket, connection, handler, done);
      } catch (const std::exception& e) {
        std::cerr << name << ": a connection failed: " << e.what() << "\n";
      }
    });
  }
}

// Options come in pairs of name and value, and a repeated one replaces the earlier value. Extra
// names are given and stored without their dashes: with "speed" among them, "--speed 5" is kept as
// "speed" with "5".
sim_options sim_parse_options(int argc, char** argv, unsigned short default_port, const std::string& usage,
                              const std::vector<std::string>& extra_names) {
  sim_options options;
  options.port = default_port;
  // Does not return, so the code after a call can rely on the check having passed.
  const auto refuse = [&] {
    std::cerr << "usage: " << usage << "\n";
    std::exit(2);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) refuse();
    const std::string value = argv[++i];
    if (option == "--port") {
      const int asked = std::atoi(value.c_str());
      if (asked < 0 || asked > 65535) refuse();
      options.port = static_cast<unsigned short>(asked);
    } else if (option == "--log-file") {
      options.log_file = value;
    } else if (option.rfind("--", 0) == 0 &&
               std::find(extra_names.begin(), extra_names.end(), option.substr(2)) != extra_names.end()) {
      options.extra[option.substr(2)] = value;
    } else {
      refuse();
    }
  }
  return options;
}

std::optional<std::ofstream> sim_open_log(const std::string& name, const sim_options& options) {
  if (options.log_file.empty()) return std::nullopt;
  // Appending keeps what earlier runs wrote to the same file.
  std::ofstream log(options.log_file, std::ios::app);
  if (!log) {
    std::cerr << name << " cannot write its log file " << options.log_file << ": " << std::strerror(errno) << "\n";
    std::exit(1);
  }
  return log;
}
