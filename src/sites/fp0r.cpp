/*
 * Sends clamp commands to the PLC over a serial port and passes its reports on to the subscribers
 * of sig_status. start opens the port, write paces and sends, reopening a lost line first, and
 * stop takes the port away, all three under one write lock. Reports and the loss of the line
 * arrive on the port's reader thread, outside that lock. The free functions at the end put a real
 * or fake link into the registry, or run the clamp PLC service instead.
 */
#include "sites/fp0r.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "machine/zu_registry.h"
#include "sites/zu_clamp_50.h"
#include "store/config.h"

#include <cstdint>
#include <exception>
#include <thread>
#include <utility>

namespace {

bool fp0r_is_real() { return conf_fp0r_mounted() == "real"; }

int first_byte(const char* data, std::size_t length) {
  // The byte is read as signed: 0x12 gives 18, 0xC8 gives -56. An empty chunk gives 0.
  return length == 0 ? 0 : static_cast<int>(static_cast<std::int8_t>(data[0]));
}

}  // namespace

CRealFP0R::CRealFP0R() : m_last_write(std::chrono::steady_clock::now()), m_idle(std::chrono::seconds(1)) {
  BOT_LOG(debug) << "Creating fp0r";
}

CRealFP0R::~CRealFP0R() { BOT_LOG(debug) << "Destroying fp0r"; }

void CRealFP0R::start() {
  BOT_LOG(debug) << "start fp0r plc!";
  const std::lock_guard lock(m_write_mutex);
  try {
    const auto baud_rate = conf_fp0r_baudrate();
    m_port_name = conf_fp0r_port();
    m_baud_rate = static_cast<unsigned>(baud_rate);
    m_idle = std::chrono::milliseconds(conf_fp0r_idle());
    BOT_LOG(debug) << "open: " << m_port_name << "@" << baud_rate;
    BOT_LOG(debug) << "idle: " << std::chrono::duration_cast<std::chrono::milliseconds>(m_idle).count() << "ms";
    m_port = open_port();
  } catch (const std::exception& e) {
    m_port.reset();
    BOT_THROW(BE_GENERIC, translate_str("Failed to open PLC/fp0r at port: ") + m_port_name + "; " +
                              translate_str("Error/info: ") + e.what());
  }
}

void CRealFP0R::stop() {
  BOT_LOG(debug) << "stop fp0r";
  // Held while close joins the reader thread, so the port's callbacks must not take this lock.
  const std::lock_guard lock(m_write_mutex);
  if (!m_port) return;
  // The port goes whatever its close throws.
  const std::shared_ptr<CallbackAsyncSerial> port = std::move(m_port);
  // A lost line has nothing left to close but the reader thread, which the port's release joins
  // without a report.
  if (port->error_status()) BOT_LOG(debug) << "the lost port " << m_port_name << " is released";
  else if (port->is_open()) port->close();
  // The callbacks hold a bare pointer to this link. When close throws, the port's destructor
  // clears them instead.
  port->clear_read_callback();
}

std::shared_ptr<CallbackAsyncSerial> CRealFP0R::open_port() {
  const std::shared_ptr<CallbackAsyncSerial> port = open_plc_port(m_port_name, m_baud_rate, 0);
  port->set_read_callback([this](const char* data, std::size_t length) { on_status(data, length); });
  port->set_lost_callback([this](const std::string& error) { on_lost(error); });
  return port;
}

// Under the write lock. The line is back once its port opens again.
void CRealFP0R::reopen() {
  std::shared_ptr<CallbackAsyncSerial> port;
  try {
    port = open_port();
  } catch (const std::exception& e) {
    // The lost port stays in m_port with its error flag set, so the next write tries again.
    BOT_LOG(debug) << "the PLC port " << m_port_name << " does not open yet: " << e.what();
    return;
  }
  const std::shared_ptr<CallbackAsyncSerial> lost = std::exchange(m_port, port);
  lost->clear_read_callback();
  BOT_LOG(warning) << "PLC link back at port: " << m_port_name;
}

void CRealFP0R::write(const char* data, std::size_t length) {
  const std::lock_guard lock(m_write_mutex);
  BOT_LOG(debug) << "write to fp0r: " << first_byte(data, length);
  if (m_port && m_port->error_status()) reopen();
  // A lost port still counts as open, hence the separate look at its error flag.
  if (!m_port || !m_port->is_open() || m_port->error_status()) return;
  // With an idle of 50 ms and the last write 20 ms ago, 30 ms remain and are slept; after 70 ms
  // the rest is negative and the write goes at once. The sleep keeps the lock, so other writers
  // queue behind it.
  const auto remaining = m_idle - (std::chrono::steady_clock::now() - m_last_write);
  if (remaining >= std::chrono::milliseconds(1) && conf_comizoa_mounted() != "fake") std::this_thread::sleep_for(remaining);
  m_port->write(data, length);
  // Taken after the write, so the pause counts from its end; a write that throws leaves the
  // earlier time.
  m_last_write = std::chrono::steady_clock::now();
}

// On the port's reader thread.
void CRealFP0R::on_status(const char* data, std::size_t length) {
  const int first = first_byte(data, length);
  BOT_LOG(debug) << "read from plc: " << first;
  if (first == 0 || first > 18) BOT_LOG(error) << "Weird value found: " << first;
  sig_status(data, static_cast<unsigned>(length));
}

// On the lost port's reader thread, once per line lost.
void CRealFP0R::on_lost(const std::string& error) {
  BOT_LOG(warning) << "PLC link lost at port: " << m_port_name << "; " << error;
}

void fp0r_create_for_tx30() {
  scope_tracer tracer("fp0r_create_for_tx30");
  if (fp0r_is_real()) zu_fp0r_set(std::make_shared<CRealFP0R>());
  else zu_fp0r_set(std::make_shared<CFakeFP0R>());
  // When start throws, the link stays registered but has no port, so its writes do nothing.
  if (const std::shared_ptr<CFP0R> link = zu_fp0r()) link->start();
  else BOT_LOG(fatal) << "fatal: fp0r is zero.";
}

void fp0r_destroy_for_tx30() {
  scope_tracer tracer("fp0r_destroy_for_tx30");
  // This copy keeps the link alive until its stop is done, after the registry has let go.
  const std::shared_ptr<CFP0R> link = zu_fp0r();
  if (!link) return;
  // The link leaves the registry also when its stop throws.
  zu_fp0r_set(nullptr);
  link->stop();
}

void fp0r_start_srv_for_tx50() {
  scope_tracer tracer("fp0r_start_srv_for_tx50");
  if (fp0r_is_real()) clamp_plc_service_start();
}

void fp0r_stop_srv_for_tx50() {
  scope_tracer tracer("fp0r_stop_srv_for_tx50");
  if (fp0r_is_real()) clamp_plc_service_stop();
}
