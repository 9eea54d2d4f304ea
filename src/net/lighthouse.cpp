#include "net/lighthouse.h"

#include "base/debug.h"
#include "base/ios.h"
#include "store/config.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

constexpr std::size_t datagram_limit = 1024;

// Services that answer whatever reaches them: an echo sent to one of them comes back, and so on.
constexpr std::uint16_t reflector_ports[] = {7, 19};  // echo, chargen

// Decides when the record of a frequent datagram is due: the first one writes a record, later ones
// are counted until a second has passed since the last record, and the next record carries the
// count, so that a flood costs one record a second.
class record_throttle {
public:
  // The number of datagrams the record stands for (this one included), or nothing while none is due.
  std::optional<std::uint64_t> note(std::chrono::steady_clock::time_point now) {
    ++m_count;
    if (m_written && now - m_last < std::chrono::seconds(1)) return std::nullopt;
    m_written = true;
    m_last = now;
    return std::exchange(m_count, 0);
  }

private:
  bool m_written = false;
  std::chrono::steady_clock::time_point m_last{};
  std::uint64_t m_count = 0;
};

// The tail of a throttled record: nothing for a single datagram, else how many it stands for.
std::string counted(std::uint64_t count, std::string_view what) {
  if (count == 1) return {};
  return " (" + std::to_string(count) + " " + std::string(what) + " since the last record)";
}

// The responder has one operation pending at a time (receive, then send, then receive), so its
// completions never overlap; each holds the responder alive until it has run. The mutex keeps the
// stop, on the halt thread, apart from a completion running on an I/O thread.
class server : public std::enable_shared_from_this<server> {
public:
  server(asio::io_context& service, std::uint16_t port, const asio::ip::address_v4& address) : m_socket(service) {
    m_socket.open(udp::v4());
    boost::system::error_code ec;
    m_socket.bind(udp::endpoint(address, port), ec);
    if (ec) {
      // The failure itself names only the step; whoever reads the log must learn which port is taken.
      BOT_LOG(error) << "lighthouse cannot bind " << address << " port " << port << ": " << ec.message();
      throw boost::system::system_error(ec, "bind");
    }
    m_port = m_socket.local_endpoint().port();
    BOT_LOG(debug) << "start listening.";
  }

  void receive() {
    m_socket.async_receive_from(asio::buffer(m_buffer), m_sender,
                                [self = shared_from_this()](const boost::system::error_code& ec, std::size_t size) {
                                  self->received(ec, size);
                                });
  }

  std::uint16_t port() {
    std::lock_guard lock(m_mutex);
    boost::system::error_code ec;
    const auto endpoint = m_socket.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
  }

  void stop() {
    std::lock_guard lock(m_mutex);
    boost::system::error_code ec;
    m_socket.shutdown(udp::socket::shutdown_both, ec);
    // A UDP socket that was never connected reports "not connected" here; that is no failure.
    if (ec && ec != asio::error::not_connected) throw boost::system::system_error(ec, "shutdown");
    m_socket.cancel();
    m_socket.close();
  }

private:
  void received(const boost::system::error_code& ec, std::size_t size) {
    std::lock_guard lock(m_mutex);
    if (ec == asio::error::operation_aborted || !m_socket.is_open()) return;
    if (ec) {
      BOT_LOG(error) << "lighthouse read error: " << ec.message();
      receive();
      return;
    }
    if (size == 0) {
      if (const auto count = m_empty_records.note(std::chrono::steady_clock::now()))
        BOT_LOG(error) << "lighthouse read error: " << ec.message() << counted(*count, "empty datagrams");
      receive();
      return;
    }
    if (!lighthouse_answers(m_sender.port(), m_port)) {
      if (const auto count = m_refused_records.note(std::chrono::steady_clock::now()))
        BOT_LOG(debug) << "lighthouse leaves a datagram from port " << m_sender.port() << " unanswered"
                       << counted(*count, "unanswered datagrams");
      receive();
      return;
    }
    const std::string_view data(m_buffer.data(), size);
    BOT_LOG(debug) << "lighthouse / data: " << data;
    BOT_LOG(debug) << "lighthouse / length: " << size;
    m_socket.async_send_to(asio::buffer(m_buffer.data(), size), m_sender,
                           [self = shared_from_this()](const boost::system::error_code& ec, std::size_t sent) {
                             self->sent(ec, sent);
                           });
  }

  void sent(const boost::system::error_code& ec, std::size_t size) {
    std::lock_guard lock(m_mutex);
    if (ec == asio::error::operation_aborted || !m_socket.is_open()) return;
    if (ec || size == 0) {
      BOT_LOG(error) << "lighthouse send error: " << ec.message();
    } else {
      BOT_LOG(debug) << "lighthouse \\ data: " << std::string_view(m_buffer.data(), size);
      BOT_LOG(debug) << "lighthouse \\ length: " << size;
    }
    receive();
  }

  std::mutex m_mutex;
  udp::socket m_socket;
  std::uint16_t m_port = 0;
  udp::endpoint m_sender;
  std::array<char, datagram_limit> m_buffer{};
  record_throttle m_empty_records;
  record_throttle m_refused_records;
};

std::mutex lighthouse_mutex;
std::shared_ptr<server> lighthouse_server;

}  // namespace

int lighthouse_start() { return lighthouse_start(static_cast<std::uint16_t>(conf_discovery_port())); }

int lighthouse_start(std::uint16_t port, const std::string& address) {
  BOT_LOG(debug) << "lighthouse uses port: " << port;
  auto responder = std::make_shared<server>(io_service_get(), port, asio::ip::make_address_v4(address));
  responder->receive();
  std::lock_guard lock(lighthouse_mutex);
  if (lighthouse_server) lighthouse_server->stop();
  lighthouse_server = std::move(responder);
  return 0;
}

void lighthouse_stop() {
  BOT_LOG(debug) << "stopping lighthouse.";
  {
    std::lock_guard lock(lighthouse_mutex);
    if (lighthouse_server) {
      lighthouse_server->stop();
      lighthouse_server.reset();
    }
  }
  BOT_LOG(debug) << "lighthouse stopped.";
}

std::uint16_t lighthouse_port() {
  std::lock_guard lock(lighthouse_mutex);
  return lighthouse_server ? lighthouse_server->port() : 0;
}

bool lighthouse_answers(std::uint16_t sender_port, std::uint16_t own_port) {
  if (sender_port == 0 || sender_port == own_port) return false;
  return std::find(std::begin(reflector_ports), std::end(reflector_ports), sender_port) == std::end(reflector_ports);
}
