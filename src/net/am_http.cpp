// One HTTP connection of the API server; see am_http.h. Runs on the server thread.
#include <utility>  // before asio: its awaitable header uses std::exchange without including it

#include "net/am_http.h"

#include "base/debug.h"
#include "base/json_utils.h"
#include "base/secrets.h"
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
#include <limits>
#include <optional>
#include <source_location>
#include <stdexcept>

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
// How long a refused request's connection lingers for the client to read its answer: a client that
// sent what the server cannot read, or stalled, gets this long and no more.
constexpr auto refusal_linger = std::chrono::seconds(2);
constexpr auto no_deadline = std::chrono::steady_clock::time_point::max();

std::string_view std_view(beast::string_view text) { return {text.data(), text.size()}; }
beast::string_view beast_view(std::string_view text) { return {text.data(), text.size()}; }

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

// A request the session cannot read, thrown where that is found; the session answers it.
class request_refused : public std::runtime_error {
public:
  request_refused(std::string_view status, const std::string& info) : std::runtime_error(info), status(status) {}
  std::string_view status;
};

constexpr std::string_view bad_request = "400 Bad Request";

// True when the line ends in a well-formed HTTP version after a blank ("... HTTP/9.9").
bool names_a_version(std::string_view line) {
  constexpr std::string_view prefix = " HTTP/";
  if (line.size() < prefix.size() + 3) return false;
  const std::string_view version = line.substr(line.size() - prefix.size() - 3);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return version.starts_with(prefix) && digit(version[prefix.size()]) && version[prefix.size() + 1] == '.' &&
         digit(version[prefix.size() + 2]);
}

// True for the size of the last chunk: hex zeros up to the extensions or the end of the line.
bool is_last_chunk_line(std::string_view line) {
  const auto digits = line.substr(0, line.find_first_of("; \t"));
  return !digits.empty() && digits.find_first_not_of('0') == std::string_view::npos;
}

void append_number(std::string& out, std::size_t number) {
  std::array<char, std::numeric_limits<std::size_t>::digits10 + 1> digits;
  out.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr);
}

void append_status_line(std::string& out, unsigned version, unsigned status_code, std::string_view reason) {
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
}

// The status lines of the answers the server gives nearly always, written out once.
struct known_status {
  unsigned version;
  unsigned code;
  std::string_view reason;
  std::string line;
};
const auto known_status_lines = [] {
  std::array<known_status, 6> known{{{11, 200, "OK", {}},
                                     {11, 404, "Not Found", {}},
                                     {11, 501, am_internal_error_status.substr(4), {}},
                                     {10, 200, "OK", {}},
                                     {10, 404, "Not Found", {}},
                                     {10, 501, am_internal_error_status.substr(4), {}}}};
  for (auto& status : known) append_status_line(status.line, status.version, status.code, status.reason);
  return known;
}();

// The status line and headers of an answer as sent, Content-Length last.
void append_answer_head(std::string& out, unsigned version, unsigned status_code, std::string_view reason,
                        std::string_view header_lines, std::optional<bool> keep_alive,
                        std::optional<std::size_t> content_length) {
  using namespace std::string_view_literals;
  const auto known = std::find_if(known_status_lines.begin(), known_status_lines.end(), [&](const known_status& status) {
    return status.code == status_code && status.version == version && status.reason == reason;
  });
  if (known != known_status_lines.end())
    out.append(known->line);
  else
    append_status_line(out, version, status_code, reason);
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

// The name of a header the parser knows, in lower case as the request keeps it: lowered once for
// all, instead of for every header of every request.
std::string_view lower_case_name(http::field name) {
  static const auto names = [] {
    std::array<std::string, static_cast<std::size_t>(http::field::xref) + 1> lowered;
    for (std::size_t known = 1; known < lowered.size(); ++known)
      lowered[known] = am_lower_case(std_view(http::to_string(static_cast<http::field>(known))));
    return lowered;
  }();
  return names[static_cast<std::size_t>(name)];
}

// The upgrade request as the WebSocket session takes it: the method is GET, or it would be none.
http::request<http::empty_body> upgrade_request(const am_request& request, unsigned version) {
  http::request<http::empty_body> upgrade;
  upgrade.version(version);
  upgrade.method(http::verb::get);
  upgrade.target(beast_view(request.target()));
  for (const auto& [name, value] : request.headers()) upgrade.insert(beast_view(name), beast_view(value));
  return upgrade;
}

}  // namespace

