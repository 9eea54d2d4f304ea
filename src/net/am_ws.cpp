// A WebSocket client of the API server; see am_ws.h. Runs on the server thread.
#include <utility>  // before asio: its awaitable header uses std::exchange without including it

#include "net/am_ws.h"

#include "base/debug.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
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
constexpr std::size_t ws_backpressure_limit = 1048576;
constexpr auto ws_handshake_timeout = std::chrono::seconds(30);
// How long a close the server makes waits for the client's closing frame, and for a write stuck
// before it, until the connection is cut: a client the server gives up on holds no descriptor for
// long.
constexpr auto ws_close_wait = std::chrono::seconds(5);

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
    : m_ws(std::move(socket)),
      m_server(owner),
      m_peer(peer_of(beast::get_lowest_layer(m_ws))),
      m_timer(m_server.loop()) {}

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

std::size_t ws_session::waiting() const {
  return m_closing ? 0 : m_queued_bytes + m_ws.next_layer().unsent();
}

bool ws_session::takes_more() {
  // Leaving: its closing frame has been sent or received, nothing may follow it.
  if (m_closing || (m_open && !m_ws.is_open())) return false;
  const std::size_t waits = waiting();
  if (waits < ws_backpressure_limit) return true;
  close_for(std::to_string(waits) + " bytes wait for it (the bound is " + std::to_string(ws_backpressure_limit) +
                "); it does not read what it is sent, the rest is dropped",
            "too much waits for this client");
  return false;
}

void ws_session::close_for_queue_sum(std::size_t total, std::size_t bound) {
  close_for(std::to_string(waiting()) + " bytes wait for it, the most of any client, and " + std::to_string(total) +
                " for all clients together (their bound is " + std::to_string(bound) + "); the rest is dropped",
            "too much waits for the clients");
}

void ws_session::close_for(const std::string& cause, std::string_view reason) {
  BOT_LOG(warning) << "WebSocket client " << peer_name()
                   << (m_open ? " closed with code 1008: " : " closed during its handshake: ") << cause << ".";
  m_closing = true;
  m_queue.clear();
  m_queued_bytes = 0;
  m_ws.next_layer().drop_waiting();
  // Before its handshake is done a client has no WebSocket to hear a closing frame on.
  if (!m_open) return close_now();
  const websocket::close_reason closing(websocket::close_code::policy_error, beast::string_view(reason.data(), reason.size()));
  asio::co_spawn(m_server.loop(), close_with(shared_from_this(), closing), asio::detached);
}

loop_task<void> ws_session::close_with(std::shared_ptr<ws_session> self, websocket::close_reason reason) {
  // The stream bounds its wait for the client's closing frame; the timer bounds a write stuck on a
  // client that does not read, which holds the closing frame back.
  self->m_ws.set_option(websocket::stream_base::timeout{ws_close_wait, websocket::stream_base::none(), false});
  self->m_timer.expires_after(ws_close_wait);
  self->m_timer.async_wait([self](boost::system::error_code ec) {
    if (!ec) self->close_now();
  });
  try {
    co_await self->m_ws.async_close(reason, on_loop);
  } catch (const boost::system::system_error&) {
    // The connection failed meanwhile; the read ends the client.
  }
}

loop_task<void> ws_session::keep_alive(std::shared_ptr<ws_session> self) {
  const auto half = self->m_server.ws_idle_timeout() / 2;
  for (bool pinged = false;;) {
    self->m_timer.expires_after(half);
    boost::system::error_code ec;
    co_await self->m_timer.async_wait(asio::redirect_error(on_loop, ec));
    if (ec || self->m_closing || !self->m_ws.is_open()) co_return;
    if (std::exchange(self->m_heard, false)) {
      pinged = false;
    } else if (!pinged) {
      pinged = true;
      if (!self->m_ping_pending) asio::co_spawn(self->m_server.loop(), ping(self), asio::detached);
    } else {
      self->close_for("it sent nothing, not even the answer to a ping, for " +
                          std::to_string(self->m_server.ws_idle_timeout().count()) + " ms",
                      "no answer to ping");
      co_return;
    }
  }
}

loop_task<void> ws_session::ping(std::shared_ptr<ws_session> self) {
  self->m_ping_pending = true;
  try {
    co_await self->m_ws.async_ping({}, on_loop);
  } catch (const boost::system::system_error&) {
    // The connection failed meanwhile; the read ends the client.
  }
  self->m_ping_pending = false;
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
  // The idle time is kept by the session, which can then close with a frame and a record; the
  // stream's own would only cut the connection.
  m_ws.set_option(websocket::stream_base::timeout{ws_handshake_timeout, websocket::stream_base::none(), false});
  m_ws.read_message_max(ws_message_limit);
  m_ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
    m_heard = true;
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
    if (!m_closing) asio::co_spawn(m_server.loop(), keep_alive(self), asio::detached);
    for (;;) {
      beast::flat_buffer buffer;
      co_await m_ws.async_read(buffer, on_loop);
      m_heard = true;
      const std::string message = beast::buffers_to_string(buffer.data());
      if (message == "closedown" && close_down()) break;
      m_server.publish(message, m_ws.got_text(), this);
    }
  } catch (const boost::system::system_error& e) {
    // The stream has sent the client its closing frame with code 1009.
    if (e.code() == websocket::error::message_too_big)
      BOT_LOG(warning) << "WebSocket client " << peer_name() << " closed with code 1009: it sent a message larger than "
                       << ws_message_limit << " bytes.";
  } catch (const std::exception& e) {
    // A detached session's exception would vanish with it, and the client stay subscribed.
    BOT_LOG(error) << "connection closed: " << e.what();
    close_now();
  }
  BOT_LOG(trace) << "close";
  m_timer.cancel();
  m_server.unsubscribe(self);
  // A write to a client that stopped reading would otherwise hold its socket open.
  close_now();
}

}  // namespace am_internal
