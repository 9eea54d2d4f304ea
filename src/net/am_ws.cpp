// A WebSocket client of the API server; see am_ws.h. Runs on the server thread.
#include <utility>  // before asio: its awaitable header uses std::exchange without including it

#include "net/am_ws.h"

#include "base/debug.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <string>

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

std::optional<tcp::endpoint> peer_of(const loop_socket& socket) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  return ec ? std::nullopt : std::optional(peer);
}
}  // namespace

ws_session::ws_session(loop_socket socket, session_owner& owner)
    : m_ws(std::move(socket)), m_server(owner), m_peer(peer_of(beast::get_lowest_layer(m_ws))) {}

std::string ws_session::peer_name() const {
  if (!m_peer) return "an unknown address";
  const std::string address = m_peer->address().to_string();
  return (m_peer->address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(m_peer->port());
}

bool ws_session::close_down() {
  if (!m_peer || !is_loopback(m_peer->address())) {
    // Any client could otherwise end the API for everyone. One record per client: a client
    // repeating the word must not fill the log.
    if (!m_refusal_logged)
      BOT_LOG(warning) << "closedown from " << (m_peer ? m_peer->address().to_string() : std::string("an unknown address"))
                       << " is not honoured, only a loopback client may close the listen socket; passed on as text.";
    m_refusal_logged = true;
    return false;
  }
  m_server.close_listen_socket();
  close_now();
  return true;
}

void ws_session::send_frame(std::shared_ptr<const std::string> frame) { send({std::move(frame), kind::frame}); }

void ws_session::send_message(std::shared_ptr<const std::string> message, bool text) {
  send({std::move(message), text ? kind::text : kind::binary});
}

void ws_session::send(outgoing next) {
  if (!takes_more()) return;
  // The common case: nothing waits, the frame joins the batch the wire sends next.
  if (next.what == kind::frame && m_open && !m_writing && m_queue.empty()) {
    m_ws.next_layer().put(*next.bytes);
    return;
  }
  m_queued_bytes += next.bytes->size();
  m_queue.push_back(std::move(next));
  start_writing();
}

bool ws_session::takes_more() {
  // Leaving: its closing frame has been sent or received, nothing may follow it.
  if (m_closing || (m_open && !m_ws.is_open())) return false;
  if (m_queued_bytes + m_ws.next_layer().unsent() < ws_backpressure_limit) return true;
  close_for_backpressure();
  return false;
}

void ws_session::close_for_backpressure() {
  m_closing = true;
  BOT_LOG(warning) << "WebSocket client " << peer_name()
                   << (m_open ? " closed with code 1008: " : " closed during its handshake: ")
                   << m_queued_bytes + m_ws.next_layer().unsent() << " bytes wait for it (the bound is "
                   << ws_backpressure_limit << "); it does not read what it is sent, the rest is dropped.";
  m_queue.clear();
  m_queued_bytes = 0;
  m_ws.next_layer().drop_waiting();
  // Before its handshake is done a client has no WebSocket to hear a closing frame on.
  if (!m_open) return close_now();
  const websocket::close_reason reason(websocket::close_code::policy_error, "too much waits for this client");
  asio::co_spawn(m_server.loop(), close_with(shared_from_this(), reason), asio::detached);
}

loop_task<void> ws_session::close_with(std::shared_ptr<ws_session> self, websocket::close_reason reason) {
  try {
    // Bounded by the stream's handshake timeout: a client that never answers is cut off.
    co_await self->m_ws.async_close(reason, on_loop);
  } catch (const boost::system::system_error&) {
    // The connection failed meanwhile; the read ends the client.
  }
}

void ws_session::close_now() {
  boost::system::error_code ignored;
  beast::get_lowest_layer(m_ws).close(ignored);
}

void ws_session::start_writing() {
  if (!m_open || m_writing || m_queue.empty()) return;
  m_writing = true;
  asio::co_spawn(m_server.loop(), write_queue(shared_from_this()), asio::detached);
}

loop_task<void> ws_session::write_queue(std::shared_ptr<ws_session> self) {
  try {
    while (!self->m_queue.empty()) {
      const outgoing next = std::move(self->m_queue.front());
      self->m_queue.pop_front();
      self->m_queued_bytes -= next.bytes->size();
      if (next.what == kind::frame) {
        self->m_ws.next_layer().put(*next.bytes);
        continue;
      }
      self->m_ws.text(next.what == kind::text);
      co_await self->m_ws.async_write(asio::buffer(*next.bytes), on_loop);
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
  // A write to a client that stopped reading would otherwise hold its socket open.
  close_now();
}

}  // namespace am_internal
