#include "tape_step_server.h"

#include "api_client.h"

#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* listening_text = "tape step server listening on 127.0.0.1:";

}  // namespace

tape_step_server_run::tape_step_server_run()
    : m_server(program_child::other_program{ZUBAL_TAPE_STEP_SERVER_PATH}, {"--port", "0"}) {
  if (!m_server.wait_for_output("\n", 30)) throw std::runtime_error("the tape step server did not start");
  const std::string& out = m_server.output().out;
  const auto at = out.find(listening_text);
  if (at == std::string::npos) throw std::runtime_error("the tape step server said: " + out);
  port = static_cast<std::uint16_t>(std::stoi(out.substr(at + std::char_traits<char>::length(listening_text))));
}

std::string tape_step_server_run::base_url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::string tape_step_server_run::control(const std::string& path) {
  const http_answer reply = http_exchange(port, http_get_request(path, "Connection: close\r\n"));
  if (reply.closed || reply.status_line.find(" 200 ") == std::string::npos)
    throw std::runtime_error("the tape step server refused " + path + ": " + reply.raw);
  return reply.body;
}

void tape_step_server_run::answer(const std::string& query) { control("/sim/answer?" + query); }

std::vector<std::string> tape_step_server_run::requests() {
  std::vector<std::string> lines;
  std::istringstream text(control("/sim/log"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

int tape_step_server_run::most_at_once() { return std::stoi(control("/sim/most_at_once")); }
