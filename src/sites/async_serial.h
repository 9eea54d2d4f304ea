// The program's serial port: both PLC links talk to their PLC through it (the one-byte link of tx30
// in fp0r, the clamp PLC service of the tx50 family in zu_clamp_50).
//
// An open port owns an I/O service of its own and one reader thread that runs it; received bytes
// reach the read callback on that reader thread, one chunk of at most 512 bytes per call, in
// arrival order. Writes are synchronous on the caller's thread and not serialised here: each user
// holds its own lock around its writes. open and close run on the owner's thread, never from a read
// callback (close joins the reader thread).
//
// A read error while open (the line lost: a pty whose far end went away, a device unplugged) shuts
// the port down, sets the error flag and tells the lost callback once, on the reader thread; the
// port still counts as open, writes fail with the system error "write_some" and close throws
// "Error while closing the device".
#pragma once

#include <boost/asio/serial_port_base.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct AsyncSerialImpl;

class AsyncSerial {
public:
  using read_callback = std::function<void(const char* data, std::size_t length)>;
  using lost_callback = std::function<void(const std::string& error)>;

  AsyncSerial();
  // Closes an open port and swallows what the close throws.
  virtual ~AsyncSerial();
  AsyncSerial(const AsyncSerial&) = delete;
  AsyncSerial& operator=(const AsyncSerial&) = delete;

  // Closes the port first when it is open. Failures are boost::system::system_error located at
  // "open" (the device) or "set_option" (a line setting); the port then stays closed with the error
  // flag set.
  void open(const std::string& device, unsigned int baud_rate,
            boost::asio::serial_port_base::parity parity,
            boost::asio::serial_port_base::character_size char_size,
            boost::asio::serial_port_base::flow_control flow,
            boost::asio::serial_port_base::stop_bits stop);
  bool is_open() const;
  bool error_status() const;
  // Nothing when not open; else stops reading, closes the device and joins the reader thread, then
  // throws "Error while closing the device" when the error flag is set.
  void close();

protected:
  // One synchronous write; returns the bytes written.
  std::size_t write(const char* data, std::size_t length);
  void set_read_callback(read_callback callback);
  // Removes the lost callback too.
  void clear_read_callback();
  // Called with the read error's text when the line is lost.
  void set_lost_callback(lost_callback callback);

private:
  std::shared_ptr<AsyncSerialImpl> m_impl;
};

// A serial port opened by its constructor, with the callback and the write made public.
class CallbackAsyncSerial : public AsyncSerial {
public:
  CallbackAsyncSerial(const std::string& device, unsigned int baud_rate,
                      boost::asio::serial_port_base::parity parity,
                      boost::asio::serial_port_base::character_size char_size,
                      boost::asio::serial_port_base::flow_control flow,
                      boost::asio::serial_port_base::stop_bits stop);
  ~CallbackAsyncSerial() override;

  using AsyncSerial::clear_read_callback;
  using AsyncSerial::set_lost_callback;
  using AsyncSerial::set_read_callback;
  using AsyncSerial::write;
};

// The line settings both PLC links use beside their baud rate: 8 data bits, no flow control, one
// stop bit; parity 0 none, 1 odd, 2 even.
std::shared_ptr<CallbackAsyncSerial> open_plc_port(const std::string& device, unsigned int baud_rate, int parity);
