// The programmer sites' tests: the machine environment (settings file and sessions8.db in a
// temporary work directory) with the configuration loaded, the simulated device server on a free
// port as pgng_uri, the layout M4, and the site A1 made as the machine makes it, in a fresh state.
#pragma once

#include "base/botex.h"
#include "base/json_utils.h"
#include "device_server.h"
#include "log_capture.h"
#include "machine/Parcel.h"
#include "machine/zu_socket.h"
#include "machine_env.h"
#include "options/options.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "sites/idevice.h"
#include "sites/zu_clamp.h"
#include "sites/zu_device.h"
#include "store/config.h"
#include "store/running.h"

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

// A clamp that is what it was last switched to, or, when stuck, never changes.
class settable_clamp : public CZuClamp {
public:
  settable_clamp() : CZuClamp("Clamp_A1") {}
  int Open() override { return 0; }
  int Close() override { return 0; }
  bool IsOn() override { return on; }
  void Wait() override {}
  void Switch(bool wanted) override {
    ++switches;
    if (!stuck) on = wanted;
  }
  std::atomic<bool> on{false};
  std::atomic<bool> stuck{false};
  std::atomic<int> switches{0};
};

class site_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    set_env("pgng_uri", server.uri().c_str());
    conf_init();
    parcel_id_init();
    option_machine_io_model_set_value("M4");
    job_reset();
    project_reset();
    session_reset();
    site_profiles_clear();
    site = make_site("A1");
  }
  void TearDown() override {
    if (site) site->Close();
    idevice_transfer_limit_set(std::chrono::seconds(100));
    machine_env_test::TearDown();
  }

  // Sets configuration keys through the environment and loads the configuration again.
  void configure(std::initializer_list<std::pair<const char*, const char*>> keys) {
    for (const auto& [key, value] : keys) set_env(key, value);
    conf_init();
  }

  // A site of the layout in force, as the machine makes it, with nothing left of an earlier site
  // of the name in the running store.
  std::shared_ptr<CZuDevice> make_site(const std::string& name, const std::shared_ptr<CZuClamp>& clamp = nullptr) {
    auto made = std::make_shared<CZuDevice>(name, clamp);
    made->conf_load();
    made->Reset();
    made->SetDescription("nothing special.");
    return made;
  }

  std::shared_ptr<CSocket> socket(const std::string& name) const {
    return std::static_pointer_cast<CSocket>(site->GetSlotMap().at(name));
  }
  // Puts a new part into each named socket.
  void load(std::initializer_list<const char*> names) const {
    for (const char* name : names) socket(name)->Load(CParcel().id());
  }

  device_server_run server;
  std::shared_ptr<CZuDevice> site;
};
