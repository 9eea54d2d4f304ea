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

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <functional>
#include <tuple>
#include <limits>
#include <optional>
#include <source_location>

namespace am_internal {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto http_idle_timeout = std::chrono::seconds(30);
constexpr std::size_t http_header_limit = 64 * 1024;
constexpr std::size_t http_read_size = 16 * 1024;
// The parser keeps no bound of its own on a chunk line (size and extensions) or on the trailer
// section, so a client could make it buffer without end; and it throws, instead of failing, on a
// trailer field too large for a header field. Both are measured before the parser sees them.
constexpr std::size_t http_chunk_line_limit = 4 * 1024;
constexpr std::size_t http_trailer_limit = 8 * 1024;
// What is read and dropped of a body still coming when its connection closes. A client that has its
// answer stops sending soon; one that does not is reset at this bound.
constexpr std::size_t http_drop_limit = 1024 * 1024;
constexpr auto no_deadline = std::chrono::steady_clock::time_point::max();

std::string_view std_view(beast::string_view text) { return {text.data(), text.size()}; }

// The answers the server gives itself, and the entry invoker around every route handler.
void answer_hello(am_response* response) { response->end("Hello World!"); }

void answer_preflight(am_response* response) {
  response->write_header("Access-Control-Allow-Origin", "*");
  response->write_header("Access-Control-Allow-Headers", "*");
  response->end("");
}

// Answers the request with the error instead of whatever was started: the exchange is logged at
// the severity (under the caller's line), the error answered and published.
void answer_failure(am_response* response, const am_request& request, const Json::Value& error, bot_severity severity,
                    std::source_location where = std::source_location::current()) {
  response->reset();
  BOT_LOG_FROM(severity, where.file_name(), static_cast<int>(where.line()))
      << am_exchange_text(am_request_map(&request), json_to_string(error));
  am_reply_error(response, error);
}

void invoke_route(const api_handler_t& handler, am_response* response, am_request* request) {
  try {
    handler(response, request);
  } catch (...) {
    answer_failure(response, *request, error_answer_of_current_exception(), bot_severity::debug);
  }
}

// A body over the limit or over what is left of the server's budget, announced or found while
// reading, is refused with an error answer; what an earlier chunk may have started is dropped.
void refuse_large_body(am_response* response, const am_request& request) {
  Json::Value error;
  error["error"] = "error";
  error["info"] = "request body larger than " + std::to_string(am_body_limit) + " bytes.";
  answer_failure(response, request, error, bot_severity::debug);
}

[[noreturn]] void throw_framing_too_large() { throw boost::system::system_error(http::error::header_limit); }

// True for the size of the last chunk: hex zeros up to the extensions or the end of the line.
bool is_last_chunk_line(std::string_view line) {
  const auto digits = line.substr(0, line.find_first_of("; \t"));
  return !digits.empty() && digits.find_first_not_of('0') == std::string_view::npos;
}

void append_number(std::string& out, std::size_t number) {
  std::array<char, std::numeric_limits<std::size_t>::digits10 + 1> digits;
  out.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr);
}

// The status line and headers of an answer as sent, Content-Length last.
void append_answer_head(std::string& out, unsigned version, unsigned status_code, std::string_view reason,
                        std::string_view header_lines, std::optional<bool> keep_alive,
                        std::optional<std::size_t> content_length) {
  using namespace std::string_view_literals;  // the texts' sizes known here, not measured on every answer
  const std::string_view status_reason =
      reason.empty() ? std_view(http::obsolete_reason(static_cast<http::status>(status_code))) : reason;
  out.append("HTTP/"sv);
  append_number(out, version / 10);
  out.append("."sv);
  append_number(out, version % 10);
  out.append(" "sv);
  append_number(out, status_code);
  out.append(" "sv).append(status_reason).append("\r\n"sv);
  out.append(header_lines);
  // HTTP/1.1 keeps the connection unless told otherwise, HTTP/1.0 closes it unless told otherwise.
  if (keep_alive && version >= 11 && !*keep_alive) out.append("Connection: close\r\n"sv);
  if (keep_alive && version < 11 && *keep_alive) out.append("Connection: keep-alive\r\n"sv);
  if (content_length) {
    out.append("Content-Length: "sv);
    append_number(out, *content_length);
    out.append("\r\n"sv);
  }
  out.append("\r\n"sv);
}

// The upgrade request as the WebSocket session keeps it, out of the HTTP session's arena.
http::request<http::empty_body> upgrade_request(const http::request_header<http::basic_fields<head_allocator<char>>>& head) {
  http::request<http::empty_body> upgrade;
  upgrade.version(head.version());
  upgrade.method_string(head.method_string());
  upgrade.target(head.target());
  for (const auto& field : head) upgrade.insert(field.name_string(), field.value());
  return upgrade;
}

}  // namespace

