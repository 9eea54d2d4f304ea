// The automatic run's tests on a whole simulated machine: the machine booted, homed and reset, a
// job and a project, a run to its end with the job thread's report of it, and the lookups the
// tests share.
#pragma once

#include "automatic/bnw_automatic.h"
#include "automatic/brave_shared.h"
#include "base/botex.h"
#include "base/json_utils.h"
#include "base/paths.h"
#include "base/signals.h"
#include "base/sqlite_utils.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "motion/zu_motion.h"
#include "records/job.h"
#include "records/project.h"
#include "run/bnw.h"
#include "sim_machine.h"
#include "sites/zu_device.h"
#include "sqlite_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class automatic_run_test : public sim_machine_test {
protected:
  // The machine as after its homing, which the guarded moves ask for, and reset: the running
  // store keeps the sites' and media's states of an earlier test in this process.
  void boot_homed(const sim_machine_setup& setup = {}) {
    boot(setup);
    set_machine_safe(true);
    ASSERT_TRUE(bnw::bnw_reset());
  }

  static sim_machine_setup configured(std::vector<std::pair<std::string, std::string>> config) {
    sim_machine_setup setup;
    setup.config = std::move(config);
    return setup;
  }

  // A job and a project, named after the test.
  static void make_records(int job_qty) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Json::Value job;
    job["name"] = name;
    job["info"] = Json::objectValue;
    job["qty"] = job_qty;
    job_new(job);
    Json::Value project = job;
    project["qty"] = 0;
    project_new(project);
  }

  // Starts the run, writes the word as the first hook begins it (so that the first pass sees it),
  // waits for the end; the job thread's report of it, {"code", "error"}.
  static Json::Value run_to_end(bool (*start)(), std::optional<std::int32_t> word = std::nullopt) {
    Json::Value ended;
    const boost::signals2::scoped_connection reported(
        sig_bnw_error.connect([&ended](const botex& e) { ended = botex_to_json(e); }));
    const boost::signals2::scoped_connection asking(sig_brave_start.connect([word] {
      if (word) bnw::bnw_semaphore = *word;
    }));
    EXPECT_TRUE(start());
    bnw::bnw_release();
    return ended;
  }

  static std::string stored(const std::string& sql) { return sqlite_scalar(path_work() / "sessions8.db", sql); }

  // The positions in the log of the texts, in their order; npos for one that is missing.
  std::vector<std::size_t> log_positions(const std::vector<std::string>& texts) const {
    const std::string log = machine->log();
    std::vector<std::size_t> at;
    for (const auto& text : texts) at.push_back(log.find(text));
    return at;
  }

  static std::shared_ptr<CZuDevice> site(const std::string& name) { return zu_devices().at(name); }
  static std::shared_ptr<CSocket> socket_of(const std::string& site_name, const std::string& name) {
    return brave::socket_by_name(site(site_name), name);
  }

  // Only the named site used.
  static void use_only(const std::string& name) {
    for (const auto& [key, device] : zu_devices()) {
      device->Use(key == name);
      device->Sync_Used();
    }
  }
};
