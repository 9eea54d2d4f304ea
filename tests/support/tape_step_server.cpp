#include "tape_step_server.h"

#include <sstream>

tape_step_server_run::tape_step_server_run()
    : m_server(ZUBAL_TAPE_STEP_SERVER_PATH, "tape step server listening on 127.0.0.1:") {
  port = m_server.port;
}

std::string tape_step_server_run::base_url() const { return m_server.origin() + "/"; }

void tape_step_server_run::answer(const std::string& query) { m_server.control("/sim/answer?" + query); }

std::vector<std::string> tape_step_server_run::requests() {
  std::vector<std::string> lines;
  std::istringstream text(m_server.control("/sim/log"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

int tape_step_server_run::most_at_once() { return std::stoi(m_server.control("/sim/most_at_once")); }
