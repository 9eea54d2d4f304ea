#include "sites/zu_clamp_50.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/notifier.h"
#include "sites/async_serial.h"
#include "store/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto answer_limit = std::chrono::seconds(1);
constexpr const char* good_answer = "%01$WC";

// Threads: the switching callers, the service thread, and the port's reader thread. Lock order: a
// switch takes exclusive_mutex, then cmd_mutex; the service takes cmd_mutex or async_mutex, never
// both; the reader takes async_mutex.
struct clamp_plc_service {
  // One switch at a time over all clamps.
  std::mutex exclusive_mutex;
  // Guards the pending frame and its tag, and the last answer and its tag. The service waits on
  // cmd_cond for a frame, a switch on ack_cond for the answer to its tag.
  std::mutex cmd_mutex;
  std::condition_variable cmd_cond;
  std::condition_variable ack_cond;
  std::string srv_cmd;
  std::uint64_t cmd_tag = 0;
  std::uint64_t last_tag = 0;
  std::uint64_t answered_tag = 0;
  clamp_plc_reply answer;
  // Guards what came from the PLC since the service's last write; the service waits on async_cond.
  std::mutex async_mutex;
  std::condition_variable async_cond;
  clamp_plc_reply srv_reply;
  std::atomic<bool> srv_stop{false};
  std::thread thread;
};

clamp_plc_service& service() {
  static clamp_plc_service the_service;
  return the_service;
}

// On the port's reader thread.
void fp0r_srv_on_read(const char* data, std::size_t length) {
  clamp_plc_service& srv = service();
  const std::lock_guard lock(srv.async_mutex);
  BOT_LOG(info) << "async_mutex in callback";
  BOT_LOG(info) << "read len: " << length;
  if (length != 0) {
    BOT_LOG(info) << "read str: [" << std::string(data, length) << "]";
    srv.srv_reply.append(data, length);
  }
  BOT_LOG(info) << "serial read: [" << srv.srv_reply.text() << "]";
  if (srv.srv_reply.complete()) srv.async_cond.notify_all();
}

// Writes the frame and waits for its answer; throws when none comes in time.
clamp_plc_reply exchange(CallbackAsyncSerial& port, const std::string& frame) {
  clamp_plc_service& srv = service();
  std::unique_lock lock(srv.async_mutex);
  BOT_LOG(info) << "async_mutex in write";
  BOT_LOG(info) << "serial write: " << frame;
  // Cleared under the lock that the reader appends under: what came before this write, such as
  // the late answer to an earlier frame, is not read as this frame's answer.
  srv.srv_reply.clear();
  port.write(frame.data(), frame.size());
  BOT_LOG(info) << "wait async_mutex";
  const bool complete =
      srv.async_cond.wait_for(lock, answer_limit, [&] { return srv.srv_reply.complete() || srv.srv_stop; });
  if (!complete) {
    BOT_LOG(info) << "serial port write timed out.";
    throw std::runtime_error("serial port timed out;");
  }
  return srv.srv_reply;
}

void fp0r_srv_loop() {
  clamp_plc_service& srv = service();
  BOT_LOG(debug) << "start fp0r plc!";
  const auto baud_rate = conf_fp0r_baudrate();
  const std::string port_name = conf_fp0r_port();
  const int parity = conf_fp0r_parity();
  BOT_LOG(debug) << "open: " << port_name << "@" << baud_rate;
  BOT_LOG(debug) << "parity: " << parity;
  const std::shared_ptr<CallbackAsyncSerial> port = open_plc_port(port_name, static_cast<unsigned>(baud_rate), parity);
  port->set_read_callback(fp0r_srv_on_read);
  std::unique_lock lock(srv.cmd_mutex);
  while (!srv.srv_stop) {
    if (srv.srv_cmd.empty()) {
      BOT_LOG(info) << "wait for cmd.";
      srv.cmd_cond.wait(lock);
    }
    BOT_LOG(info) << "got cmd.";
    if (srv.srv_stop) break;
    if (srv.srv_cmd.empty()) continue;
    const std::string frame = std::move(srv.srv_cmd);
    srv.srv_cmd.clear();
    const std::uint64_t tag = srv.cmd_tag;
    // A switch that gives up meanwhile must find the lock free, and one that comes next may post
    // its frame while this one is answered.
    lock.unlock();
    const clamp_plc_reply reply = exchange(*port, frame);
    lock.lock();
    srv.answered_tag = tag;
    srv.answer = reply;
    srv.ack_cond.notify_all();
    BOT_LOG(info) << "serial done: " << frame << " -> " << reply.text();
  }
  BOT_LOG(debug) << "end fp0r plc!";
}

