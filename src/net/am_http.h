// One HTTP connection of the API server, for net's own server files only: the server hands each
// accepted connection to a session, which reads the requests one after the other (head, then the
// body for a route that wants it), routes each to its handler or to one of the server's own
// answers (hello, preflight, not found), writes the answers, keeps the connection alive as the
// client asks and closes it when idle. A request that asks for the upgrade hands the connection to
// a WebSocket session (am_ws.h).
//
// Runs on the server thread, like everything of the server (am_session.h).
#pragma once

#include "net/am_session.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace am_internal {

class http_session : public std::enable_shared_from_this<http_session> {
public:
  http_session(loop_socket socket, session_owner& owner);

  // Serves the connection until it ends or is handed over.
  loop_task<void> run();
  void close_now();

private:
  using head_parser = boost::beast::http::request_parser<boost::beast::http::empty_body>;

  // A connection that neither reads nor writes for the idle time is closed. Every read and write
  // only moves the deadline; the one timer looks at it when it fires and waits again for the rest,
  // which spares a timer change per request.
  void stay_awake();
  void watch_idle();
  // Routes one request whose head has been read; false when the connection is to be closed.
  loop_task<bool> serve(head_parser& head);
  // Routes the request: false for a method that no route takes (the connection is closed).
  bool dispatch(am_request& request);
  // Reads until the parser has the head of the next request; bytes after it stay in the buffer.
  loop_task<void> read_head(head_parser& head);
  // Reads the body, handing every chunk to the consumer; false when the body is too large.
  loop_task<bool> read_body(head_parser& head, const std::function<void(std::string_view, bool)>& consume);
  loop_task<void> write_answer(unsigned version, bool keep_alive);

  loop_socket m_socket;
  loop_timer m_idle_timer;
  std::chrono::steady_clock::time_point m_idle_deadline;
  session_owner& m_server;
  boost::beast::flat_buffer m_buffer;
  am_response m_response;
  std::string m_answer;  // the bytes of the answer being written, kept for its capacity
};

}  // namespace am_internal
