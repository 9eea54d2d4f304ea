// The server thread, its loop and connections; see am.h for who calls what on which thread.
#include <utility>  // before asio: its awaitable header uses std::exchange without including it

#include "net/am.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/signals.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
// Everything of the server runs on its one loop. Naming the loop's own executor type, instead of
// the polymorphic one that asio uses by default, spares a type-erased call at every step of every
// request.
using loop_executor = asio::io_context::executor_type;
template <class T>
using loop_task = asio::awaitable<T, loop_executor>;
constexpr asio::use_awaitable_t<loop_executor> on_loop;
using loop_socket = tcp::socket::rebind_executor<loop_executor>::other;
using loop_acceptor = tcp::acceptor::rebind_executor<loop_executor>::other;
using loop_timer = asio::steady_timer::rebind_executor<loop_executor>::other;
using ws_stream = websocket::stream<beast::basic_stream<tcp, loop_executor>>;
}  // namespace

std::map<std::string, api_route_t> api_route_map;
boost::signals2::signal<void(std::pair<std::string, std::string>)> am_exception_signal;

// ---- request and response handles ------------------------------------------------------------------

am_request::am_request(std::string method, std::string target,
                       std::vector<std::pair<std::string, std::string>> headers)
    : m_method(std::move(method)), m_target(std::move(target)), m_headers(std::move(headers)) {}

std::string_view am_request::url() const {
  const std::string_view target = m_target;
  return target.substr(0, target.find('?'));
}

std::string_view am_request::query() const {
  const auto mark = m_target.find('?');
  return mark == std::string::npos ? std::string_view{} : std::string_view(m_target).substr(mark + 1);
}

std::string_view am_request::header(std::string_view lower_name) const {
  for (const auto& [name, value] : m_headers)
    if (name == lower_name) return value;
  return {};
}

void am_response::write_status(std::string_view status) {
  const auto blank = status.find(' ');
  m_status_code = static_cast<unsigned>(std::stoul(std::string(status.substr(0, blank))));
  m_status_reason = blank == std::string_view::npos ? std::string{} : std::string(status.substr(blank + 1));
}

void am_response::write_header(std::string_view name, std::string_view value) {
  m_header_lines.append(name).append(": ").append(value).append("\r\n");
}

void am_response::end(std::string_view body) {
  m_body = body;
  m_ended = true;
}

void am_response::on_data(data_callback callback) { m_data = std::move(callback); }
void am_response::on_aborted(abort_callback callback) { m_abort = std::move(callback); }

void am_response::reset() {
  m_status_code = 200;
  m_status_reason = "OK";
  m_header_lines.clear();
  m_body.clear();
  m_ended = false;
  m_data = {};
  m_abort = {};
}

// ---- route map ---------------------------------------------------------------------------------------

namespace {
api_route_source route_source;
}  // namespace

void am_set_route_source(api_route_source source) { route_source = std::move(source); }

void am_build_route_map() {
  if (!route_source) return;
  for (const auto& family : route_source()) {
    for (auto& route : family.table()) {
      auto& entry = api_route_map[std::string(family.base) + route.path];
      entry = std::move(route);
    }
  }
}

// ---- request map and answers -------------------------------------------------------------------------

request_map_t am_request_map(const am_request* request) {
  request_map_t map;
  for (const auto& [name, value] : request->headers()) map[name] = value;
  map["Method"] = request->method();
  map["Url"] = std::string(request->url());
  map["QS"] = std::string(request->query());
  return map;
}

namespace {
// Credentials never reach the log.
bool is_secret_header(const std::string& name) {
  return name == "authorization" || name == "proxy-authorization" || name == "cookie";
}
}  // namespace

std::ostream& am_dump_request(std::ostream& out, const request_map_t& map) {
  for (const auto& [key, value] : map) out << key << ": " << (is_secret_header(key) ? "<hidden>" : value) << "\n";
  return out;
}

std::string am_exchange_text(const request_map_t& map, std::string_view answer) {
  std::ostringstream text;
  text << "\n";
  am_dump_request(text, map) << "\n" << answer << "\n\n";
  return text.str();
}

