// The API server against clients that try to take it down or to exhaust the machine: oversized
// chunk lines, trailers and heads, heads and bodies that trickle in, bodies that together pass the
// server's budget, idle connections under a low descriptor limit, a process out of descriptors,
// and "closedown" from an address that is not this machine's. Each case ends with the server still
// answering.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "log_capture.h"

#include "base/debug.h"
#include "base/json_utils.h"
#include "net/am.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

using ::testing::HasSubstr;

namespace {

// Body bytes that "/test/hold" has been handed so far, by every connection.
std::atomic<std::size_t> held_bytes{0};

// A route that takes its body chunk by chunk, counting it, and answers its size at the end.
std::vector<api_route_t> hold_routes() {
  return {
      {"/hold", std::nullopt,
       [](am_response* response, am_request*) {
         auto size = std::make_shared<std::size_t>(0);
         response->on_aborted([] {});
         response->on_data([response, size](std::string_view chunk, bool last) {
           *size += chunk.size();
           held_bytes += chunk.size();
           if (!last) return;
           Json::Value answer;
           answer["size"] = static_cast<Json::UInt64>(*size);
           am_reply_json(response, json_to_string(answer));
         });
       }},
  };
}

constexpr std::array hold_families{api_route_family{"/test", hold_routes}};

constexpr auto short_head_deadline = std::chrono::milliseconds(300);
constexpr std::size_t small_budget = 256 * 1024;

class am_hostile_test : public api_server_test {
protected:
  void SetUp() override {
    routes = hold_families;
    config.head_deadline = short_head_deadline;
    config.body_budget = small_budget;
    held_bytes = 0;
    api_server_test::SetUp();
  }

