#include "device_server.h"

#include "api_client.h"

#include <boost/process/io.hpp>
#include <boost/process/pipe.hpp>

#include <sstream>
#include <stdexcept>

namespace bp = boost::process;

namespace {

constexpr const char* listening_text = "device server listening on 127.0.0.1:";

// The port the server prints once it listens; 0 when it ends first.
std::uint16_t listening_port(bp::ipstream& out) {
  std::string line;
  if (!std::getline(out, line)) return 0;
  const auto at = line.find(listening_text);
  if (at == std::string::npos) return 0;
  return static_cast<std::uint16_t>(std::stoi(line.substr(at + std::char_traits<char>::length(listening_text))));
}

}  // namespace

device_server_run::device_server_run(const std::string& layout, int run_ms) {
  bp::ipstream out;
  m_server = bp::child(ZUBAL_DEVICE_SERVER_PATH, "--port", "0", "--layout", layout, "--run-ms", std::to_string(run_ms),
                       bp::std_out > out);
  port = listening_port(out);
  if (port == 0) throw std::runtime_error("the device server did not start");
}

device_server_run::~device_server_run() {
  std::error_code ignored;
  m_server.terminate(ignored);
}

std::string device_server_run::uri() const { return "http://127.0.0.1:" + std::to_string(port); }

void device_server_run::control(const std::string& request) {
  const http_answer reply = http_exchange(port, http_get_request("/sim/" + request, "Connection: close\r\n"));
  if (reply.closed || reply.status_line.find(" 200 ") == std::string::npos)
    throw std::runtime_error("the device server refused " + request + ": " + reply.raw);
}

std::vector<std::string> device_server_run::requests() {
  const http_answer reply = http_exchange(port, http_get_request("/sim/log", "Connection: close\r\n"));
  std::vector<std::string> lines;
  std::istringstream text(reply.body);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> device_server_run::requests_with(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& line : requests())
    if (line.find(text) != std::string::npos) found.push_back(line);
  return found;
}
