/*
 * Wraps a peer_simulator that runs the tape step server, copies its port once it is constructed,
 * and passes settings and questions on as control requests.
 */
#include "tape_step_server.h"

tape_step_server_run::tape_step_server_run() : m_server(ZUBAL_TAPE_STEP_SERVER_PATH, "tape step server") {
  port = m_server.port;
}

std::string tape_step_server_run::base_url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

void tape_step_server_run::answer(const std::string& query) { m_server.control("answer?" + query); }

std::vector<std::string> tape_step_server_run::requests() { return m_server.requests(); }

int tape_step_server_run::most_at_once() { return std::stoi(m_server.control("most_at_once")); }
