/*
 * Plays the PLC on the master side of a pseudo-terminal, with one worker thread that reads, logs
 * and answers commands. Bytes pass from run to received, which cuts them into frames; log_frame
 * stores each one before answer replies as the fault mode says, either at once through write_now
 * or by queueing in m_pending for run to send when due. The log, the queue, the fault mode and the
 * stop flag are shared under m_mutex.
 */
#include "plc_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace {

// The normal answer to a contact write and the error answer, each without block check and end.
constexpr const char* mewtocol_ack = "%01$WC";
constexpr const char* mewtocol_error = "%01!42";

}  // namespace

plc_simulator::plc_simulator(protocol kind) : m_protocol(kind) {
  // Raw settings turn off echo and carriage return translation, so replies do not come back as
  // commands and "\r" arrives unchanged.
  char name[128] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  m_slave_path = name;
  // The slave stays open here as well, so that the master never reads a hang-up while the
  // controller closes and opens its port.
  fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
  // Not inherited by a program this process starts, which would keep the line up after hang_up.
  for (const int fd : {m_master, m_slave}) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  m_thread = std::thread([this] { run(); });
}

plc_simulator::~plc_simulator() {
  hang_up();
  if (m_slave >= 0) ::close(m_slave);
}

void plc_simulator::hang_up() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  // Joined without the mutex, which run needs in order to see m_stop; holding it here would
  // deadlock. The master is closed only afterwards, so run never polls a closed descriptor. A
  // second call, as from the destructor, does no harm.
  if (m_thread.joinable()) m_thread.join();
  const std::lock_guard lock(m_mutex);
  if (m_master >= 0) ::close(m_master);
  m_master = -1;
}

termios plc_simulator::line_settings() const {
  termios settings{};
  tcgetattr(m_slave, &settings);
  return settings;
}

void plc_simulator::set_fault(fault mode) {
  const std::lock_guard lock(m_mutex);
  m_fault = mode;
}

void plc_simulator::send(const std::string& bytes) {
  const std::lock_guard lock(m_mutex);
  write_now(bytes);
}

std::vector<plc_simulator::frame> plc_simulator::frames() const {
  const std::lock_guard lock(m_mutex);
  return m_frames;
}

std::vector<std::string> plc_simulator::frame_texts() const {
  std::vector<std::string> texts;
  for (const frame& each : frames()) texts.push_back(each.bytes);
  return texts;
}

bool plc_simulator::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // Counts from the start of the log, so frames that arrived before the call satisfy it at once.
  return m_logged.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
}

// A replaced listener is no longer running once this returns, so main passes nullptr before its
// log file goes away. Listeners run with m_mutex held and must not call members that lock it.
void plc_simulator::on_frame(std::function<void(const frame&)> listener) {
  const std::lock_guard lock(m_mutex);
  m_listener = std::move(listener);
}

std::string plc_simulator::block_check(const std::string& text) {
  // For "%01$WC" the bytes 25 30 31 24 57 43 (hex) give 14, so the whole answer is "%01$WC14\r", 9
  // characters.
  unsigned char check = 0;
  for (const char c : text) check ^= static_cast<unsigned char>(c);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", check);
  return hex;
}

plc_simulator::fault plc_simulator::fault_by_name(const std::string& name) {
  static const std::map<std::string, fault> names = {
      {"none", fault::none},
      {"silence", fault::silence},
      {"error", fault::error_reply},
      {"short", fault::short_reply},
      {"split", fault::split_reply},
      {"late", fault::late_reply},
  };
  const auto found = names.find(name);
  if (found == names.end()) throw std::invalid_argument("unknown fault mode: " + name);
  return found->second;
}

// Under m_mutex.
void plc_simulator::write_now(const std::string& bytes) {
  if (m_master < 0) return;
  std::size_t done = 0;
  // The master is non-blocking; the controller reads all the time, so a full buffer clears soon.
  for (int tries = 0; done < bytes.size() && tries < 1000; ++tries) {
    // May take only part of the bytes, so the next try goes on from done.
    const ssize_t written = ::write(m_master, bytes.data() + done, bytes.size() - done);
    if (written > 0) done += static_cast<std::size_t>(written);
    else if (written < 0 && errno != EAGAIN && errno != EINTR) return;
    else usleep(1000);
  }
}

// Under m_mutex.
void plc_simulator::log_frame(std::string bytes) {
  m_frames.push_back({std::move(bytes), std::chrono::steady_clock::now()});
  if (m_listener) m_listener(m_frames.back());
  m_logged.notify_all();
}

// Under m_mutex: the answer to the command just logged, as the fault mode makes it.
void plc_simulator::answer(const std::string& reply) {
  const auto now = std::chrono::steady_clock::now();
  switch (m_fault) {
    case fault::none: write_now(reply); break;
    case fault::silence: break;
    case fault::error_reply: {
      const std::string error = mewtocol_error;
      write_now(error + block_check(error) + "\r");
      break;
    }
    case fault::short_reply: write_now(reply.substr(0, reply.size() - 1)); break;
    case fault::split_reply:
      // The normal answer goes out as "%01$" now and "WC14\r" 50 ms later, from run.
      write_now(reply.substr(0, 4));
      m_pending.push_back({now + std::chrono::milliseconds(split_pause_ms), reply.substr(4)});
      break;
    case fault::late_reply: m_pending.push_back({now + std::chrono::milliseconds(late_reply_ms), reply}); break;
  }
}

// Under m_mutex.
void plc_simulator::received(const char* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char c = data[i];
    if (m_protocol == protocol::one_byte) {
      log_frame(std::string(1, c));
      const int command = static_cast<unsigned char>(c);
      if ((command >= 1 && command <= 8) || (command >= 11 && command <= 18)) answer(std::string(1, c));
      continue;
    }
    // Kept between reads, since a frame may arrive in several chunks and one chunk may hold
    // several frames.
    m_partial += c;
    if (c != '\r') continue;
    std::string frame = std::move(m_partial);
    m_partial.clear();
    log_frame(frame);
    // Other frames are logged but get no answer; the block check of the command is not compared.
    if (frame.rfind("%01#WC", 0) == 0) {
      const std::string ack = mewtocol_ack;
      answer(ack + block_check(ack) + "\r");
    }
  }
}

void plc_simulator::run() {
  char buffer[512];
  for (;;) {
    {
      const std::lock_guard lock(m_mutex);
      if (m_stop) return;
      const auto now = std::chrono::steady_clock::now();
      // Only the front is looked at, so delayed answers leave in the order they were queued.
      while (!m_pending.empty() && m_pending.front().due <= now) {
        write_now(m_pending.front().bytes);
        m_pending.pop_front();
      }
    }
    pollfd wanted{m_master, POLLIN, 0};
    // A short wait, so that the stop request and the delayed answers are served soon.
    if (poll(&wanted, 1, 10) <= 0 || !(wanted.revents & POLLIN)) continue;
    const ssize_t got = ::read(m_master, buffer, sizeof buffer);
    if (got <= 0) continue;
    // Locked only after the poll and read, so other threads are not held up while the line is
    // idle.
    const std::lock_guard lock(m_mutex);
    received(buffer, static_cast<std::size_t>(got));
  }
}