  void expect_hello_answered(const std::string& after) {
    EXPECT_EQ(http_exchange(port, http_get_request("/hello")).body, "Hello World!") << "after " << after;
  }
};

std::string hold_head(const std::string& framing) {
  return "POST /test/hold HTTP/1.1\r\nHost: x\r\n" + framing + "\r\n";
}

std::string chunked_head() { return hold_head("Transfer-Encoding: chunked\r\n"); }

std::string chunk(const std::string& data, const std::string& extensions = "") {
  char size[32];
  std::snprintf(size, sizeof size, "%zx", data.size());
  return size + extensions + "\r\n" + data + "\r\n";
}

// Sends what it can: the server may close before the client is through.
void send_all_it_takes(http_connection_client& client, const std::string& bytes) {
  try {
    client.send(bytes);
  } catch (const std::runtime_error&) {
  }
}

// Sends a byte every 50 ms, when asked, until the server answers: its answer, or closed when it
// closes without one; bounded at 10 s.
http_answer answer_while_trickling(http_connection_client& client, bool trickles) {
  for (int i = 0; i < 200; ++i) {
    if (trickles) send_all_it_takes(client, "a");
    try {
      return client.receive(std::chrono::milliseconds(50));
    } catch (const std::runtime_error&) {
    }
  }
  return client.receive();
}

// Waits, bounded, until the server has handed the route at least that many body bytes.
bool held_at_least(std::size_t bytes) {
  for (int i = 0; i < 5000 && held_bytes < bytes; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return held_bytes >= bytes;
}

}  // namespace

TEST_F(am_hostile_test, chunk_lines_trailers_and_heads_over_their_caps_are_refused_on_that_connection_only) {
  const std::string line_over = "HTTP/1.1 400 Bad Request";
  const std::string trailers_over = "HTTP/1.1 431 Request Header Fields Too Large";
  struct framing_case {
    const char* what;
    std::string request;
    std::string status_line;  // empty: served
  };
  const std::string trailer_field = "X-Trailer: " + std::string(6000, 't') + "\r\n";
  const std::vector<framing_case> cases{
      {"chunk extensions within their cap", chunked_head() + chunk("hello", ";x=" + std::string(3000, 'e')) + "0\r\n\r\n",
       ""},
      {"chunk extensions over their cap", chunked_head() + chunk("hello", ";x=" + std::string(5000, 'e')) + "0\r\n\r\n",
       line_over},
      {"a last chunk's extensions over their cap", chunked_head() + chunk("hello") + "0;x=" + std::string(5000, 'e') +
                                                       "\r\n\r\n",
       line_over},
      {"a trailer within its cap", chunked_head() + chunk("hello") + "0\r\n" + trailer_field + "\r\n", ""},
      {"a trailer section over its cap", chunked_head() + chunk("hello") + "0\r\n" + trailer_field + trailer_field + "\r\n",
       trailers_over},
      {"a trailer value of 65,534 bytes",
       chunked_head() + chunk("hello") + "0\r\nX-Trailer: " + std::string(65534, 'v') + "\r\n\r\n", trailers_over},
      {"a trailer name of 65,534 bytes", chunked_head() + chunk("hello") + "0\r\n" + std::string(65534, 'n') + ": v\r\n\r\n",
       trailers_over},
  };
  for (const auto& c : cases) {
    http_connection_client client(port);
    send_all_it_takes(client, c.request);
    const http_answer answer = client.receive();
    if (c.status_line.empty()) {
      EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK") << c.what;
      EXPECT_EQ(answer.body, R"({"size":5})") << c.what;
    } else {
      EXPECT_EQ(answer.status_line, c.status_line) << c.what;
      EXPECT_TRUE(client.ended_in_order()) << c.what;
    }
    expect_hello_answered(c.what);
  }
  // A head over its cap is told so before its connection ends.
  http_connection_client client(port);
  send_all_it_takes(client, "GET /hello HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(70 * 1024, 'a') + "\r\n\r\n");
  EXPECT_EQ(client.receive().status_line, "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_TRUE(client.ended_in_order());
  expect_hello_answered("a head over its cap");
}

TEST_F(am_hostile_test, a_head_that_trickles_in_is_answered_408_at_its_deadline) {
  http_connection_client client(port);
  client.send("GET /hello HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  // One byte every 50 ms would keep the idle timer awake for ever; the deadline is 300 ms.
  const auto started = std::chrono::steady_clock::now();
  const http_answer answer = answer_while_trickling(client, true);
  EXPECT_EQ(answer.status_line, "HTTP/1.1 408 Request Timeout");
  EXPECT_EQ(string_to_json(answer.body)["info"].asString(), "request head not complete within 300 ms.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(client.closed_by_server());
  expect_hello_answered("a trickling head");
}

TEST_F(am_hostile_test, a_connection_that_sends_nothing_is_closed_at_the_head_deadline) {
  http_connection_client silent(port);
  // Well within the idle time, which alone would keep the connection.
  EXPECT_TRUE(silent.closed_by_server(std::chrono::seconds(5)));
}

TEST_F(am_hostile_test, a_kept_connection_waits_the_idle_time_for_its_next_request) {
  http_connection_client client(port);
  client.send(http_get_request("/hello"));
  EXPECT_EQ(client.receive().body, "Hello World!");
  // The head deadline of a later request runs from its first byte, not from the last answer.
  std::this_thread::sleep_for(short_head_deadline * 2);
  client.send(http_get_request("/hello"));
  EXPECT_EQ(client.receive().body, "Hello World!");
}

class am_body_deadline_test : public am_hostile_test {
protected:
  void SetUp() override {
    config.body_deadline = std::chrono::milliseconds(500);
    am_hostile_test::SetUp();
  }
};

TEST_F(am_body_deadline_test, a_body_that_trickles_in_or_never_comes_is_answered_408_at_its_deadline) {
  const struct {
    const char* what;
    bool trickles;
  } cases[] = {{"a body trickling in", true}, {"a body that never comes", false}};
  for (const auto& c : cases) {
    held_bytes = 0;
    http_connection_client client(port);
    client.send(hold_head("Content-Length: 1000\r\n"));
    // One byte every 50 ms keeps the idle timer awake and would take 50 s; the deadline is 500 ms.
    const http_answer answer = answer_while_trickling(client, c.trickles);
    EXPECT_EQ(answer.status_line, "HTTP/1.1 408 Request Timeout") << c.what;
    EXPECT_EQ(string_to_json(answer.body)["info"].asString(), "request body not complete within 500 ms.") << c.what;
    EXPECT_TRUE(client.closed_by_server()) << c.what;
    EXPECT_LT(held_bytes, 1000u) << c.what;
    expect_hello_answered(c.what);
  }
}

TEST_F(am_hostile_test, bodies_of_all_connections_share_one_budget) {
  constexpr std::size_t first_size = 200 * 1024;
  constexpr std::size_t first_sent = 150 * 1024;
  constexpr std::size_t other_size = 120 * 1024;  // more than the 106 KiB the first one leaves
  const std::string first_body(first_size, 'f');
  http_connection_client first(port);
  first.send(hold_head("Content-Length: " + std::to_string(first_size) + "\r\n") + first_body.substr(0, first_sent));
  ASSERT_TRUE(held_at_least(first_sent));

  struct other_case {
    const char* what;
    std::string request;
  };
  const std::vector<other_case> refused{
      {"announced", hold_head("Content-Length: " + std::to_string(other_size) + "\r\n")},
      {"chunked", chunked_head() + chunk(std::string(other_size, 'o'))},
  };
  for (const auto& c : refused) {
    http_connection_client other(port);
    send_all_it_takes(other, c.request);
    const http_answer answer = other.receive();
    EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.") << c.what;
    EXPECT_THAT(answer.body, HasSubstr("request body larger than 8388608 bytes.")) << c.what;
  }

  first.send(first_body.substr(first_sent));
  EXPECT_EQ(first.receive().body, R"({"size":204800})");
  // What the finished and the refused requests held is back in the budget.
  const http_answer later =
      http_exchange(port, hold_head("Content-Length: " + std::to_string(other_size) + "\r\n") + std::string(other_size, 'l'));
  EXPECT_EQ(later.body, R"({"size":122880})");
}

// ---- closedown from another address --------------------------------------------------------------

namespace {

constexpr const char* foreign_address = "10.77.0.1";

// Brings up the loopback device of a fresh network namespace and gives it a second address that
// is not a loopback one; the failure, if any.
std::optional<std::string> add_foreign_address() {
  const int control = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (control < 0) return std::string("socket: ") + std::strerror(errno);
  const auto failed = [control](const char* step) {
    const std::string failure = std::string(step) + ": " + std::strerror(errno);
    ::close(control);
    return failure;
  };
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(control, SIOCGIFFLAGS, &lo) != 0) return failed("SIOCGIFFLAGS");
  lo.ifr_flags |= IFF_UP;
  if (::ioctl(control, SIOCSIFFLAGS, &lo) != 0) return failed("SIOCSIFFLAGS");
  ifreq alias{};
  std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
  auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  address->sin_family = AF_INET;
  ::inet_pton(AF_INET, foreign_address, &address->sin_addr);
  if (::ioctl(control, SIOCSIFADDR, &alias) != 0) return failed("SIOCSIFADDR");
  auto* mask = reinterpret_cast<sockaddr_in*>(&alias.ifr_netmask);
  mask->sin_family = AF_INET;
  mask->sin_addr.s_addr = INADDR_BROADCAST;
  if (::ioctl(control, SIOCSIFNETMASK, &alias) != 0) return failed("SIOCSIFNETMASK");
  ::close(control);
  return std::nullopt;
}

// What the child found: "" when all went well, "skip: <reason>" or the failures.
std::string closedown_in_own_namespace() {
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
  if (const auto failure = add_foreign_address()) return "skip: " + *failure;
  std::string problems;
  try {
    log_capture log;
    api_server_run server(am_server_config{foreign_address, 0, hold_families});
    ws_client stayer(server.port, "/", false, foreign_address);
    ws_client sender(server.port, "/", false, foreign_address);
    sender.send("closedown");
    const auto relayed = stayer.receive();
    if (!relayed || relayed->text != "closedown") problems += "closedown was not passed on; ";
    sender.send("still here");
    const auto after = stayer.receive();
    if (!after || after->text != "still here") problems += "the sender was closed; ";
    http_connection_client fresh(server.port, foreign_address);
    fresh.send(http_get_request("/hello"));
    if (fresh.receive().body != "Hello World!") problems += "/hello not answered after closedown; ";
    if (log.text().find(std::string("closedown from ") + foreign_address + " is not honoured") == std::string::npos)
      problems += "no record of the refused closedown; ";
  } catch (const std::exception& e) {
    problems += std::string("exception: ") + e.what();
  }
  return problems;
}

// Runs the work in a forked child (a namespace is the child's alone) and returns what it wrote.
std::string run_in_child(const std::function<std::string()>& work) {
  int result_pipe[2];
  if (::pipe(result_pipe) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result_pipe[0]);
    const std::string result = work();
    [[maybe_unused]] const auto written = ::write(result_pipe[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(result_pipe[1]);
  std::string result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{result_pipe[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
      result += "the child did not finish in time";
      ::kill(child, SIGKILL);
      break;
    }
    char buffer[4096];
    const auto got = ::read(result_pipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(result_pipe[0]);
  ::waitpid(child, nullptr, 0);
  return result;
}

}  // namespace

class am_foreign_peer_test : public model_env_test {};

TEST_F(am_foreign_peer_test, closedown_from_an_address_that_is_not_loopback_is_passed_on_and_the_listener_stays) {
  const std::string result = run_in_child(closedown_in_own_namespace);
  if (result.starts_with("skip: ")) GTEST_SKIP() << "no network namespace of our own: " << result.substr(6);
  EXPECT_EQ(result, "");
}

// ---- a process out of descriptors ------------------------------------------------------------------

namespace {

std::size_t open_descriptors() {
  std::size_t open = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
  return open - 1;  // the listing's own
}

// Everything the file holds, read through a descriptor opened before they ran out.
std::string read_all(int file) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const auto got = ::pread(file, buffer, sizeof buffer, at);
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

// The server starts with descriptors to spare; then the limit drops to what is open, so that the
// client's socket takes the last one and the server's accept finds none.
std::string accept_without_descriptors() {
  std::string problems;
  try {
    log_capture log;
    api_server_run server(am_server_config{"127.0.0.1", 0, hold_families});
    const int log_file = ::open(log_file_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (log_file < 0) return std::string("open the log: ") + std::strerror(errno);
    rlimit plenty{};
    ::getrlimit(RLIMIT_NOFILE, &plenty);
    const rlimit scarce{open_descriptors() + 1, plenty.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &scarce);
    http_connection_client client(server.port);
    client.send(http_get_request("/hello"));
    const std::string record = " - accept: Too many open files (pauses since the last record: 1); accepting pauses 50 ms";
    bool recorded = false;
    for (int i = 0; i < 500 && !recorded; ++i) {
      recorded = read_all(log_file).find(record) != std::string::npos;
      if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::setrlimit(RLIMIT_NOFILE, &plenty);
    ::close(log_file);
    if (!recorded) problems += "no record of the shortage; ";
    if (client.receive().body != "Hello World!") problems += "/hello not answered once descriptors were back; ";
  } catch (const std::exception& e) {
    problems += std::string("exception: ") + e.what();
  }
  return problems;
}

}  // namespace

class am_descriptor_test : public model_env_test {};

TEST_F(am_descriptor_test, accepting_without_a_free_descriptor_pauses_says_so_and_goes_on) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need descriptors (a pipe to probe memory) and fail without them";
#endif
  EXPECT_EQ(run_in_child(accept_without_descriptors), "");
}

// ---- idle connections under a low descriptor limit -------------------------------------------------

namespace {

// The API server in a forked child whose descriptor limit is 64, so that the connections it may hold
// are few (what the limit leaves to the API); the clients are the parent's and take none of the
// child's descriptors. It serves until the parent goes or closes the pipe the child waits on.
class limited_server_child {
public:
  explicit limited_server_child(const am_server_config& config) {
    int port_pipe[2];
    int stop_pipe[2];
    if (::pipe(port_pipe) != 0 || ::pipe(stop_pipe) != 0) throw std::runtime_error("pipe failed");
    m_child = ::fork();
    if (m_child == 0) {
      ::close(port_pipe[0]);
      ::close(stop_pipe[1]);
      serve(config, port_pipe[1], stop_pipe[0]);
      ::_exit(0);
    }
    ::close(port_pipe[1]);
    ::close(stop_pipe[0]);
    m_stop = stop_pipe[1];
    pollfd wait{port_pipe[0], POLLIN, 0};
    if (::poll(&wait, 1, 10000) == 1 && ::read(port_pipe[0], &port, sizeof port) != sizeof port) port = 0;
    ::close(port_pipe[0]);
  }
  ~limited_server_child() {
    ::close(m_stop);
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(m_child, nullptr, WNOHANG) == m_child) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
  }
  limited_server_child(const limited_server_child&) = delete;
  limited_server_child& operator=(const limited_server_child&) = delete;

  std::uint16_t port = 0;

private:
  static void serve(const am_server_config& config, int port_out, int stop_in) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(64, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    try {
      api_server_run server(config);
      [[maybe_unused]] const auto written = ::write(port_out, &server.port, sizeof server.port);
      char ignored;
      [[maybe_unused]] const auto got = ::read(stop_in, &ignored, 1);
    } catch (const std::exception&) {
    }
  }

  pid_t m_child = -1;
  int m_stop = -1;
};

}  // namespace

class am_idle_connections_test : public model_env_test {};

// Idle connections fill what the limit leaves to the API, and more wait in the backlog, each with a
// head deadline far beyond the client's patience. The connections that wait longest for a request
// head are closed to make room; one whose head is complete and whose body is coming is not.
TEST_F(am_idle_connections_test, a_fresh_request_is_answered_under_a_low_descriptor_limit_with_idle_connections) {
  am_server_config config{"127.0.0.1", 0, hold_families};
  config.head_deadline = std::chrono::seconds(60);
  limited_server_child child(config);
  ASSERT_NE(child.port, 0);

  http_connection_client working(child.port);
  working.send(hold_head("Content-Length: 1000\r\n") + std::string(500, 'w'));
  // Answered only after the working request's head has been read, which came first.
  EXPECT_EQ(http_exchange(child.port, http_get_request("/hello")).body, "Hello World!");

  std::vector<std::unique_ptr<http_connection_client>> idle;
  for (int i = 0; i < 60; ++i) {
    idle.push_back(std::make_unique<http_connection_client>(child.port));
    // Half of them send nothing, half a head that never ends.
    if (i % 2) idle.back()->send("GET /hello HTTP/1.1\r\nHost: x\r\n");
  }
  http_connection_client fresh(child.port);
  fresh.send(http_get_request("/hello"));
  EXPECT_EQ(fresh.receive().body, "Hello World!");
  EXPECT_TRUE(idle.front()->closed_by_server()) << "the connection that waited longest went first";

  working.send(std::string(500, 'w'));
  EXPECT_EQ(working.receive().body, R"({"size":1000})");
}
