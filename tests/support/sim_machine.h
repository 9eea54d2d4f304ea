// The simulated machine: a model's whole machine booted in the test process as the program boots
// it (vardex_boot, then the machine initialisation zubal_init), on the simulated motion card and
// the synthetic cameras, with the simulated peers on loopback: the programmer-device server, the
// remote vision service and the pin-check station (gateguard_uri) as programs of sim/, and for the
// models with a clamp PLC the simulated PLC at the far end of a pseudo-terminal pair. The destructor stops it as the program stops
// (run_ordered_stop) and puts the simulated card back as at the start of the process.
//
// The program's API server stays off (its port is fixed); with `serve_api` the same families are
// served on a free port of 127.0.0.1 instead, the contact broadcasts of the programmer
// configuration connected; with `pages` as well the embedded pages of the source's resources/,
// which <home>/resources links to. With `home` the machine is homed after the initialisation, as the
// program's start homes it. The log is written at trace level into the test's output directory.
// The simulated air sensors hold every part (fake_nozzle_issucked_max -1) unless the setup's
// configuration asks for misses.
// Use it inside a temp_env_test (sim_machine_test below), which gives the machine its own home,
// work and temporary directories; held_job keeps the machine busy with a test job.
#pragma once

#include "api_client.h"
#include "motion/comizoa_sim.h"
#include "simulated_peers.h"
#include "test_env.h"

#include <cstdint>
#include <functional>
#include <latch>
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
  // The API on a free port (api_port) while the machine lives.
  bool serve_api = false;
  // The embedded pages and their libraries served by that API (<home>/resources).
  bool pages = false;
  // Homed (zubal_probe_home) once initialised.
  bool home = false;
  // False: every medium (the trays, the reject trays, the tapes and the tubes) is taken out of the
  // registry once initialised, a machine of programmer sites and nozzles only, which no flow builds.
  bool media = true;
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
  plc_simulator* plc() { return m_peers->plc(); }
  device_server_run& device_server() { return m_peers->device_server(); }
  vision_service_run& vision_service() { return m_peers->vision_service(); }
  pin_check_station_run& pin_check_station() { return m_peers->pin_check_station(); }
  const comizoa_sim::controls& card() const { return comizoa_sim::control(); }
  // The port of the API with `serve_api`; std::logic_error without.
  std::uint16_t api_port() const;

  // Everything the log holds so far, across every file of the log directory.
  std::string log() const;
  // How often the text stands in the log so far.
  std::size_t log_count(const std::string& text) const;

private:
  void boot(const env_setter& set_env);
  void serve_api();
  void stop() noexcept;

  sim_machine_setup m_setup;
  std::unique_ptr<simulated_peers> m_peers;
  std::unique_ptr<api_server_run> m_api;
  bool m_io_service_was_running = false;
};

// A test job on the job thread while the object lives: from the constructor's return the job body
// runs (what the job thread does before it is done) and the machine is busy; the destructor lets
// the job end and joins the job thread. std::runtime_error when no job could start.
class held_job {
public:
  explicit held_job(const std::string& name = "held");
  ~held_job();
  held_job(const held_job&) = delete;
  held_job& operator=(const held_job&) = delete;

private:
  std::latch m_running{1};
  std::latch m_release{1};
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
