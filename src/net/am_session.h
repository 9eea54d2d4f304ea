// What an HTTP or WebSocket session of the API server sees of the server it belongs to, for net's
// own server files only: the types of the server loop and the owner interface, which the server
// object of am_server.cpp implements. The sessions (am_http.h, am_ws.h) know their server only
// through it, so that the server may own them without the two needing each other. The rest of the
// program talks to the server through am.h.
//
// Everything here runs on the server thread, which alone runs the loop.
#pragma once

#include <utility>  // before asio: its awaitable header uses std::exchange without including it

#include "net/am.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace am_internal {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Everything of the server runs on its one loop. Naming the loop's own executor type, instead of
// the polymorphic one that asio uses by default, spares a type-erased call at every step of every
// request.
using loop_executor = asio::io_context::executor_type;
template <class T>
using loop_task = asio::awaitable<T, loop_executor>;
inline constexpr asio::use_awaitable_t<loop_executor> on_loop;
using loop_socket = tcp::socket::rebind_executor<loop_executor>::other;
using loop_acceptor = tcp::acceptor::rebind_executor<loop_executor>::other;
using loop_timer = asio::steady_timer::rebind_executor<loop_executor>::other;

class http_session;
class ws_session;

// The body bytes that the HTTP sessions together may still take for their requests in progress.
// It outlives the loop: a request's share is given back when its frame goes, which may be while
// the loop itself is destroyed.
class body_budget {
public:
  explicit body_budget(std::size_t bytes) : m_left(bytes) {}
  std::size_t left() const { return m_left; }
  // False, taking nothing, when fewer bytes are left.
  bool take(std::size_t bytes) {
    if (bytes > m_left) return false;
    m_left -= bytes;
    return true;
  }
  void give_back(std::size_t bytes) { m_left += bytes; }

private:
  std::size_t m_left;
};

// The server as its sessions see it. It holds each HTTP session from its accept and each WebSocket
// client from its subscription until the session leaves, and outlives the work of every session.
class session_owner {
public:
  virtual asio::io_context& loop() = 0;
  // How long a request head, and a body after its head, may take (am_server_config).
  virtual std::chrono::milliseconds head_deadline() const = 0;
  virtual std::chrono::milliseconds body_deadline() const = 0;
  // How long a WebSocket client may send nothing, not even the answer to a ping (am_server_config).
  virtual std::chrono::milliseconds ws_idle_timeout() const = 0;
  virtual body_budget& bodies() = 0;
  // The handler of the full path for that method (for GET, a whole-path route, else the longest
  // prefix route the path begins with), null when none.
  virtual const api_handler_t* get_route(std::string_view path) const = 0;
  virtual const api_handler_t* post_route(std::string_view path) const = 0;
  // The HTTP session has ended, or handed its connection to a WebSocket session.
  virtual void remove(const std::shared_ptr<http_session>& session) = 0;
  virtual void subscribe(const std::shared_ptr<ws_session>& client) = 0;
  virtual void unsubscribe(const std::shared_ptr<ws_session>& client) = 0;
  // Every subscribed client but the sender (null: every client) gets the message.
  virtual void publish(const std::string& message, bool text, const ws_session* sender) = 0;
  virtual void close_listen_socket() = 0;

protected:
  ~session_owner() = default;
};

}  // namespace am_internal
