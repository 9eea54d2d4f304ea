/*
 * Gives the tests blocking clients with time bounds for HTTP, WebSocket and UDP, and starts and
 * stops the API server they talk to. The HTTP client works on a plain socket: received bytes
 * gather in m_pending, and parse_answer cuts one complete answer off the front, leaving the rest
 * for the next call. The WebSocket client runs its reads on an event loop of its own for as long
 * as the bound allows. An api_server_run object is the server's lifetime, and the fixture creates
 * it after the environment is set up and destroys it before that is torn down.
 */
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"

#include "app/wiring.h"
#include "net/am.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

bool iequal(const std::string& a, const std::string& b) {
  // The sizes are compared first, because std::equal walks b for the length of a and would run
  // past the end of a shorter b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Parses a complete answer at the start of the text; nothing while the text holds less.
std::optional<http_answer> parse_answer(std::string& pending) {
  const auto head_end = pending.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  http_answer answer;
  std::istringstream head(pending.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  answer.status_line = line;
  // Stays 0 when there is no Content-Length header, and the answer then ends with its head. The
  // body is measured by this header alone.
  std::size_t length = 0;
  while (std::getline(head, line)) {
    // getline splits at the line feed and leaves the carriage return on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    answer.headers.emplace_back(line.substr(0, colon), value);
    if (iequal(line.substr(0, colon), "content-length")) length = std::stoul(value);
  }
  // The 4 is the blank line's \r\n\r\n. A head of 60 bytes with a length of 26 needs 60 + 4 + 26 =
  // 90 bytes, and until they are there pending stays untouched.
  const std::size_t total = head_end + 4 + length;
  if (pending.size() < total) return std::nullopt;
  answer.body = pending.substr(head_end + 4, length);
  answer.raw = pending.substr(0, total);
  // Removes just this answer, so bytes of a following one on the same connection are kept.
  pending.erase(0, total);
  return answer;
}

}  // namespace

// Returns the first header of that name in any case. An absent header and an empty one both give
// an empty string.
std::string http_answer::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (iequal(key, name)) return value;
  return {};
}

http_connection_client::http_connection_client(std::uint16_t port, const std::string& address) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  // inet_pton takes a dotted IPv4 address and no host name, and returns 1 on success.
  if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) throw std::runtime_error("bad address " + address);
  m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(m_socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    // The error text is taken before close, which may overwrite errno.
    const std::string failure = std::string("connect: ") + std::strerror(errno);
    // The destructor does not run for an object whose constructor throws, so the socket has to be
    // closed here.
    close();
    throw std::runtime_error(failure);
  }
}

http_connection_client::~http_connection_client() { close(); }

// The -1 marks the socket as closed, so a second call, such as the destructor's after an explicit
// close, does nothing.
void http_connection_client::close() {
  if (m_socket >= 0) ::close(m_socket);
  m_socket = -1;
}

void http_connection_client::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The kernel may take just part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    const auto sent = ::send(m_socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    done += static_cast<std::size_t>(sent);
  }
}

// Makes one read and appends it to m_pending. The result is the number of bytes, 0 when the server
// closed in order, reset when the read failed, or timed_out, which also covers a failing poll.
long http_connection_client::read_some(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd wait{m_socket, POLLIN, 0};
  // The remaining time is checked before the poll, because a negative timeout would make it wait
  // without end. Less than a millisecond is rounded down to 0 and counts as timed out.
  if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return timed_out;
  char buffer[65536];
  const auto got = ::recv(m_socket, buffer, sizeof buffer, 0);
  if (got < 0) return reset;
  if (got == 0) return 0;
  m_pending.append(buffer, static_cast<std::size_t>(got));
  return got;
}

