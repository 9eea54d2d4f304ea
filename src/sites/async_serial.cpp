#include "sites/async_serial.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/system/system_error.hpp>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace asio = boost::asio;

struct AsyncSerialImpl {
  asio::io_context io;
  asio::serial_port port{io};
  std::thread reader;
  std::atomic<bool> open{false};
  bool error = false;
  mutable std::mutex error_mutex;
  // Every read lands here; nothing is allocated per read.
  std::array<char, 512> buffer{};
  // Held while a callback runs, so that once clear_read_callback returns no call is under way.
  std::mutex callback_mutex;
  AsyncSerial::read_callback callback;
  AsyncSerial::lost_callback lost;

  void set_error(bool value) {
    const std::lock_guard lock(error_mutex);
    error = value;
  }

  void start_read() {
    port.async_read_some(asio::buffer(buffer), [this](const boost::system::error_code& ec, std::size_t length) {
      read_done(ec, length);
    });
  }

  // On the reader thread.
  void read_done(const boost::system::error_code& ec, std::size_t length) {
    if (ec) {
      // An error caused by close finds the open flag clear; any other ends the reading for good.
      if (open) {
        shutdown();
        set_error(true);
        const std::lock_guard lock(callback_mutex);
        if (lost) lost(ec.message());
      }
      return;
    }
    {
      const std::lock_guard lock(callback_mutex);
      if (callback) callback(buffer.data(), length);
    }
    start_read();
  }

  void shutdown() {
    boost::system::error_code ec;
    port.cancel(ec);
    if (ec) set_error(true);
    port.close(ec);
    if (ec) set_error(true);
  }
};

AsyncSerial::AsyncSerial() : m_impl(std::make_shared<AsyncSerialImpl>()) {}

AsyncSerial::~AsyncSerial() {
  if (is_open()) {
    try {
      close();
    } catch (...) {
      // A destructor must not throw; the port is closed and its thread joined all the same.
    }
  }
  clear_read_callback();
}

void AsyncSerial::open(const std::string& device, unsigned int baud_rate,
                       asio::serial_port_base::parity parity, asio::serial_port_base::character_size char_size,
                       asio::serial_port_base::flow_control flow, asio::serial_port_base::stop_bits stop) {
  if (is_open()) close();
  AsyncSerialImpl& impl = *m_impl;
  // Stays set when anything below throws.
  impl.set_error(true);
  impl.port.open(device);
  try {
    impl.port.set_option(asio::serial_port_base::baud_rate(baud_rate));
    impl.port.set_option(parity);
    impl.port.set_option(char_size);
    impl.port.set_option(flow);
    impl.port.set_option(stop);
  } catch (...) {
    boost::system::error_code ignored;
    impl.port.close(ignored);
    throw;
  }
  impl.start_read();
  impl.reader = std::thread([&impl] { impl.io.run(); });
  impl.set_error(false);
  impl.open = true;
}

bool AsyncSerial::is_open() const { return m_impl->open; }

bool AsyncSerial::error_status() const {
  const std::lock_guard lock(m_impl->error_mutex);
  return m_impl->error;
}

void AsyncSerial::close() {
  AsyncSerialImpl& impl = *m_impl;
  if (!impl.open) return;
  impl.open = false;
  asio::post(impl.io, [&impl] { impl.shutdown(); });
  impl.reader.join();
  // After a read error the reader had already run out of work and the shutdown is still queued:
  // it runs here, so that it cannot close the next opening of the port.
  impl.io.restart();
  impl.io.poll();
  impl.io.restart();
  if (error_status()) throw boost::system::system_error(boost::system::error_code(), "Error while closing the device");
}

std::size_t AsyncSerial::write(const char* data, std::size_t length) {
  return m_impl->port.write_some(asio::buffer(data, length));
}

void AsyncSerial::set_read_callback(read_callback callback) {
  const std::lock_guard lock(m_impl->callback_mutex);
  m_impl->callback = std::move(callback);
}

void AsyncSerial::clear_read_callback() {
  const std::lock_guard lock(m_impl->callback_mutex);
  m_impl->callback = nullptr;
  m_impl->lost = nullptr;
}

void AsyncSerial::set_lost_callback(lost_callback callback) {
  const std::lock_guard lock(m_impl->callback_mutex);
  m_impl->lost = std::move(callback);
}

CallbackAsyncSerial::CallbackAsyncSerial(const std::string& device, unsigned int baud_rate,
                                         asio::serial_port_base::parity parity,
                                         asio::serial_port_base::character_size char_size,
                                         asio::serial_port_base::flow_control flow,
                                         asio::serial_port_base::stop_bits stop) {
  open(device, baud_rate, parity, char_size, flow, stop);
}

CallbackAsyncSerial::~CallbackAsyncSerial() = default;

std::shared_ptr<CallbackAsyncSerial> open_plc_port(const std::string& device, unsigned int baud_rate, int parity) {
  using asio::serial_port_base;
  static constexpr serial_port_base::parity::type parities[] = {
      serial_port_base::parity::none, serial_port_base::parity::odd, serial_port_base::parity::even};
  if (parity < 0 || parity > 2) throw std::out_of_range("invalid parity value");
  return std::make_shared<CallbackAsyncSerial>(
      device, baud_rate, serial_port_base::parity(parities[parity]), serial_port_base::character_size(8),
      serial_port_base::flow_control(serial_port_base::flow_control::none),
      serial_port_base::stop_bits(serial_port_base::stop_bits::one));
}