void am_reply_json(am_response* response, std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> json_headers{{
      {"Content-Type", "application/json"},
      {"Cache-Control", "no-cache, no-store, must-revalidate"},
      {"Pragma", "no-cache"},
      {"Expires", "0"},
      {"Access-Control-Allow-Origin", "*"},
  }};
  for (const auto& [name, value] : json_headers) response->write_header(name, value);
  response->end(text);
}

Json::Value error_answer_of_current_exception() {
  Json::Value error;
  try {
    throw;
  } catch (const botex& e) {
    return botex_to_json(e);
  } catch (const std::exception& e) {
    error["error"] = "error";
    error["info"] = e.what();
  } catch (...) {
    error["error"] = "error";
    error["info"] = "some error happened.";
  }
  return error;
}

void am_reply_error(am_response* response, const Json::Value& error) {
  response->write_status(am_internal_error_status);
  am_reply_json(response, json_to_string(error));
  am_broadcast_jv(error);
}

// ---- the server --------------------------------------------------------------------------------------

namespace {

constexpr std::size_t ws_message_limit = 16384;
constexpr auto ws_idle_timeout = std::chrono::seconds(16);
constexpr std::size_t ws_backpressure_limit = 1048576;
constexpr auto http_idle_timeout = std::chrono::seconds(30);
constexpr std::size_t http_header_limit = 64 * 1024;
constexpr std::size_t http_read_size = 16 * 1024;
constexpr auto stop_bound = std::chrono::seconds(3);

class server;

// Set on the server thread while it serves (listening succeeded); the server thread alone reads it.
thread_local server* am_app = nullptr;

// The loop of the running server thread, for the hand-over of work from other threads.
std::mutex loop_mutex;
asio::io_context* running_loop = nullptr;

// Runs the work on the server loop, at once when called there; dropped when no loop runs.
template <class Work>
void run_on_server_loop(Work work) {
  if (am_app) {
    work();
    return;
  }
  std::lock_guard lock(loop_mutex);
  if (running_loop) asio::post(*running_loop, std::move(work));
}

std::string_view std_view(beast::string_view text) { return {text.data(), text.size()}; }

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

class ws_session;
class http_connection;

class server {
public:
  explicit server(asio::io_context& loop) : m_loop(loop) {
    // Each registered route keeps its own copy of its handler.
    for (const auto& [path, route] : api_route_map) {
      if (route.get) m_get_routes.emplace(path, *route.get);
      if (route.post) m_post_routes.emplace(path, *route.post);
    }
  }

  asio::io_context& loop() { return m_loop; }
  const api_handler_t* get_route(std::string_view path) const { return find(m_get_routes, path); }
  const api_handler_t* post_route(std::string_view path) const { return find(m_post_routes, path); }

  std::uint16_t listen(const am_server_config& config);
  void close_listen_socket() {
    boost::system::error_code ignored;
    if (m_listen_socket) m_listen_socket->close(ignored);
    m_listen_socket.reset();
  }
  void close_everything();

  void add(const std::shared_ptr<http_connection>& connection) { m_connections.insert(connection); }
  void remove(const std::shared_ptr<http_connection>& connection) { m_connections.erase(connection); }
  void subscribe(const std::shared_ptr<ws_session>& client) { m_clients.insert(client); }
  void unsubscribe(const std::shared_ptr<ws_session>& client) { m_clients.erase(client); }
  // Every subscribed client but the sender (null: every client) gets the message.
  void publish(const std::string& message, bool text, const ws_session* sender);

private:
  static const api_handler_t* find(const std::map<std::string, api_handler_t, std::less<>>& routes,
                                   std::string_view path) {
    const auto found = routes.find(path);
    return found == routes.end() ? nullptr : &found->second;
  }
  loop_task<void> accept_loop();