http_answer http_connection_client::receive(std::chrono::milliseconds bound) {
  // One deadline covers the reads together, so a server that sends byte by byte cannot stretch the
  // bound.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    // Parsing comes before reading, since an earlier read may already have brought this answer in
    // full.
    if (auto answer = parse_answer(m_pending)) return *answer;
    const long got = read_some(deadline);
    if (got == timed_out) throw std::runtime_error("no answer within the bound; got: " + m_pending);
    if (got <= 0) {
      // The connection ended before a complete answer. The caller gets the closed mark and
      // whatever bytes had arrived, not an exception.
      http_answer closed;
      closed.closed = true;
      closed.raw = m_pending;
      return closed;
    }
  }
}

std::string http_connection_client::take_bytes(std::chrono::milliseconds bound) {
  // Bytes left from earlier reads are handed out without waiting. Otherwise one read is made, and
  // a timeout gives an empty string.
  if (m_pending.empty()) read_some(std::chrono::steady_clock::now() + bound);
  return std::exchange(m_pending, {});
}

bool http_connection_client::closed_by_server(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const long got = read_some(deadline);
    if (got == timed_out) return false;
    // A reset counts as closed too, but bytes that were never taken as an answer make the result
    // false.
    if (got <= 0) return m_pending.empty();
  }
}

bool http_connection_client::ended_in_order(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const long got = read_some(deadline);
    // Stricter about the end than closed_by_server: a reset or a timeout gives false. Bytes
    // received before the end do not matter.
    if (got <= 0) return got == 0;
  }
}

http_answer http_exchange(std::uint16_t port, const std::string& raw_request) {
  http_connection_client client(port);
  client.send(raw_request);
  return client.receive();
}

std::string http_get_request(const std::string& path, const std::string& extra_headers) {
  // The blank line follows extra_headers directly, so each header in it must bring its own \r\n.
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n";
}

std::string http_post_request(const std::string& path, const std::string& content_type, const std::string& body,
                              const std::string& extra_headers) {
  std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!content_type.empty()) request += "Content-Type: " + content_type + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
  return request;
}

// Each field is a part of its own, and the last boundary carries two more dashes to end the body.
// The boundary here must be the one named in multipart_type, and no value may contain it.
std::string multipart_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields)
    body += "--zubalboundary\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  return body + "--zubalboundary--\r\n";
}

std::string http_post_form(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
  return http_post_request(path, multipart_type, multipart_body(fields));
}

// ---- WebSocket --------------------------------------------------------------------------------------

struct ws_client::impl {
  // Declared before the stream, which is built on it and has to be destroyed first.
  asio::io_context loop;
  websocket::stream<beast::tcp_stream> ws{loop};
  std::string extensions;
  bool ended = false;
  unsigned close_code = 0;

  // Runs the loop until the operation has completed or the bound has passed (then it is cancelled).
  template <class Start>
  bool run_bounded(std::chrono::milliseconds bound, Start start) {
    bool done = false;
    // A loop that has run out of work stays stopped, and run_for would return at once without
    // this.
    loop.restart();
    start(done);
    loop.run_for(bound);
    if (!done) {
      // Cancelling just asks the operation to end. The loop runs once more so that its handler is
      // called while the caller's variables, which it refers to, still exist.
      beast::get_lowest_layer(ws).cancel();
      loop.restart();
      loop.run_for(std::chrono::seconds(1));
    }
    return done;
  }
};

ws_client::ws_client(std::uint16_t port, const std::string& path, bool deflate, const std::string& address)
    : m(std::make_unique<impl>()) {
  beast::get_lowest_layer(m->ws).connect(asio::ip::tcp::endpoint(asio::ip::make_address(address), port));
  if (deflate) {
    websocket::permessage_deflate offer;
    offer.client_enable = true;
    // The option has to be set before the handshake, which carries the offer to the server.
    m->ws.set_option(offer);
  }
  websocket::response_type answer;
  m->ws.handshake(answer, address, path);
  // Keeps the extensions the server agreed to. The text is empty when its answer names none.
  m->extensions = std::string(answer[beast::http::field::sec_websocket_extensions]);
}

