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
// it throws on a client's bytes closes this connection only. A connection that closes while the
// client may still be sending its body (a refused or unrouted request) first says it sends no more
// and reads and drops what comes, up to a bound, so that the client gets its answer instead of a
// reset.
//
// Runs on the server thread, like everything of the server (am_session.h).
#pragma once

#include "net/am_session.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace am_internal {

// Where a session's parser keeps the fields of a request head: one after the other in a block of
// the session, all given back once none is alive any more, so that a head of the usual size costs
// no allocation; what does not fit goes to the heap.
class head_arena {
public:
  void* allocate(std::size_t bytes);
  void deallocate(void* pointer);

private:
  alignas(std::max_align_t) std::array<std::byte, 4 * 1024> m_block;
  std::size_t m_used = 0;
  std::size_t m_alive = 0;
};

template <class T>
class head_allocator {
public:
  using value_type = T;
  explicit head_allocator(head_arena& arena) : m_arena(&arena) {}
  template <class U>
  head_allocator(const head_allocator<U>& other) : m_arena(other.arena()) {}

  T* allocate(std::size_t count) { return static_cast<T*>(m_arena->allocate(count * sizeof(T))); }
  void deallocate(T* pointer, std::size_t) { m_arena->deallocate(pointer); }
  head_arena* arena() const { return m_arena; }
  template <class U>
  bool operator==(const head_allocator<U>& other) const { return m_arena == other.arena(); }

private:
  head_arena* m_arena;
};

class http_session : public std::enable_shared_from_this<http_session> {
public:
  http_session(loop_socket socket, session_owner& owner);

  // Serves the connection until it ends or is handed over.
  loop_task<void> run();
  void close_now();
  // Since when the connection has waited for a request head (from its accept, or from the end of
  // the answer before), while it waits for one and is open; nothing otherwise.
  std::optional<std::chrono::steady_clock::time_point> waiting_for_head_since() const { return m_waiting_since; }

private:
  using head_parser = boost::beast::http::request_parser<boost::beast::http::empty_body, head_allocator<char>>;
  class body_charge;
  class chunk_framing;
  class body_reader;
  // Takes every chunk of a body, the last one flagged.
  using body_consumer = std::function<void(std::string_view chunk, bool last)>;

  // A connection that neither reads nor writes for the idle time, whose request head is not
  // complete by the head deadline, or whose body is not by the body deadline, is closed. Every read
  // and write only moves the idle deadline; the one timer looks at all three when it fires and
  // waits again for the nearest, which spares a timer change per request. The head deadline runs
  // from the accept for the first request and from its first byte for a later one; a head that
  // comes whole in one read never starts it. The body deadline runs from the end of the head; a
  // body that comes with its head never starts it either.
  void stay_awake(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  void start_head_clock();
  void start_body_clock();
  // The request's body has been read to its end.
  void body_done();
  void watch();
  // Routes one request whose head has been read; false when the connection is to be closed.
  loop_task<bool> serve(head_parser& head);
  // Routes the request: false for a method that no route takes (the connection is closed).
  bool dispatch(am_request& request);
  // Reads the body from what the buffer holds, handing every chunk to the reader's consumer: true
  // once it has been read to its end, false when it is too large or (with a charge) does not fit in
  // what is left of the server's budget, nothing while more must come.
  std::optional<bool> take_body(body_reader& reader);
  // The same, reading from the connection until the body has been read to its end or refused.
  loop_task<bool> read_rest_of_body(body_reader& reader);
  // Reads the body and drops it: true once it has been read to its end.
  loop_task<bool> skip_body(head_parser& head);
  // Hands the parser what the buffer holds; true when it has taken something (the head, a chunk
  // line, body bytes) or its body buffer is full. A chunked body's framing is measured before the
  // parser sees it. Most requests come whole in one read, so this spares them a coroutine frame.
  bool take_buffered(boost::beast::http::basic_parser<true>& parser, const chunk_framing* framing = nullptr);
  // The operation that reads what the connection has into the buffer, moving the idle deadline from
  // the time given: no coroutine of its own, as every request waits for one.
  loop_task<std::size_t> read_more(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  // Writes the answer into m_answer and gives the operation that sends it: no coroutine of its own,
  // which would cost a frame per request.
  loop_task<std::size_t> write_answer(unsigned version, bool keep_alive);
  // Waits without the idle limit until the answer left to another thread has come; false when the
  // connection went first (the client closed it, the server is stopping).
  loop_task<bool> wait_for_later_answer();
  // Wakes the wait once the client has closed its side; gives up watching when it sends more.
  void watch_for_hang_up();
  // Shuts the sending side, then reads and drops what the client still sends, up to the bound,
  // until it closes or a deadline closes the connection.
  loop_task<void> drop_unread_body();

  head_arena m_head_arena;
  loop_socket m_socket;
  loop_timer m_idle_timer;
  loop_timer m_later_wait;
  bool m_hung_up = false;
  std::chrono::steady_clock::time_point m_idle_deadline;
  std::chrono::steady_clock::time_point m_head_deadline = std::chrono::steady_clock::time_point::max();
  std::chrono::steady_clock::time_point m_body_deadline = std::chrono::steady_clock::time_point::max();
  std::optional<std::chrono::steady_clock::time_point> m_waiting_since;
  // The request has a body that has not been read to its end.
  bool m_body_unread = false;
  session_owner& m_server;
  boost::beast::flat_buffer m_buffer;
  // The request being served, kept with its storage from one request to the next.
  am_request m_request;
  am_response m_response;
  std::string m_answer;  // the bytes of the answer being written, kept for its capacity
  // What a body is read into: made for the connection's first body and kept, as it is too large to
  // be made for every request.
  using body_chunk = std::array<char, 64 * 1024>;
  std::unique_ptr<body_chunk> m_body_chunk;
};

}  // namespace am_internal