  asio::io_context& m_loop;
  std::optional<loop_acceptor> m_listen_socket;
  std::map<std::string, api_handler_t, std::less<>> m_get_routes;
  std::map<std::string, api_handler_t, std::less<>> m_post_routes;
  std::set<std::shared_ptr<http_connection>> m_connections;
  std::set<std::shared_ptr<ws_session>> m_clients;
};

// ---- WebSocket clients ---------------------------------------------------------------------------------

class ws_session : public std::enable_shared_from_this<ws_session> {
public:
  ws_session(loop_socket socket, server& owner) : m_ws(std::move(socket)), m_server(owner) {}

  loop_task<void> run(http::request<http::empty_body> upgrade);

  void send(std::shared_ptr<const std::string> message, bool text) {
    if (m_queued_bytes >= ws_backpressure_limit) {
      BOT_LOG(trace) << "backpressure: message dropped";
      return;
    }
    m_queued_bytes += message->size();
    m_queue.push_back({std::move(message), text});
    start_writing();
  }

  // Ends the connection without a closing handshake.
  void close_now() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(m_ws).socket().close(ignored);
  }

private:
  struct outgoing {
    std::shared_ptr<const std::string> message;
    bool text;
  };

  void start_writing() {
    if (!m_open || m_writing || m_queue.empty()) return;
    m_writing = true;
    asio::co_spawn(m_server.loop(), write_queue(shared_from_this()), asio::detached);
  }

  static loop_task<void> write_queue(std::shared_ptr<ws_session> self) {
    try {
      while (!self->m_queue.empty()) {
        const outgoing next = self->m_queue.front();
        self->m_ws.text(next.text);
        co_await self->m_ws.async_write(asio::buffer(*next.message), on_loop);
        self->m_queue.pop_front();
        self->m_queued_bytes -= next.message->size();
      }
    } catch (const boost::system::system_error&) {
      self->m_queue.clear();
      self->m_queued_bytes = 0;
    }
    self->m_writing = false;
  }

  ws_stream m_ws;
  server& m_server;
  std::deque<outgoing> m_queue;
  std::size_t m_queued_bytes = 0;
  bool m_open = false;
  bool m_writing = false;
};

loop_task<void> ws_session::run(http::request<http::empty_body> upgrade) {
  auto self = shared_from_this();
  beast::get_lowest_layer(m_ws).expires_never();
  websocket::permessage_deflate deflate;
  deflate.server_enable = true;
  m_ws.set_option(deflate);
  m_ws.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), ws_idle_timeout, true});
  m_ws.read_message_max(ws_message_limit);
  m_ws.control_callback([](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::ping) BOT_LOG(trace) << "ping";
    if (kind == websocket::frame_type::pong) BOT_LOG(trace) << "pong";
  });
  // Subscribed before the handshake is answered, so whatever is published after the client has
  // seen the answer reaches it; it is sent once the handshake is done.
  m_server.subscribe(self);
  try {
    co_await m_ws.async_accept(upgrade, on_loop);
    m_open = true;
    start_writing();
    for (;;) {
      beast::flat_buffer buffer;
      co_await m_ws.async_read(buffer, on_loop);
      const std::string message = beast::buffers_to_string(buffer.data());
      if (message == "closedown") {
        m_server.close_listen_socket();
        close_now();
        break;
      }
      m_server.publish(message, m_ws.got_text(), this);
    }
  } catch (const boost::system::system_error&) {
  }
  BOT_LOG(trace) << "close";
  m_server.unsubscribe(self);
}

void server::publish(const std::string& message, bool text, const ws_session* sender) {
  const auto shared = std::make_shared<const std::string>(message);
  for (const auto& client : m_clients)
    if (client.get() != sender) client->send(shared, text);
}

// ---- HTTP connections ----------------------------------------------------------------------------------

// The answers the server gives itself, and the entry invoker around every route handler.
void answer_hello(am_response* response) { response->end("Hello World!"); }

void answer_preflight(am_response* response) {
  response->write_header("Access-Control-Allow-Origin", "*");
  response->write_header("Access-Control-Allow-Headers", "*");
  response->end("");
}

