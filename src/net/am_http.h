// One HTTP connection of the API server, for net's own server files only: the server hands each
// accepted connection to a session, which reads the requests one after the other (head, then the
// body for a route that wants it), routes each to its handler or to one of the server's own
// answers (hello, preflight, not found), writes the answers, keeps the connection alive as the
// client asks and closes it when idle. A request that asks for the upgrade hands the connection to
// a WebSocket session (am_ws.h). A request whose handler left its answer to another thread
// (am_answer_later) holds its connection, without the idle limit, until the answer comes.
//
// A session holds out against its client: the head must be complete by its deadline and within its
// size, the body by its own deadline, chunk lines and trailers are capped, the body's bytes are
// charged to the server's budget, and the parser runs in the session's own frame, so that whatever
// it throws on a client's bytes closes this connection only. A request it cannot read is answered
// before the connection ends, so that the client learns why: 400 for a malformed line, header,
// length or chunk, 505 for a version other than HTTP/1.0 and 1.1, 501 for a transfer coding other
// than chunked, 408 for a head or body that stalls past its deadline once some of it has come, 414
// or 431 for a head over its size however it comes. A connection that closes while the client may
// still be sending (a refused or unrouted request) first says it sends no more and reads and drops
// what comes, up to a bound, so that the client gets its answer instead of a reset.
//
// Runs on the server thread, like everything of the server (am_session.h).
#pragma once

#include "net/am_session.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace am_internal {

// Where a chunked body stands: while no chunk data is due, what the buffer holds begins with a
// chunk line (after the line break that closed the chunk before), and after the last one with the
// trailer section; both are measured there, complete or not.
class chunk_framing {
public:
  void chunk_started(std::uint64_t size) { m_data_due = size; }
  void data_taken(std::size_t bytes) { m_data_due -= bytes; }
  // Throws when the chunk line or the trailer section at the front of the bytes passes its cap.
  void check(std::string_view pending) const;

private:
  std::uint64_t m_data_due = 0;
};

// The parser of one request, made for each request of a connection: it writes the method, the
// target and every header straight into the session's am_request, notes the few things of the
// head that the session goes by, and leaves the body bytes of each put where they lie in the
// session's buffer for the session to hand on: the request holds the one copy of the head, and
// the body is not copied at all before the route's callback has it.
class request_reader final : public boost::beast::http::basic_parser<true> {
public:
  explicit request_reader(am_request& request);

  unsigned version() const { return m_version; }
  // The request line has been read: its method, target and version are known.
  bool has_request_line() const { return m_has_request_line; }
  // Keep-alive and upgrade as the first Connection header asks (HTTP/1.1 keeps the connection
  // unless it says "close", HTTP/1.0 only when it says "keep-alive").
  bool keeps_alive() const;
  bool asks_for_websocket() const;
  bool expects_continue() const { return m_expects_continue; }
  // The first transfer coding of the head that the session cannot decode; empty when none.
  const std::string& unknown_coding() const { return m_unknown_coding; }
  // The body bytes that the last put took, in the buffer it was given; empty when it took none.
  std::string_view body_taken() const { return m_body_taken; }
  void forget_body_taken() { m_body_taken = {}; }
  // The chunk framing to be measured before the next put; null for a body that is not chunked.
  const chunk_framing* framing() const { return is_header_done() && chunked() ? &m_chunks : nullptr; }
  void chunk_data_taken(std::size_t bytes) { m_chunks.data_taken(bytes); }

private:
  void on_request_impl(boost::beast::http::verb method, boost::beast::string_view method_text,
                       boost::beast::string_view target, int version, boost::beast::error_code& ec) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_text,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code&) override {}
  // Chunked alone; another coding is one the session cannot decode, chunked twice a malformed head.
  void check_codings(boost::beast::string_view value, boost::beast::error_code& ec);
  void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::beast::error_code&) override {}
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view, boost::beast::error_code&) override {
    m_chunks.chunk_started(size);
  }
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::beast::error_code& ec) override {
    return on_body_impl(body, ec);
  }
  void on_finish_impl(boost::beast::error_code&) override {}

  am_request& m_request;
  unsigned m_version = 11;
  bool m_has_request_line = false;
  bool m_get = false;
  // What the first header of each name said; nothing was said while it has not come.
  bool m_connection_seen = false;
  bool m_says_close = false;
  bool m_says_keep_alive = false;
  bool m_says_upgrade = false;
  bool m_upgrade_seen = false;
  bool m_upgrade_to_websocket = false;
  bool m_expect_seen = false;
  bool m_expects_continue = false;
  std::string m_unknown_coding;
  std::string_view m_body_taken;
  chunk_framing m_chunks;
};

class http_session : public std::enable_shared_from_this<http_session> {
public:
  http_session(loop_socket socket, session_owner& owner);
  ~http_session();

  // Serves the connection until it ends or is handed over.
  loop_task<void> run();
  void close_now();
  // Since when the connection has waited for a request head (from its accept, or from the end of
  // the answer before), while it waits for one and is open; nothing otherwise.
  std::optional<std::chrono::steady_clock::time_point> waiting_for_head_since() const { return m_waiting_since; }

private:
  // How a request goes on once what could be done without waiting has been done.
  enum class serve_step {
    answer,  // the answer is complete: it goes out, then the connection goes on as m_keep_alive says
    close,   // the connection closes without an answer
    wait,    // serve_rest goes on: a body, a "100 Continue" or an answer given later must be waited for
  };

