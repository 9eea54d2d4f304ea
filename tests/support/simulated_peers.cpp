/*
 * Chooses the peers from the model's facts and turns their addresses into configuration keys. Only
 * the PLC depends on the model, through its link type; the other three peers run for every model.
 */
#include "simulated_peers.h"

#include "base/model.h"

namespace {

const model_facts& facts_of(const std::string& model) { return model_facts_of(model_key_ids().at(model)); }

std::unique_ptr<plc_simulator> plc_of(plc_link_t link) {
  switch (link) {
    case plc_link_t::tx30_serial: return std::make_unique<plc_simulator>(plc_simulator::protocol::one_byte);
    case plc_link_t::tx50_clamp_server: return std::make_unique<plc_simulator>(plc_simulator::protocol::mewtocol);
    case plc_link_t::no_plc_link: break;
  }
  return nullptr;
}

}  // namespace

simulated_peers::simulated_peers(const std::string& model, const std::string& site_layout, int run_ms)
    : m_plc(plc_of(facts_of(model).plc_link)), m_device_server(site_layout, run_ms) {}

std::vector<std::pair<std::string, std::string>> simulated_peers::environment() const {
  std::vector<std::pair<std::string, std::string>> keys = {
      {"pgng_uri", m_device_server.uri()},
      {"cv_uri", m_vision_service.uri()},
      {"gateguard_uri", m_pin_check_station.uri()},
      {"fp0r_mounted", m_plc ? "real" : "fake"},
  };
  // Without a PLC the list ends at four keys and fp0r_mounted is "fake"; with one, the controller
  // opens the slave end of the pseudo-terminal pair.
  if (m_plc) keys.emplace_back("fp0r_port", m_plc->slave_path());
  return keys;
}