void answer_not_found(am_response* response, const am_request* request) {
  response->write_status("404 Not Found");
  Json::Value not_found;
  not_found["code"] = 404;
  not_found["msg"] = "Not Found!";
  const std::string text = json_to_string(not_found);
  BOT_LOG(debug) << am_exchange_text(am_request_map(request), text);
  am_reply_json(response, text);
}

void invoke_route(const api_handler_t& handler, am_response* response, am_request* request) {
  try {
    handler(response, request);
  } catch (...) {
    const Json::Value error = error_answer_of_current_exception();
    response->reset();
    BOT_LOG(debug) << am_exchange_text(am_request_map(request), json_to_string(error));
    am_reply_error(response, error);
  }
}

// A body over the limit, announced or found while reading, is refused with an error answer; what
// an earlier chunk may have started is dropped.
void refuse_large_body(am_response* response, const am_request& request) {
  Json::Value error;
  error["error"] = "error";
  error["info"] = "request body larger than " + std::to_string(am_body_limit) + " bytes.";
  response->reset();
  BOT_LOG(debug) << am_exchange_text(am_request_map(&request), json_to_string(error));
  am_reply_error(response, error);
}

// The status line and headers of an answer as sent, Content-Length last.
void append_answer_head(std::string& out, unsigned version, unsigned status_code, std::string_view reason,
                        std::string_view header_lines, std::optional<bool> keep_alive,
                        std::optional<std::size_t> content_length) {
  const std::string_view status_reason =
      reason.empty() ? std_view(http::obsolete_reason(static_cast<http::status>(status_code))) : reason;
  out.append("HTTP/").append(std::to_string(version / 10)).append(".").append(std::to_string(version % 10));
  out.append(" ").append(std::to_string(status_code)).append(" ").append(status_reason).append("\r\n");
  out.append(header_lines);
  // HTTP/1.1 keeps the connection unless told otherwise, HTTP/1.0 closes it unless told otherwise.
  if (keep_alive && version >= 11 && !*keep_alive) out.append("Connection: close\r\n");
  if (keep_alive && version < 11 && *keep_alive) out.append("Connection: keep-alive\r\n");
  if (content_length) out.append("Content-Length: ").append(std::to_string(*content_length)).append("\r\n");
  out.append("\r\n");
}

class http_connection : public std::enable_shared_from_this<http_connection> {
public:
  http_connection(loop_socket socket, server& owner)
      : m_socket(std::move(socket)), m_idle_timer(m_socket.get_executor()), m_server(owner) {}

  loop_task<void> run();
  void close_now() {
    boost::system::error_code ignored;
    m_socket.close(ignored);
  }

private:
  // A connection that neither reads nor writes for the idle time is closed. Every read and write
  // only moves the deadline; the one timer looks at it when it fires and waits again for the rest,
  // which spares a timer change per request.
  void stay_awake() { m_idle_deadline = std::chrono::steady_clock::now() + http_idle_timeout; }
  void watch_idle();
  // Routes one request whose head has been read; false when the connection is to be closed.
  loop_task<bool> serve(http::request_parser<http::empty_body>& head);
  // Routes the request: false for a method that no route takes (the connection is closed).
  bool dispatch(am_request& request);
  // Reads until the parser has the head of the next request; bytes after it stay in the buffer.
  loop_task<void> read_head(http::request_parser<http::empty_body>& head);
  // Reads the body, handing every chunk to the consumer; false when the body is too large.
  loop_task<bool> read_body(http::request_parser<http::empty_body>& head,
                            const std::function<void(std::string_view, bool)>& consume);
  loop_task<void> write_answer(unsigned version, bool keep_alive);

  loop_socket m_socket;
  loop_timer m_idle_timer;
  std::chrono::steady_clock::time_point m_idle_deadline;
  server& m_server;
  beast::flat_buffer m_buffer;
  am_response m_response;
  std::string m_answer;  // the bytes of the answer being written, kept for its capacity
};

void http_connection::watch_idle() {
  m_idle_timer.expires_at(m_idle_deadline);
  m_idle_timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || !self->m_socket.is_open()) return;
    if (std::chrono::steady_clock::now() >= self->m_idle_deadline)
      self->close_now();
    else
      self->watch_idle();
  });
}