void chunk_framing::check(std::string_view pending) const {
  if (m_data_due > 0) return;
  if (pending.starts_with("\r\n")) pending.remove_prefix(2);
  const auto line_end = pending.find("\r\n");
  if (std::min(line_end, pending.size()) > http_chunk_line_limit)
    throw request_refused(bad_request, "chunk line larger than " + std::to_string(http_chunk_line_limit) + " bytes.");
  if (line_end == std::string_view::npos || !is_last_chunk_line(pending.substr(0, line_end))) return;
  // The trailer section ends with an empty line; without trailers that is the line break after
  // the last chunk's line itself.
  const auto end = pending.find("\r\n\r\n", line_end);
  const std::size_t trailers = end == std::string_view::npos ? pending.size() - line_end - 2
                               : end > line_end                 ? end - line_end - 2
                                                                : 0;
  if (trailers > http_trailer_limit)
    throw request_refused("431 Request Header Fields Too Large",
                          "chunk trailers larger than " + std::to_string(http_trailer_limit) + " bytes.");
}

request_reader::request_reader(am_request& request) : m_request(request) {
  header_limit(http_header_limit);
  // The session keeps its own limits on a body, and its own count.
  body_limit(std::numeric_limits<std::uint64_t>::max());
}

bool request_reader::keeps_alive() const { return m_version < 11 ? m_says_keep_alive : !m_says_close; }

bool request_reader::asks_for_websocket() const {
  return m_version >= 11 && m_get && m_says_upgrade && m_upgrade_to_websocket;
}

void request_reader::on_request_impl(http::verb method, beast::string_view method_text, beast::string_view target,
                                     int version, beast::error_code&) {
  m_request.start(std_view(method_text), std_view(target));
  m_version = static_cast<unsigned>(version);
  m_has_request_line = true;
  m_get = method == http::verb::get;
}

void request_reader::on_field_impl(http::field name, beast::string_view name_text, beast::string_view value,
                                   beast::error_code& ec) {
  // The trailer of a chunked body: the request's headers are the head's, and the route may hold
  // them while its body comes.
  if (is_header_done()) return;
  if (name == http::field::unknown)
    m_request.add_header(std_view(name_text), std_view(value));
  else
    m_request.add_lower_case_header(lower_case_name(name), std_view(value));
  if (name == http::field::connection && !std::exchange(m_connection_seen, true)) {
    http::token_list tokens{value};
    m_says_close = tokens.exists("close");
    m_says_keep_alive = tokens.exists("keep-alive");
    m_says_upgrade = tokens.exists("upgrade");
  } else if (name == http::field::upgrade && !std::exchange(m_upgrade_seen, true)) {
    m_upgrade_to_websocket = http::token_list{value}.exists("websocket");
  } else if (name == http::field::expect && !std::exchange(m_expect_seen, true)) {
    m_expects_continue = beast::iequals(value, "100-continue");
  } else if (name == http::field::transfer_encoding) {
    check_codings(value, ec);
  }
}

void request_reader::check_codings(beast::string_view value, beast::error_code& ec) {
  // The parser takes a list without chunked at its end as no body at all, and would read the body
  // as the next request.
  std::size_t chunked = 0;
  for (const auto coding : http::token_list{value}) {
    if (beast::iequals(coding, "chunked")) {
      ++chunked;
    } else {
      m_unknown_coding = std::string(std_view(coding));
      break;
    }
  }
  if (!m_unknown_coding.empty() || chunked != 1) ec = http::error::bad_transfer_encoding;
}

std::size_t request_reader::on_body_impl(beast::string_view body, beast::error_code&) {
  // One piece a put: the session hands each on before it puts more.
  if (!m_body_taken.empty()) return 0;
  m_body_taken = std_view(body);
  return body.size();
}

http_session::http_session(loop_socket socket, session_owner& owner)
    : m_socket(std::move(socket)),
      m_idle_timer(m_socket.get_executor()),
      m_later_wait(m_socket.get_executor()),
      m_server(owner),
      m_bodies(owner.bodies()) {}

http_session::~http_session() { release_body_charge(); }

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

