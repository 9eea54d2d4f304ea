/*
 * Drives many WebSocket clients at once to measure a server's broadcasts. The constructor connects
 * them one after another, blocking, then queues a first read for each and starts one thread per
 * loop. From then on read_next's handler queues the next read until one fails. A client belongs to
 * one loop, so its stream and buffer need no lock, while the mutex covers the results that other
 * threads ask for.
 */
#include <utility>  // before asio: its headers use std::exchange without including it

#include "broadcast_listeners.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <string_view>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

broadcast_listeners::broadcast_listeners(std::uint16_t port, int count, bool deflate, int threads, std::string watched)
    : m_watched(std::move(watched)), m_loops(static_cast<std::size_t>(std::max(threads, 1))),
      m_listeners(static_cast<std::size_t>(count)) {
  for (std::size_t i = 0; i < m_listeners.size(); ++i) {
    auto ws = std::make_unique<client>(m_loops[i % m_loops.size()]);
    beast::get_lowest_layer(*ws).connect({asio::ip::address_v4::loopback(), port});
    if (deflate) {
      websocket::permessage_deflate offer;
      offer.client_enable = true;
      ws->set_option(offer);
    }
    ws->handshake("127.0.0.1", "/");
    m_listeners[i].ws = std::move(ws);
  }
  // run() returns as soon as a loop has no work, so the reads are queued before the threads start.
  for (std::size_t i = 0; i < m_listeners.size(); ++i) read_next(i);
  for (auto& loop : m_loops) m_threads.emplace_back([&loop] { loop.run(); });
}

broadcast_listeners::~broadcast_listeners() {
  // Each close is posted to the client's own loop, as a stream is not thread-safe. It fails the
  // pending read, no further read is queued, and run() returns, so the joins end.
  for (std::size_t i = 0; i < m_listeners.size(); ++i)
    asio::post(m_loops[i % m_loops.size()], [this, i] { beast::get_lowest_layer(*m_listeners[i].ws).close(); });
  for (auto& thread : m_threads) thread.join();
}

std::vector<std::optional<boost::posix_time::ptime>> broadcast_listeners::arrivals() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::optional<boost::posix_time::ptime>> times;
  for (const auto& one : m_listeners) times.push_back(one.arrival);
  return times;
}

int broadcast_listeners::closed_with(unsigned code) const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(std::count_if(m_listeners.begin(), m_listeners.end(),
                                        [code](const listener& one) { return one.close_code == code; }));
}

void broadcast_listeners::read_next(std::size_t i) {
  listener& one = m_listeners[i];
  // async_read appends, so without this a message would sit behind the previous one and not
  // compare equal to the watched text.
  one.buffer.clear();
  one.ws->async_read(one.buffer, [this, i](boost::system::error_code ec, std::size_t) {
    listener& one = m_listeners[i];
    if (ec) {
      std::lock_guard lock(m_mutex);
      // Another error, such as a dropped connection, leaves close_code at 0.
      if (ec == websocket::error::closed) one.close_code = one.ws->reason().code;
      return;
    }
    ++m_received;
    const std::string_view text(static_cast<const char*>(one.buffer.data().data()), one.buffer.size());
    if (!m_watched.empty() && text == m_watched) {
      // Taken before the lock, so waiting for the mutex does not count as arrival delay.
      const auto now = boost::posix_time::microsec_clock::local_time();
      std::lock_guard lock(m_mutex);
      if (!one.arrival) one.arrival = now;
    }
    read_next(i);
  });
}