loop_task<void> http_connection::run() {
  auto self = shared_from_this();
  stay_awake();
  watch_idle();
  try {
    for (;;) {
      http::request_parser<http::empty_body> head;
      head.header_limit(http_header_limit);
      head.body_limit(std::numeric_limits<std::uint64_t>::max());
      co_await read_head(head);
      if (websocket::is_upgrade(head.get())) {
        m_idle_timer.cancel();
        auto client = std::make_shared<ws_session>(std::move(m_socket), m_server);
        m_server.remove(self);
        co_await client->run(head.release());
        co_return;
      }
      if (!co_await serve(head)) break;
    }
  } catch (const boost::system::system_error&) {
    if (auto abort = m_response.take_abort_callback()) abort();
  } catch (const std::exception& e) {
    BOT_LOG(error) << "connection closed: " << e.what();
  }
  m_response.reset();
  m_idle_timer.cancel();
  close_now();
  m_server.remove(self);
}

bool http_connection::dispatch(am_request& request) {
  const std::string_view path = request.url();
  if (request.method() == "options") {
    answer_preflight(&m_response);
  } else if (request.method() == "get") {
    if (const auto* handler = m_server.get_route(path))
      invoke_route(*handler, &m_response, &request);
    else if (path == "/hello")
      answer_hello(&m_response);
    else
      answer_not_found(&m_response, &request);
  } else if (request.method() == "post") {
    const auto* handler = m_server.post_route(path);
    if (!handler) return false;
    invoke_route(*handler, &m_response, &request);
  } else {
    return false;
  }
  return true;
}

loop_task<bool> http_connection::serve(http::request_parser<http::empty_body>& head) {
  const auto& header = head.get();
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& field : header) headers.emplace_back(lower_case(std_view(field.name_string())), std::string(field.value()));
  am_request request(lower_case(std_view(header.method_string())), std::string(header.target()), std::move(headers));
  const bool expects_continue = beast::iequals(header[http::field::expect], "100-continue");
  const bool has_body = head.chunked() || head.content_length().value_or(0) > 0;
  const unsigned version = header.version();
  bool keep_alive = header.keep_alive();

  m_response.reset();
  if (head.content_length().value_or(0) > am_body_limit) {
    refuse_large_body(&m_response, request);
    co_await write_answer(version, false);
    co_return false;
  }
  if (!dispatch(request)) co_return false;

  if (m_response.wants_body()) {
    if (expects_continue) {
      m_answer.clear();
      append_answer_head(m_answer, version, 100, "Continue", {}, std::nullopt, std::nullopt);
      stay_awake();
      co_await asio::async_write(m_socket, asio::buffer(m_answer), on_loop);
    }
    if (!co_await read_body(head, [this, &request](std::string_view chunk, bool last) {
          try {
            if (!last) return m_response.data()(chunk, false);
            // Released before its last call, as the callback may answer and end the request.
            const auto callback = std::move(m_response.data());
            m_response.data() = {};
            callback(chunk, true);
          } catch (...) {
            const Json::Value error = error_answer_of_current_exception();
            m_response.reset();
            BOT_LOG(error) << am_exchange_text(am_request_map(&request), json_to_string(error));
            am_reply_error(&m_response, error);
          }
        })) {
      refuse_large_body(&m_response, request);
      keep_alive = false;
    }
  } else if (has_body && m_response.ended()) {
    // An answer that did not need the body goes out at once. A client waiting for "100 Continue"
    // never sends the body, so its connection ends; any other client's body is read and dropped.
    if (expects_continue) {
      co_await write_answer(version, false);
      co_return false;
    }
    co_await write_answer(version, keep_alive);
    co_return keep_alive && co_await read_body(head, [](std::string_view, bool) {});
  }
  if (!m_response.ended()) {
    BOT_LOG(error) << "request to " << request.url() << " left without answer; connection closed.";
    co_return false;
  }
  co_await write_answer(version, keep_alive);
  co_return keep_alive;
}

