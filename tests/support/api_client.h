// Clients of the API server for the tests, on 127.0.0.1 (or an address of the test's own network
// namespace) and all bounded in time: raw HTTP exchanges over a plain socket (the exact bytes of
// the answer, header order included), multipart bodies, WebSocket clients and UDP datagrams. Plus a
// fixture that runs the real server on a free port in the temporary environment of temp_env_test.
#pragma once

#include "test_env.h"

#include "net/am.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline constexpr auto client_bound = std::chrono::seconds(5);

// A parsed HTTP answer; `closed` when the server closed the connection without any answer.
struct http_answer {
  bool closed = false;
  std::string status_line;  // "HTTP/1.1 200 OK"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string raw;
  // The value of the first header of that name (case-insensitive), empty when missing.
  std::string header(const std::string& name) const;
};

// One TCP connection to the server, for several exchanges (keep-alive) or for a request sent in
// pieces.
class http_connection_client {
public:
  explicit http_connection_client(std::uint16_t port, const std::string& address = "127.0.0.1");
  ~http_connection_client();
  http_connection_client(const http_connection_client&) = delete;
  http_connection_client& operator=(const http_connection_client&) = delete;

  void send(const std::string& bytes);
  // Reads one answer; closed when the connection ends first.
  http_answer receive(std::chrono::milliseconds bound = client_bound);
  // The bytes received that no receive has taken, else what comes within the bound (one read): the
  // raw bytes after an answer, such as a WebSocket's frames; empty when nothing came.
  std::string take_bytes(std::chrono::milliseconds bound);
  // True when the server closes the connection within the bound without sending anything more.
  bool closed_by_server(std::chrono::milliseconds bound = client_bound);
  // True when the server ends the connection in order within the bound: its side closed after what
  // it sent (kept for receive), the connection not reset.
  bool ended_in_order(std::chrono::milliseconds bound = client_bound);
  void close();

private:
  static constexpr long timed_out = -1;
  static constexpr long reset = -2;
  // Waits until the deadline for more bytes: how many came, 0 when the server closed in order,
  // `reset` when the connection was reset, `timed_out` when the time ran out.
  long read_some(std::chrono::steady_clock::time_point deadline);

  int m_socket = -1;
  std::string m_pending;
};

// Sends the raw request on a new connection and reads the answer.
http_answer http_exchange(std::uint16_t port, const std::string& raw_request);
std::string http_get_request(const std::string& path, const std::string& extra_headers = "");
// A POST with Content-Type and Content-Length set from the arguments.
std::string http_post_request(const std::string& path, const std::string& content_type, const std::string& body,
                              const std::string& extra_headers = "");

// multipart/form-data with the boundary "zubalboundary".
inline constexpr const char* multipart_type = "multipart/form-data; boundary=zubalboundary";
std::string multipart_body(const std::vector<std::pair<std::string, std::string>>& fields);
// A POST of the fields as a multipart form.
std::string http_post_form(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields);

struct ws_message {
  std::string text;
  bool binary = false;
};

class ws_client {
public:
  // Connects and completes the handshake on the path; permessage-deflate offered when asked.
  ws_client(std::uint16_t port, const std::string& path = "/", bool deflate = false,
            const std::string& address = "127.0.0.1");
  ~ws_client();
  void send(const std::string& message, bool binary = false);
  // The next message, or nothing when none arrives within the bound or the connection ended.
  std::optional<ws_message> receive(std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
  // True when the server ends the connection within the bound.
  bool closed_by_server(std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
  // The code of the server's closing frame once the connection has ended with one, else 0.
  unsigned close_code() const;
  // The client's own port, by which the server's records name it.
  std::uint16_t local_port() const;
  // The extensions header of the handshake answer.
  const std::string& extensions() const;

private:
  struct impl;
  std::unique_ptr<impl> m;
};

// Sends one UDP datagram from a new socket and waits for one answer: its bytes and source port.
struct udp_answer {
  std::string data;
  std::uint16_t from_port = 0;
};
std::optional<udp_answer> udp_exchange(std::uint16_t port, const std::string& datagram,
                                       std::chrono::milliseconds bound = std::chrono::milliseconds(3000));

// Model tx50a selected and its paths set up, in the temporary environment of temp_env_test.
class model_env_test : public temp_env_test {
protected:
  void SetUp() override;
};

// The API server on a free port while the object lives, serving the given route families, or
// without them those that the boot's wiring installs; on 127.0.0.1 unless the config says otherwise.
class api_server_run {
public:
  explicit api_server_run(std::optional<std::span<const api_route_family>> routes = std::nullopt);
  explicit api_server_run(const am_server_config& config);
  ~api_server_run();
  api_server_run(const api_server_run&) = delete;
  api_server_run& operator=(const api_server_run&) = delete;
  std::uint16_t port = 0;
};

// The API server for each test.
class api_server_test : public model_env_test {
protected:
  void SetUp() override;
  void TearDown() override;
  // The families to serve instead of the wired ones, when set before SetUp.
  std::optional<std::span<const api_route_family>> routes;
  // The server's configuration (its limits), when changed before SetUp; always on 127.0.0.1 and a
  // free port.
  am_server_config config{"127.0.0.1", 0};
  std::unique_ptr<api_server_run> server;
  std::uint16_t port = 0;
};
