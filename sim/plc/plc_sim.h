// The PLC of the socket clamps, simulated at the far end of a pseudo-terminal pair: the controller
// opens the slave path as its serial port, the simulator reads and answers on the master side.
//
// It speaks one of the two protocols the clamps use:
//   one_byte  the tx30 PLC: a command byte n (1 to 8, clamp n on) or n + 10 (off) is answered
//             with the same byte as the clamp's new state; send() reports anything else, such as 9
//             (every clamp on) or 10 (every clamp off);
//   mewtocol  the tx50 family's PLC: a frame "%01#WC...\r" is answered "%01$WC" with its block
//             check and "\r".
// A fault mode changes the answers to the commands that follow it: none at all, a MEWTOCOL error
// answer "%01!..", an answer one character short (8 characters), an answer in two pieces of 4 and
// 5 characters, or an answer that comes only after late_reply_ms. Every command received is kept
// in the frame log with the time it was complete.
//
// The simulator runs one thread of its own; every member may be called from any thread.
#pragma once

#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class plc_simulator {
public:
  enum class protocol { one_byte, mewtocol };
  enum class fault { none, silence, error_reply, short_reply, split_reply, late_reply };

  struct frame {
    std::string bytes;
    std::chrono::steady_clock::time_point received;
  };

  static constexpr int late_reply_ms = 1500;
  static constexpr int split_pause_ms = 50;

  // Opens the pair and starts answering; std::runtime_error when no pair can be had.
  explicit plc_simulator(protocol kind);
  ~plc_simulator();
  plc_simulator(const plc_simulator&) = delete;
  plc_simulator& operator=(const plc_simulator&) = delete;

  // The device the controller opens as its serial port.
  const std::string& slave_path() const { return m_slave_path; }

  void set_fault(fault mode);
  // Sends the bytes at once, as a report the PLC makes of its own accord.
  void send(const std::string& bytes);
  // The line settings the controller gave the port.
  termios line_settings() const;
  // Closes the master side: the controller's port sees the line hang up.
  void hang_up();

  std::vector<frame> frames() const;
  // The bytes of every frame received, in order.
  std::vector<std::string> frame_texts() const;
  // Waits until at least that many frames are in the log, at most timeout; true when they are.
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Called with every frame as it is logged (the program's log file), on the simulator's thread.
  void on_frame(std::function<void(const frame&)> listener);

  // The MEWTOCOL-COM block check of the text: the exclusive or of its bytes in two hex digits.
  static std::string block_check(const std::string& text);
  static fault fault_by_name(const std::string& name);

private:
  struct pending {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };

  void run();
  void received(const char* data, std::size_t length);
  void answer(const std::string& reply);
  void write_now(const std::string& bytes);
  void log_frame(std::string bytes);

  protocol m_protocol;
  int m_master = -1;
  int m_slave = -1;
  std::string m_slave_path;
  std::thread m_thread;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_logged;
  bool m_stop = false;
  fault m_fault = fault::none;
  std::string m_partial;
  std::vector<frame> m_frames;
  std::deque<pending> m_pending;
  std::function<void(const frame&)> m_listener;
};
