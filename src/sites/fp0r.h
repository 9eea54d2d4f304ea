// The PLC links of the socket clamps, started by the machine bootstrap and stopped by the shutdown.
//
// tx30 switches its clamps through the FP0R PLC with one-byte messages: `CFP0R` is that link,
// `CRealFP0R` on the serial port fp0r_port when fp0r_mounted is exactly "real", else `CFakeFP0R`,
// which sends nothing and never reports. The process keeps one link in the registry (zu_fp0r); the one-byte
// clamps write their commands through it and follow its status reports. The tx50 family instead
// runs the clamp PLC service of zu_clamp_50.
//
// CFP0R::write may be called from any thread: one write lock serialises the writes and their
// pacing (fp0r_idle ms from the end of one write to the start of the next, unless the motion card
// is simulated), so a caller can wait that long. sig_status is raised on the port's reader thread,
// once per chunk received, and calls its subscribers there in connection order. start and stop run
// on the bootstrap and shutdown threads, before any clamp opens and after every clamp closed.
//
// The real link outlives its line: when the line is lost (the PLC's cable pulled, its device gone)
// it warns once with the port, and the next write opens the port again; when that succeeds it
// warns once that the link is back, and writes go out as before.
#pragma once

#include "sites/async_serial.h"

#include <boost/core/noncopyable.hpp>
#include <boost/signals2/signal.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

class CFP0R : private boost::noncopyable {
public:
  virtual void write(const char* data, std::size_t length) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;

  // (data, length) of every chunk the PLC sent; the data live only during the call.
  boost::signals2::signal<void(const char*, unsigned)> sig_status;

protected:
  ~CFP0R() = default;
};

class CRealFP0R final : public CFP0R {
public:
  CRealFP0R();
  ~CRealFP0R();

  // Nothing is written while the port is not open (it failed to open, or the link is stopped). A
  // port whose line was lost is opened again first; while it does not open nothing is written.
  void write(const char* data, std::size_t length) override;
  // Opens fp0r_port at fp0r_baudrate, 8N1; a failure is BE_GENERIC "Failed to open PLC/fp0r at
  // port: <port>; Error/info: <what>" and leaves the link without a port.
  void start() override;
  // Closes the port; a port whose line was lost is gone already and goes quietly.
  void stop() override;
  // The port's read callback, with each chunk received: logs a first byte outside 1 to 18 and
  // raises sig_status with the chunk.
  void on_status(const char* data, std::size_t length);

private:
  // fp0r_port with this link's callbacks; the serial port's failure when it does not open.
  std::shared_ptr<CallbackAsyncSerial> open_port();
  void reopen();
  void on_lost(const std::string& error);

  // Guarded by m_write_mutex once started; the port name and rate stay as start set them.
  std::shared_ptr<CallbackAsyncSerial> m_port;
  std::string m_port_name;
  unsigned m_baud_rate = 0;
  std::chrono::steady_clock::time_point m_last_write;
  std::chrono::microseconds m_idle;
  std::mutex m_write_mutex;
};

class CFakeFP0R final : public CFP0R {
public:
  ~CFakeFP0R() = default;
  void write(const char*, std::size_t) override {}
  void start() override {}
  void stop() override {}
};

// tx30: makes the link fp0r_mounted asks for and starts it (a start failure reaches the caller).
void fp0r_create_for_tx30();
// tx30: stops and releases the link.
void fp0r_destroy_for_tx30();
// The tx50 family: starts and stops the clamp PLC service when fp0r_mounted is "real".
void fp0r_start_srv_for_tx50();
void fp0r_stop_srv_for_tx50();
