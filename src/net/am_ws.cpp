// A WebSocket client of the API server; see am_ws.h. Runs on the server thread.
#include <utility>  // before asio: its awaitable header uses std::exchange without including it

#include "net/am_ws.h"

#include "base/debug.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>

namespace am_internal {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {
constexpr std::size_t ws_message_limit = 16384;
constexpr auto ws_idle_timeout = std::chrono::seconds(16);
constexpr std::size_t ws_backpressure_limit = 1048576;

// 127.0.0.0/8 and ::1, also written as an IPv4-mapped IPv6 address.
bool is_loopback(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  return address.is_loopback();
}

std::optional<asio::ip::address> peer_of(const loop_socket& socket) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  return ec ? std::nullopt : std::optional(peer.address());
}
}  // namespace

ws_session::ws_session(loop_socket socket, session_owner& owner)
    : m_ws(std::move(socket)), m_server(owner), m_peer(peer_of(beast::get_lowest_layer(m_ws).socket())) {}

bool ws_session::close_down() {
  if (!m_peer || !is_loopback(*m_peer)) {
    // Any client could otherwise end the API for everyone. One record per client: a client
    // repeating the word must not fill the log.
    if (!m_refusal_logged)
      BOT_LOG(warning) << "closedown from " << (m_peer ? m_peer->to_string() : std::string("an unknown address"))
                       << " is not honoured, only a loopback client may close the listen socket; passed on as text.";
    m_refusal_logged = true;
    return false;
  }
  m_server.close_listen_socket();
  close_now();
  return true;
}

void ws_session::send(std::shared_ptr<const std::string> message, bool text) {
  if (m_queued_bytes >= ws_backpressure_limit) {
    BOT_LOG(trace) << "backpressure: message dropped";
    return;
  }
  m_queued_bytes += message->size();
  m_queue.push_back({std::move(message), text});
  start_writing();
}

void ws_session::close_now() {
  boost::system::error_code ignored;
  beast::get_lowest_layer(m_ws).socket().close(ignored);
}

void ws_session::start_writing() {
  if (!m_open || m_writing || m_queue.empty()) return;
  m_writing = true;
  asio::co_spawn(m_server.loop(), write_queue(shared_from_this()), asio::detached);
}

loop_task<void> ws_session::write_queue(std::shared_ptr<ws_session> self) {
  try {
    while (!self->m_queue.empty()) {
      const outgoing next = self->m_queue.front();
      self->m_ws.text(next.text);
      co_await self->m_ws.async_write(asio::buffer(*next.message), on_loop);
      self->m_queue.pop_front();
      self->m_queued_bytes -= next.message->size();
    }
  } catch (const std::exception&) {
    // The connection has failed (or the message could not be written); the client goes with its
    // read, what waits for it is dropped.
    self->m_queue.clear();
    self->m_queued_bytes = 0;
  }
  self->m_writing = false;
}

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
      if (message == "closedown" && close_down()) break;
      m_server.publish(message, m_ws.got_text(), this);
    }
  } catch (const boost::system::system_error&) {
  } catch (const std::exception& e) {
    // A detached session's exception would vanish with it, and the client stay subscribed.
    BOT_LOG(error) << "connection closed: " << e.what();
    close_now();
  }
  BOT_LOG(trace) << "close";
  m_server.unsubscribe(self);
}

}  // namespace am_internal