  // What the session answers to a request it cannot read, before the connection ends.
  struct refusal {
    std::string_view status;  // "400 Bad Request"
    std::string info;
  };

  // A connection that neither reads nor writes for the idle time, whose request head is not
  // complete by the head deadline, or whose body is not by the body deadline, is closed (after a
  // 408 for a head or body begun, stall). Every read and write only moves the idle deadline; the
  // one timer looks at all three when it fires and waits again for the nearest, which spares a
  // timer change per request. The head deadline runs from the accept for the first request and
  // from its first byte for a later one; a head that comes whole in one read never starts it. The
  // body deadline runs from the end of the head; a body that comes with its head never starts it
  // either.
  void stay_awake(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  void start_head_clock();
  void start_body_clock();
  // A head or body past its deadline: answered 408 once some of its request has come, else (or
  // when the request has had its answer, or the connection only lingers) closed at once.
  void stall();
  // The request's body has been read to its end.
  void body_done();
  void watch();
  // Makes the parser of the next request, which writes its head straight into m_request; the time
  // from which the connection waits for it.
  std::chrono::steady_clock::time_point begin_request();
  // Routes the request whose head has been read and, when its body came with it, reads the body,
  // all without waiting; most requests are served so, without a coroutine frame of their own.
  serve_step serve_at_once();
  // The rest of serving a request that serve_at_once left to wait; false when the connection is
  // to be closed.
  loop_task<bool> serve_rest();
  // What the answer lets the connection do once nothing but a given answer is left to wait for.
  serve_step answer_state();
  // The body has been handed to the route, or refused (read false) with the error answer.
  void end_body(bool read);
  // Routes the request: false for a method that no route takes (the connection is closed).
  bool dispatch(am_request& request);
  // Hands what the buffer holds of the body to the request's body callback, its bytes charged to
  // the server's budget, or, when not wanted, drops it: true once it has been read to its end, false
  // when it is too large or does not fit in what is left of the budget, nothing while more must
  // come.
  std::optional<bool> take_body(bool wanted);
  // The same, reading from the connection until the body has been read to its end or refused.
  loop_task<bool> read_rest_of_body(bool wanted);
  // Reads the body and drops it: true once it has been read to its end.
  loop_task<bool> skip_body();
  // Hands the parser what the buffer holds; true when it has taken something (the head, a chunk
  // line, body bytes). A chunked body's framing is measured before the parser sees it.
  bool take_buffered();
  // The operation that reads what the connection has into the buffer, moving the idle deadline from
  // the time given: no coroutine of its own, as every request waits for one.
  loop_task<std::size_t> read_more(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  // Writes the answer into m_answer and gives the operation that sends it: no coroutine of its own,
  // which would cost a frame per request.
  loop_task<std::size_t> write_answer();
  // The refusal of a request that the parser failed on, or that passed the head's size.
  refusal refusal_of(boost::system::error_code failure) const;
  // The refusal of a head over its limit: 414 when the request line alone is over it, 431 otherwise.
  refusal large_head_refusal() const;
  // The refusal of a head or body past its deadline.
  refusal stall_refusal() const;
  // Answers the refusal, then lingers (drop_unread_body) until the connection ends.
  loop_task<void> refuse(refusal refused);
  // Waits without the idle limit until the answer left to another thread has come; false when the
  // connection went first (the client closed it, the server is stopping).
  loop_task<bool> wait_for_later_answer();
  // Wakes the wait once the client has closed its side; gives up watching when it sends more.
  void watch_for_hang_up();
  // Shuts the sending side, then reads and drops what the client still sends, up to the bound,
  // until it closes or a deadline closes the connection: the body deadline, or the linger given.
  loop_task<void> drop_unread_body(std::optional<std::chrono::milliseconds> linger = std::nullopt);
  // Gives the bytes charged for the request's body back to the server's budget.
  void release_body_charge();

  loop_socket m_socket;
  loop_timer m_idle_timer;
  loop_timer m_later_wait;
  bool m_hung_up = false;
  std::chrono::steady_clock::time_point m_idle_deadline;
  std::chrono::steady_clock::time_point m_head_deadline = std::chrono::steady_clock::time_point::max();
  std::chrono::steady_clock::time_point m_body_deadline = std::chrono::steady_clock::time_point::max();
  std::optional<std::chrono::steady_clock::time_point> m_waiting_since;
  // The bytes of the request's head that the parser has taken so far.
  std::size_t m_head_size = 0;
  // The head or body passed its deadline: the read in progress was cancelled for the 408.
  bool m_stalled = false;
  // The request has had its answer, or the connection only drops what still comes.
  bool m_answer_sent = false;
  bool m_lingering = false;
  session_owner& m_server;
  // The server's budget, which outlives the server: a session may go only with the loop.
  body_budget& m_bodies;
  boost::beast::flat_buffer m_buffer;
  // The request being served, kept with its storage from one request to the next.
  am_request m_request;
  am_response m_response;
  // The parser of the request being served, made anew for each one in the same place.
  std::optional<request_reader> m_reader;
  // What serving the request goes by.
  bool m_keep_alive = false;
  // The route wants the body and has not had all of it yet.
  bool m_body_wanted = false;
  // The request has a body that has not been read to its end.
  bool m_body_unread = false;
  std::size_t m_body_total = 0;
  // The body bytes of the request charged to the server's budget, given back when the request is
  // done with them or the session goes.
  std::size_t m_body_charged = 0;
  std::string m_answer;  // the bytes of the answer being written, kept for its capacity
};

}  // namespace am_internal