void* head_arena::allocate(std::size_t bytes) {
  constexpr std::size_t align = alignof(std::max_align_t);
  const std::size_t rounded = (bytes + align - 1) / align * align;
  if (rounded > m_block.size() - m_used) return ::operator new(bytes);
  void* const pointer = m_block.data() + m_used;
  m_used += rounded;
  ++m_alive;
  return pointer;
}

void head_arena::deallocate(void* pointer) {
  const auto* const byte = static_cast<const std::byte*>(pointer);
  const std::less<const std::byte*> before;
  if (before(byte, m_block.data()) || !before(byte, m_block.data() + m_block.size())) return ::operator delete(pointer);
  if (--m_alive == 0) m_used = 0;
}

// The bytes of one request's body charged to the server's budget, given back when the request is
// done with them (or its frame goes).
class http_session::body_charge {
public:
  explicit body_charge(body_budget& budget) : m_budget(budget) {}
  ~body_charge() { m_budget.give_back(m_taken); }
  body_charge(const body_charge&) = delete;
  body_charge& operator=(const body_charge&) = delete;

  // False when the budget has not that much left.
  bool take(std::size_t bytes) {
    if (!m_budget.take(bytes)) return false;
    m_taken += bytes;
    return true;
  }

private:
  body_budget& m_budget;
  std::size_t m_taken = 0;
};

// Where a chunked body stands: while no chunk data is due, what the buffer holds begins with a
// chunk line (after the line break that closed the chunk before), and after the last one with the
// trailer section; both are measured there, complete or not.
class http_session::chunk_framing {
public:
  // Installed as the parser's chunk header callback, which the parser keeps by reference.
  void chunk_started(std::uint64_t size) { m_data_due = size; }
  void data_taken(std::size_t bytes) { m_data_due -= bytes; }

  // Throws when the chunk line or the trailer section at the front of the bytes passes its cap.
  void check(std::string_view pending) const {
    if (m_data_due > 0) return;
    if (pending.starts_with("\r\n")) pending.remove_prefix(2);
    const auto line_end = pending.find("\r\n");
    if (std::min(line_end, pending.size()) > http_chunk_line_limit) throw_framing_too_large();
    if (line_end == std::string_view::npos || !is_last_chunk_line(pending.substr(0, line_end))) return;
    // The trailer section ends with an empty line; without trailers that is the line break after
    // the last chunk's line itself.
    const auto end = pending.find("\r\n\r\n", line_end);
    const std::size_t trailers = end == std::string_view::npos ? pending.size() - line_end - 2
                                 : end > line_end                 ? end - line_end - 2
                                                                  : 0;
    if (trailers > http_trailer_limit) throw_framing_too_large();
  }

private:
  std::uint64_t m_data_due = 0;
};

// One request's body being read: its parser, which takes over from the head's, and what has been
// read of it so far.
class http_session::body_reader {
public:
  body_reader(head_parser&& head, body_consumer consume, body_charge* charge)
      : m_parser(std::move(head)), m_consume(std::move(consume)), m_charge(charge) {
    m_parser.on_chunk_header(m_on_chunk_header);
    // One element (a chunk line, some chunk data) per put, so that every chunk line is measured
    // before it is parsed.
    m_parser.eager(false);
  }
  body_reader(const body_reader&) = delete;
  body_reader& operator=(const body_reader&) = delete;

private:
  friend class http_session;
  struct chunk_header_callback {
    chunk_framing* chunks;
    void operator()(std::uint64_t size, beast::string_view, boost::system::error_code&) const {
      chunks->chunk_started(size);
    }
  };
  const chunk_framing* framing() const { return m_parser.chunked() ? &m_chunks : nullptr; }

  http::request_parser<http::buffer_body, head_allocator<char>> m_parser;
  chunk_framing m_chunks;
  chunk_header_callback m_on_chunk_header{&m_chunks};
  body_consumer m_consume;
  body_charge* m_charge;
  std::size_t m_total = 0;
  // The body chunk has been handed to the parser and is not full yet.
  bool m_chunk_open = false;
};

http_session::http_session(loop_socket socket, session_owner& owner)
    : m_socket(std::move(socket)),
      m_idle_timer(m_socket.get_executor()),
      m_later_wait(m_socket.get_executor()),
      m_server(owner) {}

void http_session::close_now() {
  boost::system::error_code ignored;
  m_socket.close(ignored);
  m_waiting_since.reset();
  m_later_wait.cancel();
}

void http_session::stay_awake(std::chrono::steady_clock::time_point now) { m_idle_deadline = now + http_idle_timeout; }