loop_task<void> http_connection::read_head(http::request_parser<http::empty_body>& head) {
  for (;;) {
    if (m_buffer.size() > 0) {
      boost::system::error_code ec;
      m_buffer.consume(head.put(m_buffer.data(), ec));
      if (head.is_header_done()) co_return;
      if (ec && ec != http::error::need_more) throw boost::system::system_error(ec);
    }
    stay_awake();
    m_buffer.commit(co_await m_socket.async_read_some(m_buffer.prepare(http_read_size), on_loop));
  }
}

loop_task<bool> http_connection::read_body(http::request_parser<http::empty_body>& head,
                                           const std::function<void(std::string_view, bool)>& consume) {
  http::request_parser<http::buffer_body> body{std::move(head)};
  std::array<char, 64 * 1024> chunk;
  std::size_t total = 0;
  if (body.is_done()) {
    consume({}, true);
    co_return true;
  }
  while (!body.is_done()) {
    body.get().body().data = chunk.data();
    body.get().body().size = chunk.size();
    boost::system::error_code ec;
    stay_awake();
    co_await http::async_read_some(m_socket, m_buffer, body, asio::redirect_error(on_loop, ec));
    if (ec && ec != http::error::need_buffer) throw boost::system::system_error(ec);
    const std::size_t got = chunk.size() - body.get().body().size;
    total += got;
    if (total > am_body_limit) co_return false;
    if (got > 0 || body.is_done()) consume(std::string_view(chunk.data(), got), body.is_done());
  }
  co_return true;
}

loop_task<void> http_connection::write_answer(unsigned version, bool keep_alive) {
  m_answer.clear();
  append_answer_head(m_answer, version, m_response.status_code(), m_response.status_reason(), m_response.header_lines(),
                     keep_alive, m_response.body().size());
  m_answer += m_response.body();
  m_response.reset();
  stay_awake();
  co_await asio::async_write(m_socket, asio::buffer(m_answer), on_loop);
}

// ---- listening and the loop ----------------------------------------------------------------------------

std::uint16_t server::listen(const am_server_config& config) {
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(config.address, ec), config.port);
  if (ec) return 0;
  loop_acceptor acceptor(m_loop);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return 0;
  const std::uint16_t port = acceptor.local_endpoint().port();
  m_listen_socket.emplace(std::move(acceptor));
  BOT_LOG(trace) << "Serving " << "/" << " over HTTP a " << port << "\n";
  asio::co_spawn(m_loop, accept_loop(), asio::detached);
  return port;
}

loop_task<void> server::accept_loop() {
  while (m_listen_socket) {
    boost::system::error_code ec;
    loop_socket socket = co_await m_listen_socket->async_accept(asio::redirect_error(on_loop, ec));
    if (ec == asio::error::operation_aborted || !m_listen_socket) break;
    if (ec) {
      BOT_LOG(warning) << "accept: " << ec.message();
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto connection = std::make_shared<http_connection>(std::move(socket), *this);
    add(connection);
    asio::co_spawn(m_loop, connection->run(), asio::detached);
  }
}

void server::close_everything() {
  close_listen_socket();
  for (const auto& connection : std::set(m_connections)) connection->close_now();
  for (const auto& client : std::set(m_clients)) client->close_now();
}

// What the starting thread learns of the server thread.
struct server_thread_state {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  bool running = false;
  bool listen_tried = false;
  std::uint16_t port = 0;
};
server_thread_state server_state;

void report_listen(std::uint16_t port) {
  std::lock_guard lock(server_state.mutex);
  if (server_state.listen_tried) return;
  server_state.listen_tried = true;
  server_state.port = port;
  server_state.changed.notify_all();
}

void am_run_server(const am_server_config& config) {
  // Only this thread runs the loop and touches its sockets; other threads only post to it.
  asio::io_context loop(BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO);
  server app(loop);
  {
    std::lock_guard lock(loop_mutex);
    running_loop = &loop;
  }
  struct end_of_loop {
    ~end_of_loop() {
      am_app = nullptr;
      std::lock_guard lock(loop_mutex);
      running_loop = nullptr;
    }
  } on_exit;
  const std::uint16_t port = app.listen(config);
  if (port != 0) am_app = &app;
  report_listen(port);
  loop.run();
}

void am_server_thread(am_server_config config) {
  try {
    am_run_server(config);
  } catch (const botex& e) {
    am_exception_signal({"botex exception", botex_message(e)});
  } catch (const std::exception& e) {
    am_exception_signal({"std exception", e.what()});
  } catch (...) {
    am_exception_signal({"unknown exception", "unknown exception"});
  }
  BOT_LOG(trace) << "am server detached;";
  report_listen(0);
  std::lock_guard lock(server_state.mutex);
  server_state.running = false;
  server_state.changed.notify_all();
}

}  // namespace

