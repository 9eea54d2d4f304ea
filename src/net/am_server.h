// The inside of the API server, for net's own server files only (am.cpp, am_http.cpp, am_ws.cpp):
// the types of the server loop and the server object that the HTTP and WebSocket sessions belong
// to. The rest of the program talks to the server through am.h.
//
// Everything here runs on the server thread, which alone runs the loop: the server object owns the
// listen socket, the routes it serves and every open session, and is touched by nothing else.
#pragma once

#include <utility>  // before asio: its awaitable header uses std::exchange without including it

#include "net/am.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

class server {
public:
  // Takes its own copy of every handler of the route map (am_route_map()).
  explicit server(asio::io_context& loop);

  asio::io_context& loop() { return m_loop; }
  const api_handler_t* get_route(std::string_view path) const { return find(m_get_routes, path); }
  const api_handler_t* post_route(std::string_view path) const { return find(m_post_routes, path); }

  // Binds and listens, then accepts on the loop; the bound port, or 0 when that failed.
  std::uint16_t listen(const am_server_config& config);
  void close_listen_socket();
  // Closes the listen socket and every session without further ado, so the loop runs out.
  void close_everything();

  void add(const std::shared_ptr<http_session>& session) { m_sessions.insert(session); }
  void remove(const std::shared_ptr<http_session>& session) { m_sessions.erase(session); }
  void subscribe(const std::shared_ptr<ws_session>& client) { m_clients.insert(client); }
  void unsubscribe(const std::shared_ptr<ws_session>& client) { m_clients.erase(client); }
  // Every subscribed client but the sender (null: every client) gets the message.
  void publish(const std::string& message, bool text, const ws_session* sender);

private:
  using handler_map = std::map<std::string, api_handler_t, std::less<>>;
  static const api_handler_t* find(const handler_map& routes, std::string_view path) {
    const auto found = routes.find(path);
    return found == routes.end() ? nullptr : &found->second;
  }
  loop_task<void> accept_loop();

  asio::io_context& m_loop;
  std::optional<loop_acceptor> m_listen_socket;
  handler_map m_get_routes;
  handler_map m_post_routes;
  std::set<std::shared_ptr<http_session>> m_sessions;
  std::set<std::shared_ptr<ws_session>> m_clients;
};

}  // namespace am_internal
