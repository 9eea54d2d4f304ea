// The simulated pin-check station (sim/pin_check_station) on free ports of 127.0.0.1 while the
// object lives: the station itself, for gateguard_uri, and its control interface (how it answers,
// what it was asked).
#pragma once

#include "peer_simulator.h"

#include <cstdint>
#include <string>
#include <vector>

class pin_check_station_run {
public:
  // The station started with the answer options of its command line ("--text", "#ok", ...).
  explicit pin_check_station_run(const std::vector<std::string>& options = {});

  // "http://127.0.0.1:<station port>", the value for gateguard_uri.
  std::string uri() const { return "http://127.0.0.1:" + std::to_string(port); }
  // How it answers from now on, as the query of /sim/answer ("text=%23ok", "silent=1", ...).
  void answer(const std::string& query) { m_server.control("answer?" + query); }
  // Connections refused (true) or taken again.
  void refuse(bool on) { m_server.control(on ? "refuse?on=1" : "refuse?on=0"); }
  // The requests so far, "<connection number>: 3D" each.
  std::vector<std::string> requests() { return m_server.requests(); }

  std::uint16_t port = 0;

private:
  peer_simulator m_server;
};