ws_client::~ws_client() {
  boost::system::error_code ignored;
  // Closes the socket without a WebSocket close handshake, and takes the error as a value so that
  // the destructor does not throw.
  beast::get_lowest_layer(m->ws).socket().close(ignored);
}

void ws_client::send(const std::string& message, bool binary) {
  // Sets the type for the message written next, so it has to come before the write.
  m->ws.binary(binary);
  m->ws.write(asio::buffer(message));
}

std::optional<ws_message> ws_client::receive(std::chrono::milliseconds bound) {
  if (m->ended) return std::nullopt;
  beast::flat_buffer buffer;
  boost::system::error_code result;
  const bool done = m->run_bounded(bound, [&](bool& flag) {
    m->ws.async_read(buffer, [&](boost::system::error_code ec, std::size_t) {
      result = ec;
      flag = true;
    });
  });
  if (!done) return std::nullopt;
  if (result) {
    m->ended = true;
    // The code is there when the server sent a close frame. After another kind of failure
    // close_code stays 0.
    if (result == websocket::error::closed) m->close_code = m->ws.reason().code;
    return std::nullopt;
  }
  return ws_message{beast::buffers_to_string(buffer.data()), m->ws.got_binary()};
}

bool ws_client::closed_by_server(std::chrono::milliseconds bound) {
  if (m->ended) return true;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!receive(left) && m->ended) return true;
  }
  return false;
}

const std::string& ws_client::extensions() const { return m->extensions; }

unsigned ws_client::close_code() const { return m->close_code; }

std::uint16_t ws_client::local_port() const {
  boost::system::error_code ec;
  const auto local = beast::get_lowest_layer(m->ws).socket().local_endpoint(ec);
  // Gives 0 when the socket has no local endpoint to report.
  return ec ? 0 : local.port();
}

// ---- UDP ---------------------------------------------------------------------------------------------

std::optional<udp_answer> udp_exchange(std::uint16_t port, const std::string& datagram,
                                       std::chrono::milliseconds bound) {
  asio::io_context loop;
  // Port 0 lets the system pick a free port for the client's side.
  asio::ip::udp::socket socket(loop, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  socket.send_to(asio::buffer(datagram), asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), port));
  // An answer longer than 4096 bytes would be cut off at that size.
  std::string buffer(4096, '\0');
  asio::ip::udp::endpoint from;
  std::optional<udp_answer> answer;
  socket.async_receive_from(asio::buffer(buffer), from, [&](boost::system::error_code ec, std::size_t size) {
    if (!ec) answer = udp_answer{buffer.substr(0, size), from.port()};
  });
  // Returns as soon as the handler has run, since the loop then has no work left, or at the bound,
  // with answer still empty.
  loop.run_for(bound);
  return answer;
}

// ---- the server fixture ------------------------------------------------------------------------------

void model_env_test::SetUp() {
  temp_env_test::SetUp();
  select_model();
}

api_server_run::api_server_run(std::optional<std::span<const api_route_family>> routes)
    : api_server_run(am_server_config{"127.0.0.1", 0, routes}) {}

api_server_run::api_server_run(const am_server_config& config) {
  wire_layers();
  am_start_http_server(config);
  // Waits for the port really in use, which clients need to connect. A 0 means that the server is
  // not listening.
  port = am_wait_listening(std::chrono::seconds(10));
  if (port == 0) {
    // Stopped by hand, because the destructor does not run when the constructor throws.
    am_stop_http_server();
    throw std::runtime_error("the API server did not listen");
  }
}

api_server_run::~api_server_run() { am_stop_http_server(); }

void api_server_test::SetUp() {
  model_env_test::SetUp();
  // Has to be set before the server is created, which gets its configuration at that moment.
  config.routes = routes;
  server = std::make_unique<api_server_run>(config);
  port = server->port;
}

void api_server_test::TearDown() {
  // Stops the server before the environment it runs in is torn down.
  server.reset();
  temp_env_test::TearDown();
}
