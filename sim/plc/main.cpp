// The clamp PLC, simulated on a pseudo-terminal pair (see plc_sim.h for what it answers).
//
//   plc_sim [--protocol one-byte|mewtocol] [--fault none|silence|error|short|split|late]
//           [--log-file <path>]
// Prints "plc simulator on <slave path>" once it answers; the controller's fp0r_port names that
// path. Lines on stdin steer it while it runs:
//   fault <mode>        the answers from now on
//   send <byte> ...     reports these bytes (decimal) to the controller, such as "send 9"
// With a log file every frame received is appended there, one a line, a carriage return written
// as "\r" and any other byte outside the printable range as "\x.." (two hex digits). SIGINT or
// SIGTERM ends it, and so does the end of the process that started it (scripts/run, which stops
// it once the controller has gone). A failure ends it with its message and status 1.
#include "plc_sim.h"

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

volatile std::sig_atomic_t stopping = 0;

void on_signal(int) { stopping = 1; }

std::string printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') text += "\\r";
    else if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      text += hex;
    } else text += c;
  }
  return text;
}

void steer(plc_simulator& plc, const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  if (verb == "fault") {
    std::string mode;
    words >> mode;
    plc.set_fault(plc_simulator::fault_by_name(mode));
  } else if (verb == "send") {
    std::string bytes;
    for (int byte = 0; words >> byte;) bytes += static_cast<char>(byte);
    plc.send(bytes);
  } else if (!verb.empty()) {
    throw std::invalid_argument("unknown command: " + verb);
  }
}

}  // namespace

int main(int argc, char** argv) {
  plc_simulator::protocol kind = plc_simulator::protocol::mewtocol;
  plc_simulator::fault mode = plc_simulator::fault::none;
  std::string log_path;
  try {
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string flag = argv[i];
      const std::string value = argv[i + 1];
      if (flag == "--protocol" && value == "one-byte") kind = plc_simulator::protocol::one_byte;
      else if (flag == "--protocol" && value == "mewtocol") kind = plc_simulator::protocol::mewtocol;
      else if (flag == "--fault") mode = plc_simulator::fault_by_name(value);
      else if (flag == "--log-file") log_path = value;
      else throw std::invalid_argument("bad argument: " + flag + " " + value);
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    plc_simulator plc(kind);
    plc.set_fault(mode);
    std::ofstream log;
    if (!log_path.empty()) {
      log.open(log_path, std::ios::app);
      if (!log) throw std::runtime_error("cannot write its log file " + log_path + ": " + std::strerror(errno));
      plc.on_frame([&log](const plc_simulator::frame& frame) { log << printable(frame.bytes) << std::endl; });
    }
    std::cout << "plc simulator on " << plc.slave_path() << std::endl;
    bool reading = true;
    std::string pending;
    while (!stopping) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (!reading || poll(&input, 1, 100) <= 0) {
        if (!reading) usleep(100000);
        continue;
      }
      char chunk[256];
      const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
      if (got <= 0) {
        reading = false;
        continue;
      }
      pending.append(chunk, static_cast<std::size_t>(got));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        try {
          steer(plc, pending.substr(0, end));
        } catch (const std::exception& e) {
          std::cerr << e.what() << std::endl;
        }
        pending.erase(0, end + 1);
      }
    }
    plc.on_frame(nullptr);
  } catch (const std::exception& e) {
    std::cerr << "plc simulator: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