// ---- server life -----------------------------------------------------------------------------------

void am_start_http_server() { am_start_http_server(am_server_config{}); }

void am_start_http_server(const am_server_config& config) {
  std::lock_guard lock(server_state.mutex);
  if (server_state.running) {
    BOT_LOG(warning) << "am server is running already; start refused.";
    return;
  }
  if (server_state.thread.joinable()) server_state.thread.join();
  am_build_route_map();
  server_state.listen_tried = false;
  server_state.port = 0;
  server_state.running = true;
  try {
    server_state.thread = std::thread(am_server_thread, config);
  } catch (...) {
    server_state.running = false;
    throw;
  }
}

namespace {
// Asks the loop, again and again, to run the work until the server thread has ended or the bound
// has passed; a request made before the loop exists is dropped, so one ask is not enough.
template <class Work>
bool ask_until_ended(std::unique_lock<std::mutex>& lock, Work work) {
  const auto deadline = std::chrono::steady_clock::now() + stop_bound;
  while (server_state.running && std::chrono::steady_clock::now() < deadline) {
    lock.unlock();
    work();
    lock.lock();
    server_state.changed.wait_for(lock, std::chrono::milliseconds(50), [] { return !server_state.running; });
  }
  return !server_state.running;
}
}  // namespace

void am_stop_http_server() {
  if (am_app) {
    // From a handler on the server thread: the loop ends once its connections have gone.
    am_app->close_listen_socket();
    return;
  }
  std::unique_lock lock(server_state.mutex);
  if (!server_state.thread.joinable()) return;
  const bool ended = ask_until_ended(lock, [] {
    run_on_server_loop([] {
      if (am_app) am_app->close_everything();
    });
  });
  if (!ended) {
    BOT_LOG(warning) << "am server did not end in time; its loop is stopped.";
    const bool stopped = ask_until_ended(lock, [] {
      std::lock_guard loop_lock(loop_mutex);
      if (running_loop) running_loop->stop();
    });
    if (!stopped) {
      BOT_LOG(error) << "am server thread still busy; left to end with the process.";
      server_state.thread.detach();
      return;
    }
  }
  server_state.thread.join();
}

std::uint16_t am_wait_listening(std::chrono::milliseconds bound) {
  std::unique_lock lock(server_state.mutex);
  server_state.changed.wait_for(lock, bound, [] { return server_state.listen_tried; });
  return server_state.port;
}

void am_register_signals() {
  static const std::array<std::pair<boost::signals2::signal<void()>*, const char*>, 3> contacts{{
      {&sig_device_conf_begin, "contact_begin"},
      {&sig_device_conf_end, "contact_end"},
      {&sig_device_contact, "contact"},
  }};
  for (const auto& [signal, action] : contacts) {
    signal->connect(
        [action = std::string(action)] {
          Json::Value message;
          message["action"] = action;
          am_broadcast_jv(message);
        },
        boost::signals2::at_back);
  }
}

void am_broadcast(const std::string& text) {
  run_on_server_loop([text] {
    if (am_app) am_app->publish(text, true, nullptr);
  });
}

void am_broadcast_jv(const Json::Value& value) { am_broadcast(json_to_string(value)); }
