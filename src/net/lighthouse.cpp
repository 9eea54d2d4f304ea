#include "net/lighthouse.h"

#include "base/debug.h"
#include "base/ios.h"
#include "store/config.h"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <string_view>

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

constexpr std::size_t datagram_limit = 1024;

// The responder has one operation pending at a time (receive, then send, then receive), so its
// completions never overlap; each holds the responder alive until it has run. The mutex keeps the
// stop, on the halt thread, apart from a completion running on an I/O thread.
class server : public std::enable_shared_from_this<server> {
public:
  server(asio::io_context& service, std::uint16_t port) : m_socket(service) {
    m_socket.open(udp::v4());
    m_socket.bind(udp::endpoint(asio::ip::address_v4::any(), port));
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
    if (ec || size == 0) {
      BOT_LOG(error) << "lighthouse read error: " << ec.message();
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
  udp::endpoint m_sender;
  std::array<char, datagram_limit> m_buffer{};
};

std::mutex lighthouse_mutex;
std::shared_ptr<server> lighthouse_server;

}  // namespace

int lighthouse_start() { return lighthouse_start(static_cast<std::uint16_t>(conf_discovery_port())); }

int lighthouse_start(std::uint16_t port) {
  BOT_LOG(debug) << "lighthouse uses port: " << port;
  auto responder = std::make_shared<server>(io_service_get(), port);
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