void http_session::start_head_clock() {
  if (m_head_deadline != no_deadline) return;
  m_head_deadline = std::chrono::steady_clock::now() + m_server.head_deadline();
  if (m_head_deadline < m_idle_timer.expiry()) watch();
}

void http_session::start_body_clock() {
  if (m_body_deadline != no_deadline) return;
  m_body_deadline = std::chrono::steady_clock::now() + m_server.body_deadline();
  if (m_body_deadline < m_idle_timer.expiry()) watch();
}

void http_session::body_done() {
  m_body_unread = false;
  m_body_deadline = no_deadline;
}

void http_session::watch() {
  // Moving the expiry cancels the wait in progress, whose handler then does nothing.
  m_idle_timer.expires_at(std::min({m_idle_deadline, m_head_deadline, m_body_deadline}));
  m_idle_timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || !self->m_socket.is_open()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= self->m_idle_deadline || now >= self->m_head_deadline || now >= self->m_body_deadline)
      self->close_now();
    else
      self->watch();
  });
}

loop_task<void> http_session::run() {
  auto self = shared_from_this();
  stay_awake();
  m_head_deadline = std::chrono::steady_clock::now() + m_server.head_deadline();
  watch();
  try {
    for (;;) {
      head_parser head(std::piecewise_construct, std::make_tuple(), std::make_tuple(head_allocator<char>(m_head_arena)));
      head.header_limit(http_header_limit);
      head.body_limit(std::numeric_limits<std::uint64_t>::max());
      const auto waiting_since = std::chrono::steady_clock::now();
      m_waiting_since = waiting_since;
      // Until the parser has the head of the next request; bytes after it stay in the buffer. The
      // first read starts as the wait does.
      for (bool first_read = true; !head.is_header_done(); first_read = false) {
        if (take_buffered(head)) continue;
        // Apart from the co_await: g++ 12 evaluates both arms of a conditional in its operand.
        const auto read_from = first_read ? waiting_since : std::chrono::steady_clock::now();
        m_buffer.commit(co_await read_more(read_from));
      }
      m_head_deadline = no_deadline;
      m_waiting_since.reset();
      if (websocket::is_upgrade(head.get())) {
        m_idle_timer.cancel();
        auto client = std::make_shared<ws_session>(std::move(m_socket), m_server);
        m_server.remove(self);
        co_await client->run(upgrade_request(head.get()));
        co_return;
      }
      if (!co_await serve(head)) break;
    }
    if (m_body_unread) co_await drop_unread_body();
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
    // Before the routes: a prefix route would take it.
    if (path == "/hello")
      answer_hello(&m_response);
    else if (const auto* handler = m_server.get_route(path))
      invoke_route(*handler, &m_response, &request);
    else
      am_reply_not_found(&m_response, &request);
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
  am_request& request = m_request;
  request.start(std_view(header.method_string()), std_view(header.target()));
  for (const auto& field : header) request.add_header(std_view(field.name_string()), std_view(field.value()));
  const bool expects_continue = beast::iequals(header[http::field::expect], "100-continue");
  const bool has_body = head.chunked() || head.content_length().value_or(0) > 0;
  const unsigned version = header.version();
  bool keep_alive = header.keep_alive();
  const std::uint64_t announced = head.content_length().value_or(0);

  m_response.reset();
  m_body_unread = has_body;
  if (announced > am_body_limit || announced > m_server.bodies().left()) {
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
    body_charge charge(m_server.bodies());
    body_reader reader(std::move(head), [this, &request](std::string_view chunk, bool last) {
      // A callback that failed on an earlier chunk has been answered and released; the rest of
      // the body is dropped.
      if (!m_response.wants_body()) return;
      try {
        if (!last) return m_response.data()(chunk, false);
        // Released before its last call, as the callback may answer and end the request.
        const auto callback = std::move(m_response.data());
        m_response.data() = {};
        callback(chunk, true);
      } catch (...) {
        answer_failure(&m_response, request, error_answer_of_current_exception(), bot_severity::error);
      }
    }, &charge);
    // A body that came with its head is read without a coroutine frame of its own.
    std::optional<bool> read = take_body(reader);
    if (!read) read = co_await read_rest_of_body(reader);
    if (!*read) {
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
    co_return keep_alive && co_await skip_body(head);
  } else if (has_body && m_response.answer_pending()) {
    // The answer needs no body either: it is read and dropped while the answer is due, unless the
    // client waits for "100 Continue" and sends none.
    if (expects_continue || !co_await skip_body(head)) keep_alive = false;
  }
  if (m_response.answer_pending() && !co_await wait_for_later_answer()) co_return false;
  if (!m_response.ended()) {
    BOT_LOG(error) << "request to " << request.url() << " left without answer; connection closed.";
    co_return false;
  }
  co_await write_answer(version, keep_alive);
  co_return keep_alive;
}

std::optional<bool> http_session::take_body(body_reader& reader) {
  auto& body = reader.m_parser;
  if (body.is_done()) {
    body_done();
    reader.m_consume({}, true);
    return true;
  }
  if (!m_body_chunk) m_body_chunk = std::make_unique<body_chunk>();
  body_chunk& chunk = *m_body_chunk;
  for (;;) {
    if (!reader.m_chunk_open) {
      body.get().body().data = chunk.data();
      body.get().body().size = chunk.size();
      reader.m_chunk_open = true;
    }
    if (!take_buffered(body, reader.framing())) return std::nullopt;
    reader.m_chunk_open = false;
    const std::size_t got = chunk.size() - body.get().body().size;
    if (body.chunked()) reader.m_chunks.data_taken(got);
    reader.m_total += got;
    if (reader.m_total > am_body_limit || (reader.m_charge && !reader.m_charge->take(got))) return false;
    if (body.is_done()) body_done();
    if (got > 0 || body.is_done()) reader.m_consume(std::string_view(chunk.data(), got), body.is_done());
    if (body.is_done()) return true;
  }
}

loop_task<bool> http_session::read_rest_of_body(body_reader& reader) {
  start_body_clock();
  for (;;) {
    m_buffer.commit(co_await read_more());
    if (const auto done = take_body(reader)) co_return *done;
  }
}

loop_task<bool> http_session::skip_body(head_parser& head) {
  body_reader reader(std::move(head), [](std::string_view, bool) {}, nullptr);
  if (const auto done = take_body(reader)) co_return *done;
  co_return co_await read_rest_of_body(reader);
}

bool http_session::take_buffered(http::basic_parser<true>& parser, const chunk_framing* framing) {
  if (m_buffer.size() == 0) return false;
  const auto bytes = m_buffer.data();
  if (framing) framing->check({static_cast<const char*>(bytes.data()), bytes.size()});
  boost::system::error_code ec;
  m_buffer.consume(parser.put(bytes, ec));
  if (ec == http::error::need_buffer) return true;
  if (ec != http::error::need_more) {
    if (ec) throw boost::system::system_error(ec);
    return true;
  }
  if (!parser.is_header_done()) start_head_clock();
  return false;
}

loop_task<std::size_t> http_session::read_more(std::chrono::steady_clock::time_point now) {
  stay_awake(now);
  return m_socket.async_read_some(m_buffer.prepare(http_read_size), on_loop);
}

loop_task<bool> http_session::wait_for_later_answer() {
  m_hung_up = false;
  m_response.on_later_answer([this] { m_later_wait.cancel(); });
  watch_for_hang_up();
  // The client waits for the answer, so the idle limit waits too.
  m_idle_deadline = no_deadline;
  watch();
  while (m_response.answer_pending() && !m_hung_up && m_socket.is_open()) {
    m_later_wait.expires_at(no_deadline);
    boost::system::error_code woken;
    co_await m_later_wait.async_wait(asio::redirect_error(on_loop, woken));
  }
  boost::system::error_code ignored;
  if (m_socket.is_open()) m_socket.cancel(ignored);
  stay_awake();
  watch();
  co_return m_response.ended() && !m_hung_up && m_socket.is_open();
}

void http_session::watch_for_hang_up() {
  m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
    if (ec || !self->m_response.answer_pending()) return;
    char byte = 0;
    const auto peeked = ::recv(self->m_socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Bytes of a next request are read once this answer has gone.
    if (peeked > 0) return;
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      self->watch_for_hang_up();
      return;
    }
    self->m_hung_up = true;
    self->m_later_wait.cancel();
  });
}

loop_task<void> http_session::drop_unread_body() {
  start_body_clock();
  boost::system::error_code ec;
  m_socket.shutdown(tcp::socket::shutdown_send, ec);
  std::size_t dropped = m_buffer.size();
  m_buffer.clear();
  while (!ec && dropped <= http_drop_limit)
    dropped += co_await m_socket.async_read_some(m_buffer.prepare(http_read_size), asio::redirect_error(on_loop, ec));
}

loop_task<std::size_t> http_session::write_answer(unsigned version, bool keep_alive) {
  m_answer.clear();
  append_answer_head(m_answer, version, m_response.status_code(), m_response.status_reason(), m_response.header_lines(),
                     keep_alive, m_response.body().size());
  m_answer += m_response.body();
  m_response.reset();
  stay_awake();
  return asio::async_write(m_socket, asio::buffer(m_answer), on_loop);
}

}  // namespace am_internal
