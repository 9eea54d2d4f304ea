// The simulated peers of a model's machine on loopback while the object lives: the
// programmer-device server with a socket layout of the model's sites, the remote vision service,
// the pin-check station and, for the models with a clamp PLC, the simulated PLC at the far end of a
// pseudo-terminal pair. The simulated machine of the test process and the whole program started as
// a child both talk to them, through the configuration keys of environment().
#pragma once

#include "device_server.h"
#include "pin_check_station.h"
#include "plc_sim.h"
#include "vision_service.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class simulated_peers {
public:
  // The peers of the model (its key, such as "tx50a"), the device server with the socket layout
  // given, programming each part for run_ms; std::runtime_error when one does not start.
  simulated_peers(const std::string& model, const std::string& site_layout, int run_ms = 1200);

  // The configuration keys that point the controller at them (pgng_uri, cv_uri, gateguard_uri,
  // fp0r_mounted and fp0r_port), as the environment gives them.
  std::vector<std::pair<std::string, std::string>> environment() const;

  // The simulated PLC; null for a model without one.
  plc_simulator* plc() { return m_plc.get(); }
  device_server_run& device_server() { return m_device_server; }
  vision_service_run& vision_service() { return m_vision_service; }
  pin_check_station_run& pin_check_station() { return m_pin_check_station; }

private:
  std::unique_ptr<plc_simulator> m_plc;
  device_server_run m_device_server;
  vision_service_run m_vision_service;
  pin_check_station_run m_pin_check_station;
};
