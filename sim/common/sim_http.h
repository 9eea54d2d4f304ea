// The HTTP plumbing of the simulated peers: a listener on 127.0.0.1 that answers every request with
// what the simulator's handler makes of its target, one thread per connection, and the canned
// answer with the faults a test may ask for (a status, a delay, no answer at all).
//
// Threads: the handler runs on the connection's thread, several at once; it guards its own state.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

struct sim_answer {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  // The answer goes only after this long.
  int delay_ms = 0;
  // No answer at all: the connection is held until the client gives up.
  bool silent = false;
  // Sent as the Location header when not empty (a redirection).
  std::string location;
  // When not empty, these bytes go instead of an answer, as they are, and the connection closes.
  std::string raw;
  // The connection closes once the answer has gone, though the answer let the client keep it: a
  // server that ends or restarts between two requests.
  bool hang_up = false;
};

sim_answer sim_plain(unsigned status, std::string body);
// The answer a control request's query describes, over the given one: status (default 200, 302
// with a location), body, fill (the body padded with blanks to that many bytes, or that many "x"
// without a body), location, delay_ms, silent=1, raw and hang_up=1.
sim_answer sim_answer_of(const std::map<std::string, std::string>& query, sim_answer base = {});

// The target without its query; the query's members, decoded as the controller's API server
// decodes a form (am_form_decoded).
std::string sim_path_of(const std::string& target);
std::map<std::string, std::string> sim_query_of(const std::string& target);
// The query member as a number, or the fallback when it is missing or no number.
int sim_number_or(const std::map<std::string, std::string>& query, const std::string& name, int fallback);
std::string sim_text_or(const std::map<std::string, std::string>& query, const std::string& name,
                        const std::string& fallback);

// Listens on 127.0.0.1:port (0: a free one), prints "<name> listening on 127.0.0.1:<port>" and
// serves until the process ends; `done`, when given, is called with the target once its answer is
// ready to go, just before it is written (or, for a silent one, once the client gave up). Answers 1
// when it cannot listen.
using sim_handler = std::function<sim_answer(const std::string& target)>;
using sim_done = std::function<void(const std::string& target)>;
int sim_serve(const std::string& name, unsigned short port, const sim_handler& handler, const sim_done& done = {});

// The same for a simulator that reads what is posted: the handler gets the whole request.
struct sim_request {
  std::string target;
  std::string content_type;
  std::string body;
  // The connection it came on: 1 for the first the simulator accepted, 2 for the next, and so on.
  std::uint64_t connection = 0;
};
using sim_request_handler = std::function<sim_answer(const sim_request& request)>;
int sim_serve_requests(const std::string& name, unsigned short port, const sim_request_handler& handler,
                       const sim_done& done = {});

// "--port <n>" and "--log-file <path>" of a simulator's command line; exits with status 2 on
// anything else.
struct sim_options {
  unsigned short port = 0;
  std::string log_file;
  std::map<std::string, std::string> extra;
};
sim_options sim_parse_options(int argc, char** argv, unsigned short default_port, const std::string& usage,
                              const std::vector<std::string>& extra_names = {});
// The log file of the options, opened for appending; none without one. A file that cannot be
// written ends the simulator with a message naming it and status 1.
std::optional<std::ofstream> sim_open_log(const std::string& name, const sim_options& options);

// Runs the work on a thread of its own that ends by itself. When no thread can be had (the
// process's limit reached) the simulator says so and drops the work: a connection it holds closes.
template <typename Work>
void sim_detached(const std::string& name, Work&& work) {
  try {
    std::thread(std::forward<Work>(work)).detach();
  } catch (const std::system_error& e) {
    std::cerr << name << ": no thread for a connection: " << e.what() << "\n";
  }
}
