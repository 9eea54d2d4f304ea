// WebSocket clients of one of our loopback ports for the API server's benchmarks, as a line's
// monitoring pages would be: each reads whatever comes, on loops of their own, until the server
// closes it or the object goes. They count what they got, note when each first got a watched text,
// and how the server closed them.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class broadcast_listeners {
public:
  // `count` clients, permessage-deflate offered when asked, their reading spread over `threads`
  // loops. The watched text is looked for in every message (empty: none).
  broadcast_listeners(std::uint16_t port, int count, bool deflate, int threads = 1, std::string watched = {});
  ~broadcast_listeners();
  broadcast_listeners(const broadcast_listeners&) = delete;
  broadcast_listeners& operator=(const broadcast_listeners&) = delete;

  // Messages received by all of them so far.
  long received() const { return m_received; }
  // For each client, the local time at which the watched text first came, if it has.
  std::vector<std::optional<boost::posix_time::ptime>> arrivals() const;
  // The clients that the server closed with this code in its closing frame.
  int closed_with(unsigned code) const;

private:
  using client = boost::beast::websocket::stream<boost::beast::tcp_stream>;
  struct listener {
    std::unique_ptr<client> ws;
    boost::beast::flat_buffer buffer;
    std::optional<boost::posix_time::ptime> arrival;
    unsigned close_code = 0;
  };
  void read_next(std::size_t i);

  std::string m_watched;
  std::vector<boost::asio::io_context> m_loops;
  std::vector<listener> m_listeners;
  mutable std::mutex m_mutex;  // arrival and close_code of every listener
  std::atomic<long> m_received{0};
  std::vector<std::thread> m_threads;
};
