// The simulated tape step server (sim/tape_step_server) on a free port of 127.0.0.1 while the
// object lives, and its control interface: how it answers, what it was asked.
#pragma once

#include "peer_simulator.h"

#include <cstdint>
#include <string>
#include <vector>

class tape_step_server_run {
public:
  // Starts the server and waits until it listens; std::runtime_error when it does not.
  tape_step_server_run();

  // "http://127.0.0.1:<port>/"
  std::string base_url() const;
  // How it answers from now on: the query of /sim/answer, such as "to=go&status=500&body=010001000".
  void answer(const std::string& query);
  // The targets of the feeders' requests so far, in their order.
  std::vector<std::string> requests();
  // The most requests it was ever answering at the same time.
  int most_at_once();

  std::uint16_t port = 0;

private:
  peer_simulator m_server;
};
