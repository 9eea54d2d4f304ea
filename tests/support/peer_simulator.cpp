#include "peer_simulator.h"

#include "api_client.h"

#include <sstream>
#include <stdexcept>

namespace {

std::vector<std::string> with_free_port(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--port", "0"});
  return arguments;
}

}  // namespace

peer_simulator::peer_simulator(const std::string& path, const std::string& name, const std::vector<std::string>& arguments)
    : m_server(program_child::other_program{path}, with_free_port(arguments)) {
  port = announced_port(name);
}

std::uint16_t peer_simulator::announced_port(const std::string& name) {
  // A simulator writes the line whole, as it flushes it at its end.
  const std::string listening = name + " listening on 127.0.0.1:";
  if (!m_server.wait_for_output(listening, 30))
    throw std::runtime_error("the " + name + " did not start; it said: " + m_server.output().out + m_server.output().err);
  const std::string& out = m_server.output().out;
  return static_cast<std::uint16_t>(std::stoi(out.substr(out.find(listening) + listening.size())));
}

std::string peer_simulator::control(const std::string& request) {
  const http_answer reply = http_exchange(port, http_get_request("/sim/" + request, "Connection: close\r\n"));
  if (reply.closed || reply.status_line.find(" 200 ") == std::string::npos)
    throw std::runtime_error("the simulator refused " + request + ": " + reply.raw);
  return reply.body;
}

std::vector<std::string> peer_simulator::requests() {
  std::vector<std::string> lines;
  std::istringstream text(control("log"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}