void http_session::release_body_charge() {
  m_bodies.give_back(m_body_charged);
  m_body_charged = 0;
}

void http_session::watch() {
  // Moving the expiry cancels the wait in progress, whose handler then does nothing.
  m_idle_timer.expires_at(std::min({m_idle_deadline, m_head_deadline, m_body_deadline}));
  m_idle_timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || !self->m_socket.is_open()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= self->m_head_deadline || now >= self->m_body_deadline)
      self->stall();
    else if (now >= self->m_idle_deadline)
      self->close_now();
    else
      self->watch();
  });
}

void http_session::stall() {
  const bool request_begun = m_buffer.size() > 0 || m_reader->got_some();
  if (m_lingering || m_answer_sent || !request_begun) return close_now();
  // The read under way ends aborted, and the session answers from there.
  m_stalled = true;
  m_head_deadline = no_deadline;
  m_body_deadline = no_deadline;
  boost::system::error_code ignored;
  m_socket.cancel(ignored);
  watch();
}

loop_task<void> http_session::run() {
  auto self = shared_from_this();
  stay_awake();
  m_head_deadline = std::chrono::steady_clock::now() + m_server.head_deadline();
  watch();
  std::optional<refusal> refused;
  try {
    for (;;) {
      const auto waiting_since = begin_request();
      // Until the parser has the head; bytes after it stay in the buffer. The first read starts as
      // the wait does.
      for (bool first_read = true; !m_reader->is_header_done(); first_read = false) {
        if (take_buffered()) continue;
        // Apart from the co_await: g++ 12 evaluates both arms of a conditional in its operand.
        const auto read_from = first_read ? waiting_since : std::chrono::steady_clock::now();
        m_buffer.commit(co_await read_more(read_from));
      }
      m_head_deadline = no_deadline;
      m_waiting_since.reset();
      if (m_reader->asks_for_websocket()) {
        m_idle_timer.cancel();
        auto client = std::make_shared<ws_session>(std::move(m_socket), m_server);
        m_server.remove(self);
        co_await client->run(upgrade_request(m_request, m_reader->version()));
        co_return;
      }
      // Served here, in the session's own frame, as long as nothing must be waited for.
      const serve_step step = serve_at_once();
      if (step == serve_step::close) break;
      if (step == serve_step::wait) {
        if (!co_await serve_rest()) break;
        continue;
      }
      co_await write_answer();
      if (!m_keep_alive) break;
    }
    release_body_charge();
    if (m_body_unread) co_await drop_unread_body();
  } catch (const request_refused& e) {
    if (!m_answer_sent) refused = refusal{e.status, e.what()};
    if (auto abort = m_response.take_abort_callback()) abort();
  } catch (const boost::system::system_error&) {
    if (m_stalled) refused = stall_refusal();
    if (auto abort = m_response.take_abort_callback()) abort();
  } catch (const std::exception& e) {
    BOT_LOG(error) << "connection closed: " << e.what();
  }
  // The client learns why before the connection ends; what it still sends is read and dropped, as
  // closing on unread bytes would reset the connection under the answer.
  if (refused) co_await refuse(std::move(*refused));
  m_response.reset();
  m_idle_timer.cancel();
  close_now();
  m_server.remove(self);
}

