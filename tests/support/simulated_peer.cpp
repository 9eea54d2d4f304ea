/*
 * Runs a simulator as a child process, learns from its stdout which port it took, and then talks
 * to it over HTTP. The port is set in the constructor, so origin and control can rely on it.
 */
#include "simulated_peer.h"

#include "api_client.h"

#include <stdexcept>

simulated_peer::simulated_peer(const char* program, const std::string& listening_text)
    : m_server(program_child::other_program{program}, {"--port", "0"}) {
  // Waits for the end of a line because the digits of the port might still be incomplete when the
  // text before them arrives.
  if (!m_server.wait_for_output("\n", 30)) throw std::runtime_error(std::string(program) + " did not start");
  const std::string& out = m_server.output().out;
  const auto at = out.find(listening_text);
  if (at == std::string::npos) throw std::runtime_error(std::string(program) + " said: " + out);
  port = static_cast<std::uint16_t>(std::stoi(out.substr(at + listening_text.size())));
}

std::string simulated_peer::origin() const { return "http://127.0.0.1:" + std::to_string(port); }

std::string simulated_peer::control(const std::string& path) {
  const http_answer reply = http_exchange(port, http_get_request(path, "Connection: close\r\n"));
  if (reply.closed || reply.status_line.find(" 200 ") == std::string::npos)
    throw std::runtime_error("the simulator refused " + path + ": " + reply.raw);
  return reply.body;
}
