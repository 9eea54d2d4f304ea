// One WebSocket client of the API server, for net's own server files only: the HTTP session hands
// over its connection when a request asks for the upgrade; the session then accepts the handshake,
// subscribes the client to the topic "broadcast" and publishes what it sends to the other clients;
// "closedown" from a loopback client closes the listen socket and this client, from any other
// address it is published like any other text. What is published to it is queued and written in
// order, dropped while too much waits.
//
// Runs on the server thread, like everything of the server (am_session.h).
#pragma once

#include "net/am_session.h"

#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace am_internal {

class ws_session : public std::enable_shared_from_this<ws_session> {
public:
  ws_session(loop_socket socket, session_owner& owner);

  // Answers the upgrade request and serves the client until the connection ends.
  loop_task<void> run(boost::beast::http::request<boost::beast::http::empty_body> upgrade);
  // Queues the message for the client.
  void send(std::shared_ptr<const std::string> message, bool text);
  // Ends the connection without a closing handshake.
  void close_now();

private:
  struct outgoing {
    std::shared_ptr<const std::string> message;
    bool text;
  };

  void start_writing();
  static loop_task<void> write_queue(std::shared_ptr<ws_session> self);

  // Closes the listen socket and this client when the client may ask for it; false when it may not.
  bool close_down();

  boost::beast::websocket::stream<boost::beast::basic_stream<tcp, loop_executor>> m_ws;
  session_owner& m_server;
  // The client's address; only a loopback client may close the listen socket.
  std::optional<asio::ip::address> m_peer;
  bool m_refusal_logged = false;
  std::deque<outgoing> m_queue;
  std::size_t m_queued_bytes = 0;
  bool m_open = false;
  bool m_writing = false;
};

}  // namespace am_internal
