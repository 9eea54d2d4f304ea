// The simulated machine: a model's whole machine booted in the test process as the program boots
// it (vardex_boot, then the machine initialisation zubal_init), on the simulated motion card and
// the synthetic cameras, with the simulated peers on loopback: the programmer-device server and
// the remote vision service as programs of sim/, and for the models with a clamp PLC the simulated
// PLC at the far end of a pseudo-terminal pair. The destructor stops it as the program stops
// (run_ordered_stop) and puts the simulated card back as at the start of the process.
//
// The API server stays off (its port is fixed); the log is written at trace level into the test's
// output directory. Use it inside a temp_env_test (sim_machine_test below), which gives the
// machine its own home, work and temporary directories.
#pragma once

#include "device_server.h"
#include "motion/comizoa_sim.h"
#include "plc_sim.h"
#include "test_env.h"
#include "vision_service.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sim_machine_setup {
  // The name the program is started under: the model key.
  std::string model = "tx50a";
  // Option machine_io.
  std::string flow = "Tray-to-Tray";
  // Configuration keys, given as the environment overrides them; they win over the fixture's own.
  std::vector<std::pair<std::string, std::string>> config;
  // Option texts, stored before the machine is built.
  std::vector<std::pair<std::string, std::string>> options;
};

class sim_machine {
public:
  // Sets or (null) unsets an environment variable for the rest of the test.
  using env_setter = std::function<void(const std::string& name, const char* value)>;

  // Boots the machine; the boot's exception when it fails, with everything stopped again.
  sim_machine(const sim_machine_setup& setup, const env_setter& set_env);
  ~sim_machine();
  sim_machine(const sim_machine&) = delete;
  sim_machine& operator=(const sim_machine&) = delete;

  const sim_machine_setup& setup() const { return m_setup; }
  // The simulated PLC; null for a model without one.
  plc_simulator* plc() { return m_plc.get(); }
  device_server_run& device_server() { return *m_device_server; }
  vision_service_run& vision_service() { return *m_vision_service; }
  const comizoa_sim::controls& card() const { return comizoa_sim::control(); }

  // Everything the log holds so far, across every file of the log directory.
  std::string log() const;
  // How often the text stands in the log so far.
  std::size_t log_count(const std::string& text) const;

private:
  void boot(const env_setter& set_env);
  void stop() noexcept;

  sim_machine_setup m_setup;
  std::unique_ptr<plc_simulator> m_plc;
  std::unique_ptr<device_server_run> m_device_server;
  std::unique_ptr<vision_service_run> m_vision_service;
  bool m_io_service_was_running = false;
};

// Everything the log of the selected model holds, across every file of its log directory (also
// after the machine has stopped).
std::string machine_log();

// A test with a temporary home and a simulated machine booted on demand; the machine stops before
// the directories go.
class sim_machine_test : public temp_env_test {
protected:
  void TearDown() override;

  // Boots the machine of the setup, stopping the one booted before.
  sim_machine& boot(const sim_machine_setup& setup);

  std::optional<sim_machine> machine;
};
