/*
 * Starts the simulated station with control port 0, which leaves the choice to the system, and
 * keeps the station port it announces.
 */
#include "pin_check_station.h"

namespace {

std::vector<std::string> with_free_control_port(std::vector<std::string> options) {
  options.insert(options.begin(), {"--control-port", "0"});
  return options;
}

}  // namespace

pin_check_station_run::pin_check_station_run(const std::vector<std::string>& options)
    : m_server(ZUBAL_PIN_CHECK_STATION_PATH, "pin check control", with_free_control_port(options)) {
  port = m_server.announced_port("pin check station");
}
