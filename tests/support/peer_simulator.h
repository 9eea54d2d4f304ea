// A simulated peer of the machine (a program of sim/) on a free port of 127.0.0.1 while the object
// lives, and the control interface every simulator has below /sim/.
#pragma once

#include "test_env.h"

#include <cstdint>
#include <string>
#include <vector>

class peer_simulator {
public:
  // Starts the program with "--port 0" and the arguments and waits until it prints
  // "<name> listening on 127.0.0.1:<port>" (the port of its control interface); std::runtime_error
  // when it does not.
  peer_simulator(const std::string& path, const std::string& name, const std::vector<std::string>& arguments = {});

  // The port of another "<name> listening on 127.0.0.1:<port>" line, for a simulator that serves
  // its peer on a port of its own; waits for it like the constructor.
  std::uint16_t announced_port(const std::string& name);

  // GET of /sim/<request>: the body of its 200 answer; std::runtime_error for any other answer.
  std::string control(const std::string& request);
  // The lines of /sim/log: the targets of the machine's requests so far, in their order.
  std::vector<std::string> requests();

  std::uint16_t port = 0;

private:
  program_child m_server;
};
