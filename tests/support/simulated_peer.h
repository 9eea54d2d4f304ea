// A simulator of one of the controller's HTTP peers (sim/) running as a child process on a free
// port of 127.0.0.1 while the object lives, and its GET control interface.
#pragma once

#include "test_env.h"

#include <cstdint>
#include <string>

class simulated_peer {
public:
  // Starts the program with "--port 0" and reads the port from its line "<listening_text><port>";
  // std::runtime_error when it does not start.
  simulated_peer(const char* program, const std::string& listening_text);

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The body of a 200 answer to GET path; std::runtime_error for any other answer.
  std::string control(const std::string& path);

  std::uint16_t port = 0;

private:
  program_child m_server;
};
