#include "device_server.h"

device_server_run::device_server_run(const std::string& layout, int run_ms)
    : m_server(ZUBAL_DEVICE_SERVER_PATH, "device server", {"--layout", layout, "--run-ms", std::to_string(run_ms)}) {}

std::string device_server_run::uri() const { return "http://127.0.0.1:" + std::to_string(m_server.port); }

std::vector<std::string> device_server_run::requests_with(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& line : requests())
    if (line.find(text) != std::string::npos) found.push_back(line);
  return found;
}
