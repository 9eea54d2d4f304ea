// One HTTP connection of the API server; see am_http.h. Runs on the server thread.
#include <utility>  // before asio: its awaitable header uses std::exchange without including it

#include "net/am_http.h"

#include "base/debug.h"
#include "base/json_utils.h"
#include "net/am_ws.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <optional>
#include <vector>

namespace am_internal {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto http_idle_timeout = std::chrono::seconds(30);
constexpr std::size_t http_header_limit = 64 * 1024;
constexpr std::size_t http_read_size = 16 * 1024;

std::string_view std_view(beast::string_view text) { return {text.data(), text.size()}; }

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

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

}  // namespace

http_session::http_session(loop_socket socket, session_owner& owner)
    : m_socket(std::move(socket)), m_idle_timer(m_socket.get_executor()), m_server(owner) {}

void http_session::close_now() {
  boost::system::error_code ignored;
  m_socket.close(ignored);
}

void http_session::stay_awake() { m_idle_deadline = std::chrono::steady_clock::now() + http_idle_timeout; }

void http_session::watch_idle() {
  m_idle_timer.expires_at(m_idle_deadline);
  m_idle_timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || !self->m_socket.is_open()) return;
    if (std::chrono::steady_clock::now() >= self->m_idle_deadline)
      self->close_now();
    else
      self->watch_idle();
  });
}

loop_task<void> http_session::run() {
  auto self = shared_from_this();
  stay_awake();
  watch_idle();
  try {
    for (;;) {
      head_parser head;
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

bool http_session::dispatch(am_request& request) {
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

loop_task<bool> http_session::serve(head_parser& head) {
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

loop_task<void> http_session::read_head(head_parser& head) {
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

loop_task<bool> http_session::read_body(head_parser& head,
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

loop_task<void> http_session::write_answer(unsigned version, bool keep_alive) {
  m_answer.clear();
  append_answer_head(m_answer, version, m_response.status_code(), m_response.status_reason(), m_response.header_lines(),
                     keep_alive, m_response.body().size());
  m_answer += m_response.body();
  m_response.reset();
  stay_awake();
  co_await asio::async_write(m_socket, asio::buffer(m_answer), on_loop);
}

}  // namespace am_internal