void fp0r_srv_thread() {
  try {
    fp0r_srv_loop();
  } catch (const std::exception& e) {
    BOT_LOG(error) << "fp0r srv error; Please check the port;";
    notify_message(message_kind::error, translate_str("Failed to start fp0r service;"), e.what());
  }
}

}  // namespace

void clamp_plc_reply::append(const char* data, std::size_t length) {
  m_text.append(data, std::min(length, clamp_plc_reply_limit - m_text.size()));
}

bool clamp_plc_reply::good() const { return m_text.starts_with(good_answer); }

void clamp_plc_service_start() {
  clamp_plc_service& srv = service();
  if (srv.thread.joinable()) return;
  {
    const std::lock_guard lock(srv.cmd_mutex);
    srv.srv_stop = false;
    srv.srv_cmd.clear();
  }
  srv.thread = std::thread(fp0r_srv_thread);
}

void clamp_plc_service_stop() {
  clamp_plc_service& srv = service();
  {
    // Set under the lock the service tests it under, so that it cannot fall between its test and
    // its wait.
    const std::lock_guard lock(srv.cmd_mutex);
    srv.srv_stop = true;
    srv.cmd_cond.notify_all();
    srv.ack_cond.notify_all();
  }
  {
    const std::lock_guard lock(srv.async_mutex);
    srv.async_cond.notify_all();
  }
  if (srv.thread.joinable()) srv.thread.join();
}

bool clamp_plc_switch(const std::string& clamp_name, bool on) {
  clamp_plc_service& srv = service();
  const int value = on ? 1 : 0;
  BOT_LOG(debug) << "switching " << clamp_name << " to " << value;
  const std::lock_guard exclusive(srv.exclusive_mutex);
  BOT_LOG(debug) << "exclusive_mutex: " << clamp_name << " to " << value;
  const auto commands = conf_clamp_plc_cmds();
  const auto found = commands.find(clamp_name);
  if (found == commands.end()) BOT_THROW(BE_GENERIC, fmt::format("{} not found in plc commands.", clamp_name));
  std::unique_lock lock(srv.cmd_mutex);
  BOT_LOG(debug) << "clamp_mutex: " << clamp_name << " to " << value;
  const std::uint64_t tag = ++srv.last_tag;
  srv.srv_cmd = on ? found->second.second : found->second.first;
  srv.cmd_tag = tag;
  srv.cmd_cond.notify_all();
  BOT_LOG(debug) << "waiting for ack." << clamp_name;
  const bool answered = srv.ack_cond.wait_for(lock, answer_limit, [&] { return srv.answered_tag == tag || srv.srv_stop; });
  if (!answered) {
    BOT_LOG(debug) << "timed out." << clamp_name;
    // A frame the service has not taken yet is withdrawn: this switch reports failure, so the
    // clamp must not move after all.
    if (srv.cmd_tag == tag) srv.srv_cmd.clear();
  }
  const clamp_plc_reply reply = srv.answered_tag == tag ? srv.answer : clamp_plc_reply();
  BOT_LOG(debug) << "found ack: " << clamp_name << reply.text();
  return reply.good();
}

CZuClamp_50::CZuClamp_50(std::string name) : settled_clamp(std::move(name)) {}

bool CZuClamp_50::IsOn() {
  m_settling.wait();
  const std::lock_guard lock(m_mutex);
  return m_state;
}

void CZuClamp_50::Switch(bool on) {
  {
    const std::lock_guard lock(m_mutex);
    if (on == m_state) return;
  }
  if (conf_fp0r_mounted() == "real" && !plc_switch(on))
    BOT_THROW(BE_GENERIC, translate_str("Failed to switch clamp: ") + Name());
  m_settling.restart(on);
  const std::lock_guard lock(m_mutex);
  m_state = on;
}
