// One WebSocket client of the API server, for net's own server files only: the HTTP session hands
// over its connection when a request asks for the upgrade; the session then accepts the handshake,
// subscribes the client to the topic "broadcast" and publishes what it sends to the other clients;
// "closedown" from a loopback client closes the listen socket and this client, from any other
// address it is published like any other text.
//
// What is published to the client is sent in order: the program's broadcasts as frames the server
// made once for every client, the other clients' messages through the stream, which compresses
// them when the client negotiated it. A client for which 1 MiB or more still waits when the next
// message comes is closed with code 1008 (policy violation) and a warning naming it, what waited
// dropped: a client that cannot keep up learns that it has missed messages, instead of missing
// them unawares, and cannot make the server hold ever more for it. The server bounds what waits
// for all clients together as well (am_server_config::ws_queue_budget): past it, the client with
// the most waiting is closed the same way.
//
// A client that sends nothing, not even the answer to a ping, for the idle time is closed too.
// Whenever the server closes a client for a cause of its own (the idle time, the bounds, a message
// over its size) a warning names the client and the cause, and the client gets a closing frame
// where its connection still takes one; a close the client makes is a trace record.
//
// Runs on the server thread, like everything of the server (am_session.h).
#pragma once

#include "net/am_session.h"
#include "net/am_ws_wire.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace am_internal {

class ws_session : public std::enable_shared_from_this<ws_session> {
public:
  ws_session(loop_socket socket, session_owner& owner);

  // Answers the upgrade request and serves the client until the connection ends.
  loop_task<void> run(boost::beast::http::request<boost::beast::http::empty_body> upgrade);
  // Queues a frame made for every client (ws_frame).
  void send_frame(std::shared_ptr<const std::string> frame);
  // Queues another client's message, which the stream frames for this client.
  void send_message(std::shared_ptr<const std::string> message, bool text);
  // Ends the connection without a closing handshake.
  void close_now();
  // The bytes that wait for the client; none once it is being closed.
  std::size_t waiting() const;
  // Closes the client because what waits for all clients together has passed their bound.
  void close_for_queue_sum(std::size_t total, std::size_t bound);

private:
  enum class kind { frame, text, binary };
  struct outgoing {
    std::shared_ptr<const std::string> bytes;
    kind what;
  };

  void send(outgoing next);
  // False when the client leaves, or is closed now because too much waits for it.
  bool takes_more();
  // Closes the client with code 1008 and a warning that gives the cause; what waits is dropped.
  void close_for(const std::string& cause, std::string_view reason);
  void start_writing();
  static loop_task<void> write_queue(std::shared_ptr<ws_session> self);
  static loop_task<void> close_with(std::shared_ptr<ws_session> self, boost::beast::websocket::close_reason reason);
  // Pings a client that has sent nothing for half the idle time, and closes it when it has sent
  // nothing for the whole.
  static loop_task<void> keep_alive(std::shared_ptr<ws_session> self);
  static loop_task<void> ping(std::shared_ptr<ws_session> self);

  // Closes the listen socket and this client when the client may ask for it; false when it may not.
  bool close_down();
  std::string peer_name() const;

  boost::beast::websocket::stream<ws_wire> m_ws;
  session_owner& m_server;
  // The client's address and port; only a loopback client may close the listen socket.
  std::optional<tcp::endpoint> m_peer;
  bool m_refusal_logged = false;
  // What waits while the stream writes a message (or before the handshake is done).
  std::deque<outgoing> m_queue;
  std::size_t m_queued_bytes = 0;
  bool m_open = false;
  bool m_writing = false;
  bool m_closing = false;
  // Something came from the client since the keep-alive last looked.
  bool m_heard = false;
  bool m_ping_pending = false;
  // The keep-alive's, and once a close has begun the bound on how long it may take.
  loop_timer m_timer;
};

}  // namespace am_internal
