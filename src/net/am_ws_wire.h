// The connection of one WebSocket client as its WebSocket stream (am_ws.h) sees it, for net's own
// server files only: reads go straight to the socket; writes are gathered, so that everything
// written while the socket still takes the last batch goes out together in one system call. Beside
// what the stream writes (the handshake, its control frames, the clients' messages it compresses)
// the session puts whole frames that the server has made once for every client (ws_frame), in the
// order it puts them.
//
// A write of the stream completes once its bytes have been handed to the socket, so that the stream
// shuts the socket only after its closing frame has gone out. Once sending has failed, nothing more
// is sent and every later write fails with the same error.
//
// Runs on the server thread (am_session.h).
#pragma once

#include "net/am_session.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace am_internal {

// One whole message as the server sends it: a single frame, unmasked, without compression (which
// a client that negotiated permessage-deflate takes as well).
std::string ws_frame(std::string_view payload, bool text);

class ws_wire {
public:
  using executor_type = loop_executor;
  using next_layer_type = loop_socket;

  explicit ws_wire(loop_socket socket);
  // Closes the socket: what still waits for it is dropped.
  ~ws_wire();
  ws_wire(const ws_wire&) = delete;
  ws_wire& operator=(const ws_wire&) = delete;

  executor_type get_executor() { return m_state->socket.get_executor(); }
  next_layer_type& next_layer() { return m_state->socket; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return m_state->socket.async_read_some(buffers, std::forward<Token>(token));
  }

  // Takes every byte at once and completes when they have been handed to the socket. One at a time,
  // as the stream writes.
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers& written) {
          const std::size_t size = asio::buffer_size(written);
          if (m_state->failure || size == 0) {
            asio::post(get_executor(), [handler = std::move(handler), failure = m_state->failure]() mutable {
              std::move(handler)(failure, 0);
            });
            return;
          }
          std::string& waiting = m_state->waiting;
          const std::size_t at = waiting.size();
          waiting.resize(at + size);
          asio::buffer_copy(asio::buffer(waiting.data() + at, size), written);
          m_state->write_waiting = std::make_unique<write_completion<decltype(handler)>>(std::move(handler), size);
          m_state->flush();
        },
        token, buffers);
  }

  // Puts a whole frame after everything written or put so far; nothing once sending has failed.
  void put(std::string_view frame);
  // The bytes written or put that have not yet been handed to the socket.
  std::size_t unsent() const { return m_state->waiting.size() + m_state->sending.size(); }
  // Drops what waits and has not begun to go out, unless a write of the stream is among it (its
  // message may go on in further frames, which must not lose their first).
  void drop_waiting();

private:
  struct pending_write {
    virtual ~pending_write() = default;
    virtual void finish(boost::system::error_code result) = 0;
  };
  template <class Handler>
  struct write_completion final : pending_write {
    write_completion(Handler h, std::size_t n) : handler(std::move(h)), size(n) {}
    void finish(boost::system::error_code result) override { std::move(handler)(result, result ? 0 : size); }
    Handler handler;
    std::size_t size;
  };

  // Shared with the write under way, which may end after the wire has gone.
  struct state : std::enable_shared_from_this<state> {
    explicit state(loop_socket s) : socket(std::move(s)) {}
    // Hands what waits to the socket unless a batch is on its way.
    void flush();
    void flushed(boost::system::error_code result);

    loop_socket socket;
    std::string waiting;
    std::string sending;
    bool flushing = false;
    boost::system::error_code failure;
    // The stream's write whose bytes wait, or are among those being sent.
    std::unique_ptr<pending_write> write_waiting;
    std::unique_ptr<pending_write> write_sending;
  };

  std::shared_ptr<state> m_state;
};

// How the WebSocket stream shuts the connection once it has closed: as it shuts a TCP socket, after
// its closing frame has gone out.
template <class Handler>
void async_teardown(boost::beast::role_type role, ws_wire& wire, Handler&& handler) {
  boost::beast::websocket::async_teardown(role, wire.next_layer(), std::forward<Handler>(handler));
}

}  // namespace am_internal
