// The simulated programmer-device server (sim/device_server) on a free port of 127.0.0.1 while the
// object lives, and its control interface: how it answers, what it was asked.
#pragma once

#include "peer_simulator.h"

#include <cstdint>
#include <string>
#include <vector>

class device_server_run {
public:
  // Starts the server with the layout and programming time and waits until it listens;
  // std::runtime_error when it does not.
  explicit device_server_run(const std::string& layout = "M4", int run_ms = 1200);

  // "http://127.0.0.1:<port>", the value of pgng_uri.
  std::string uri() const;
  // A request of the control interface below /sim/, such as "site?name=A1&codes=0,3,0,0".
  void control(const std::string& request) { m_server.control(request); }
  // The targets of the sites' requests so far, in their order.
  std::vector<std::string> requests() { return m_server.requests(); }
  // The most requests it was ever answering at the same time.
  int most_at_once() { return std::stoi(m_server.control("most_at_once")); }
  // How many connections carried the sites' requests.
  int connections() { return std::stoi(m_server.control("connections")); }
  // Those whose target holds the text.
  std::vector<std::string> requests_with(const std::string& text);

private:
  peer_simulator m_server;
};