std::chrono::steady_clock::time_point http_session::begin_request() {
  release_body_charge();
  m_reader.emplace(m_request);
  m_head_size = 0;
  m_answer_sent = false;
  const auto now = std::chrono::steady_clock::now();
  m_waiting_since = now;
  return now;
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

http_session::serve_step http_session::serve_at_once() {
  const request_reader& reader = *m_reader;
  const std::uint64_t announced = reader.content_length().value_or(0);
  m_keep_alive = reader.keeps_alive();
  m_body_unread = reader.chunked() || announced > 0;
  m_body_total = 0;
  m_response.reset();
  if (announced > am_body_limit || announced > m_bodies.left()) {
    refuse_large_body(&m_response, m_request);
    m_keep_alive = false;
    return serve_step::answer;
  }
  if (!dispatch(m_request)) return serve_step::close;
  m_body_wanted = m_response.wants_body();
  // A body that came with its head (or none at all) is read here; the other cases wait.
  if (m_body_wanted && !reader.expects_continue()) {
    const std::optional<bool> read = take_body(true);
    if (!read) return serve_step::wait;
    end_body(*read);
  }
  if (m_body_wanted || m_body_unread) return serve_step::wait;
  return answer_state();
}

void http_session::end_body(bool read) {
  m_body_wanted = false;
  if (read) return;
  refuse_large_body(&m_response, m_request);
  m_keep_alive = false;
}

loop_task<bool> http_session::serve_rest() {
  const bool expects_continue = m_reader->expects_continue();
  if (m_body_wanted) {
    if (expects_continue) {
      m_answer.clear();
      append_answer_head(m_answer, m_reader->version(), 100, "Continue", {}, std::nullopt, std::nullopt);
      stay_awake();
      co_await asio::async_write(m_socket, asio::buffer(m_answer), on_loop);
    }
    std::optional<bool> read = take_body(true);
    if (!read) read = co_await read_rest_of_body(true);
    end_body(*read);
  } else if (m_body_unread && m_response.ended()) {
    // An answer that did not need the body goes out at once. A client waiting for "100 Continue"
    // never sends the body, so its connection ends; any other client's body is read and dropped.
    if (expects_continue) m_keep_alive = false;
    co_await write_answer();
    co_return m_keep_alive && co_await skip_body();
  } else if (m_body_unread && m_response.answer_pending()) {
    // The answer needs no body either: it is read and dropped while the answer is due, unless the
    // client waits for "100 Continue" and sends none.
    if (expects_continue || !co_await skip_body()) m_keep_alive = false;
  }
  if (m_response.answer_pending() && !co_await wait_for_later_answer()) co_return false;
  if (answer_state() != serve_step::answer) co_return false;
  co_await write_answer();
  co_return m_keep_alive;
}

http_session::serve_step http_session::answer_state() {
  if (m_response.answer_pending()) return serve_step::wait;
  if (m_response.ended()) return serve_step::answer;
  BOT_LOG(error) << "request to " << with_uri_passwords_hidden(m_request.url())
                 << " left without answer; connection closed.";
  return serve_step::close;
}

std::optional<bool> http_session::take_body(bool wanted) {
  request_reader& reader = *m_reader;
  // Gives the piece to the body callback, the last one flagged. A callback that failed on an
  // earlier piece has been answered and released; the rest of the body is dropped.
  const auto consume = [this, wanted](std::string_view piece, bool last) {
    if (!wanted || !m_response.wants_body()) return;
    try {
      if (!last) return m_response.data()(piece, false);
      // Released before its last call, as the callback may answer and end the request.
      const auto callback = std::move(m_response.data());
      m_response.data() = {};
      callback(piece, true);
    } catch (...) {
      answer_failure(&m_response, m_request, error_answer_of_current_exception(), bot_severity::error);
    }
  };
  if (reader.is_done()) {
    body_done();
    consume({}, true);
    return true;
  }
  for (;;) {
    if (!take_buffered()) return std::nullopt;
    const std::string_view piece = reader.body_taken();
    reader.forget_body_taken();
    if (reader.chunked()) reader.chunk_data_taken(piece.size());
    m_body_total += piece.size();
    if (m_body_total > am_body_limit) return false;
    if (wanted) {
      if (!m_bodies.take(piece.size())) return false;
      m_body_charged += piece.size();
    }
    if (reader.is_done()) body_done();
    if (!piece.empty() || reader.is_done()) consume(piece, reader.is_done());
    if (reader.is_done()) return true;
  }
}

loop_task<bool> http_session::read_rest_of_body(bool wanted) {
  start_body_clock();
  for (;;) {
    m_buffer.commit(co_await read_more());
    if (const auto done = take_body(wanted)) co_return *done;
  }
}

loop_task<bool> http_session::skip_body() {
  if (const auto done = take_body(false)) co_return *done;
  co_return co_await read_rest_of_body(false);
}

bool http_session::take_buffered() {
  if (m_buffer.size() == 0) return false;
  request_reader& reader = *m_reader;
  const auto bytes = m_buffer.data();
  if (const chunk_framing* framing = reader.framing())
    framing->check({static_cast<const char*>(bytes.data()), bytes.size()});
  const bool in_head = !reader.is_header_done();
  boost::system::error_code ec;
  // The bytes stay where they are until the buffer is next written into, so the body bytes the
  // parser took can be handed on after they have been consumed.
  const std::size_t taken = reader.put(bytes, ec);
  m_buffer.consume(taken);
  if (in_head) {
    // The parser measures the request line and the header fields each on its own, and the fields
    // only from where it last stopped; the head's size is counted here, over all of it.
    m_head_size += taken;
    const std::size_t head = reader.is_header_done() ? m_head_size : m_head_size + m_buffer.size();
    if (head > http_header_limit) ec = http::error::header_limit;
  }
  if (ec != http::error::need_more) {
    if (ec) {
      const refusal refused = refusal_of(ec);
      throw request_refused(refused.status, refused.info);
    }
    return true;
  }
  if (!reader.is_header_done()) start_head_clock();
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

loop_task<void> http_session::drop_unread_body(std::optional<std::chrono::milliseconds> linger) {
  m_lingering = true;
  if (linger) {
    m_body_deadline = std::chrono::steady_clock::now() + *linger;
    watch();
  } else {
    start_body_clock();
  }
  boost::system::error_code ec;
  m_socket.shutdown(tcp::socket::shutdown_send, ec);
  std::size_t dropped = m_buffer.size();
  m_buffer.clear();
  while (!ec && dropped <= http_drop_limit)
    dropped += co_await m_socket.async_read_some(m_buffer.prepare(http_read_size), asio::redirect_error(on_loop, ec));
}

loop_task<std::size_t> http_session::write_answer() {
  m_answer.clear();
  append_answer_head(m_answer, m_reader->version(), m_response.status_code(), m_response.status_reason(),
                     m_response.header_lines(), m_keep_alive, m_response.body().size());
  m_answer += m_response.body();
  m_response.reset();
  m_answer_sent = true;
  stay_awake();
  return asio::async_write(m_socket, asio::buffer(m_answer), on_loop);
}

http_session::refusal http_session::large_head_refusal() const {
  // The parser reads the request line at once when the first bytes hold all of it; otherwise it
  // waits for more and leaves it in the buffer, request line first.
  const auto bytes = m_buffer.data();
  const std::string_view head(static_cast<const char*>(bytes.data()), bytes.size());
  const bool line_too_large =
      !m_reader->has_request_line() && head.substr(0, http_header_limit).find('\n') == std::string_view::npos;
  return {line_too_large ? "414 URI Too Long" : "431 Request Header Fields Too Large",
          std::string(line_too_large ? "request line" : "request head") + " larger than " +
              std::to_string(http_header_limit) + " bytes."};
}

http_session::refusal http_session::refusal_of(boost::system::error_code failure) const {
  if (failure == http::error::header_limit) return large_head_refusal();
  if (!m_reader->unknown_coding().empty())
    return {"501 Not Implemented", "transfer coding " + m_reader->unknown_coding() + " not implemented; only chunked is."};
  if (failure == http::error::bad_version) {
    // The parser says the same of a version it does not speak and of a line that has none.
    const auto bytes = m_buffer.data();
    const std::string_view pending(static_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view line = pending.substr(0, pending.find("\r\n"));
    if (!m_reader->has_request_line() && names_a_version(line))
      return {"505 HTTP Version Not Supported", "HTTP version " + std::string(line.substr(line.size() - 3)) +
                                                    " not supported; only 1.0 and 1.1 are."};
  }
  return {bad_request, "malformed request: " + failure.message() + "."};
}

http_session::refusal http_session::stall_refusal() const {
  const bool in_head = !m_reader->is_header_done();
  const auto deadline = in_head ? m_server.head_deadline() : m_server.body_deadline();
  return {"408 Request Timeout", std::string(in_head ? "request head" : "request body") + " not complete within " +
                                     std::to_string(deadline.count()) + " ms."};
}

loop_task<void> http_session::refuse(refusal refused) {
  try {
    Json::Value error;
    error["error"] = "error";
    error["info"] = refused.info;
    const std::string text = json_to_string(error);
    BOT_LOG(debug) << "request refused, connection closed: " << refused.status << " " << text;
    m_response.reset();
    m_response.write_status(refused.status);
    am_reply_json(&m_response, text);
    m_keep_alive = false;
    co_await write_answer();
    co_await drop_unread_body(refusal_linger);
  } catch (const boost::system::system_error&) {
    // The connection failed meanwhile; it ends all the same.
  }
}

}  // namespace am_internal
