// Fuzz target of the API server (net/am.h) over a real socket: the server runs in this process on
// 127.0.0.1 and an ephemeral port, started once, with a route family of its own that covers the
// ways a route treats a request (a form, a raw body, an answer before the body, failing handlers,
// the query). Each input is sent as raw bytes on a fresh connection, whose sending side is then
// closed; what comes back is read until the server closes or a bounded wait ends. Whatever the
// bytes were, a fresh GET /hello must then still be answered "Hello World!": the server loop must
// survive any client.
//
// The one way a client may end the serving is the WebSocket message "closedown", which closes the
// listen socket; after an input that asks for a WebSocket upgrade a refused connection therefore
// restarts the server instead of counting as a fault.
#include "fuzz_support.h"

#include "base/botex.h"
#include "base/json_utils.h"
#include "net/am.h"
#include "net/mg_utils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr auto input_bound = milliseconds(2000);
constexpr auto hello_bound = milliseconds(5000);

// ---- the routes ---------------------------------------------------------------------------------------

std::vector<api_route_t> fuzz_routes() {
  return {
      {"/form", std::nullopt,
       [](am_response* response, am_request* request) {
         mg_read_form(response, request, [response](std::string_view content_type, std::string_view body, const am_request&) {
           if (mg_form_value(content_type, body, "fail")) BOT_THROW(BE_GENERIC, "form failed.");
           Json::Value answer;
           answer["value"] = mg_form_value(content_type, body, "value").value_or("<absent>");
           am_reply_json(response, json_to_string(answer));
         });
       }},
      {"/body", std::nullopt,
       [](am_response* response, am_request*) {
         auto size = std::make_shared<std::size_t>(0);
         response->on_data([response, size](std::string_view chunk, bool last) {
           *size += chunk.size();
           if (last) response->end(std::to_string(*size));
         });
       }},
      {"/early", std::nullopt, [](am_response* response, am_request*) { response->end("early"); }},
      {"/botex", [](am_response*, am_request*) { BOT_THROW(BE_GENERIC, "Machine is busy."); }, std::nullopt},
      {"/std", [](am_response*, am_request*) { throw std::invalid_argument("invalid stod argument"); }, std::nullopt},
      {"/query", [](am_response* response, am_request* request) { response->end(request->query()); },
       [](am_response* response, am_request* request) { response->end(request->query()); }},
  };
}

constexpr std::array fuzz_families{api_route_family{"/fuzz", fuzz_routes}};

std::uint16_t port = 0;

void start_server() {
  am_start_http_server(am_server_config{"127.0.0.1", 0, fuzz_families});
  port = am_wait_listening(std::chrono::seconds(10));
  if (port == 0) fuzz_fault("the API server did not listen");
}

// ---- a bounded client ---------------------------------------------------------------------------------

// A non-blocking connection to the server; every wait on it ends at the deadline.
class connection {
public:
  // Nothing when the connection is refused.
  static std::unique_ptr<connection> open() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) fuzz_fault("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::unique_ptr<connection> c(new connection(fd));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return c;
    const bool pending = errno == EINPROGRESS || errno == EINTR;
    if (!pending || !c->wait(POLLOUT, steady_clock::now() + hello_bound)) return nullptr;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0 ? std::move(c) : nullptr;
  }
  ~connection() { ::close(m_fd); }
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  // Sends what it can until the deadline; the server may close before it has read everything.
  void send_all(std::string_view bytes, steady_clock::time_point deadline) {
    while (!bytes.empty()) {
      const auto sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
      } else if (sent < 0 && try_again()) {
        if (!wait(POLLOUT, deadline)) return;
      } else {
        return;
      }
    }
  }
  void close_sending() { ::shutdown(m_fd, SHUT_WR); }

  // What arrives until the server closes or the deadline passes, and how the reading ended.
  struct received {
    std::string bytes;
    std::string end;
  };
  received receive_all(steady_clock::time_point deadline) {
    received result;
    std::array<char, 16384> buffer;
    for (;;) {
      const auto got = ::recv(m_fd, buffer.data(), buffer.size(), 0);
      if (got > 0) {
        result.bytes.append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got < 0 && try_again()) {
        if (!wait(POLLIN, deadline)) return {std::move(result.bytes), "no end within the bound"};
      } else {
        return {std::move(result.bytes), got == 0 ? "closed" : std::strerror(errno)};
      }
    }
  }

private:
  explicit connection(int fd) : m_fd(fd) {}
  // libFuzzer's timer signal interrupts a wait now and then, which then goes on for the rest.
  bool wait(short events, steady_clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd entry{m_fd, events, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(left));
      if (ready >= 0 || errno != EINTR) return ready > 0;
    }
  }
  static bool try_again() { return errno == EAGAIN || errno == EINTR; }
  int m_fd;
};

// The answer to a fresh GET /hello, or nothing when the connection is refused.
std::optional<connection::received> ask_hello() {
  const auto deadline = steady_clock::now() + hello_bound;
  const auto client = connection::open();
  if (!client) return std::nullopt;
  client->send_all("GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", deadline);
  return client->receive_all(deadline);
}

bool is_hello(const std::string& answer) {
  return answer.starts_with("HTTP/1.1 200 OK\r\n") && answer.ends_with("\r\n\r\nHello World!");
}

bool asks_upgrade(std::string_view bytes) {
  constexpr std::string_view word = "upgrade";
  return std::search(bytes.begin(), bytes.end(), word.begin(), word.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != bytes.end();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_log();
  start_server();
  // Before the server's own statics go, so that its thread is joined, not left running.
  std::atexit(am_stop_http_server);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto start = steady_clock::now();
  std::string input_end = "refused";
  if (const auto client = connection::open()) {
    const auto deadline = start + input_bound;
    client->send_all(bytes, deadline);
    client->close_sending();
    input_end = client->receive_all(deadline).end;
  }
  const auto input_time = steady_clock::now() - start;
  std::optional<connection::received> hello = ask_hello();
  if (!hello && asks_upgrade(bytes)) {
    am_stop_http_server();
    start_server();
    hello = ask_hello();
  }
  if (hello && is_hello(hello->bytes)) return 0;
  const auto hello_time = steady_clock::now() - start - input_time;
  // What is known of the failure, for the report: how the input's exchange ended, and whether the
  // loop answers again a moment later.
  auto ms = [](auto duration) { return std::to_string(std::chrono::duration_cast<milliseconds>(duration).count()); };
  const auto retry = ask_hello();
  const std::string detail =
      "the input's exchange: " + input_end + " after " + ms(input_time) + " ms\nGET /hello: " +
      (hello ? hello->end + " after " + ms(hello_time) + " ms: " + hello->bytes
             : std::string("refused")) +
      "\nGET /hello again: " + (retry ? retry->end + ": " + retry->bytes : std::string("refused"));
  if (!hello) fuzz_fault("the server refused the connection of GET /hello after the input", detail);
  fuzz_fault("GET /hello after the input was not answered \"Hello World!\"", detail);
}
