// Run control on a whole simulated machine: the initialisation leaves it ready with the run lists
// of its flow, its air sensors hold what a test does not ask to drop, and a reset returns the idle
// machine to a clean start.
#include "base/json_utils.h"
#include "base/sqlite_utils.h"
#include "machine/Parcel.h"
#include "machine/zu_socket.h"
#include "machine/zu_registry.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_trash_tray.h"
#include "motion/zu_nozzle.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/bnw.h"
#include "sim_machine.h"
#include "sites/zu_device.h"
#include "store/db_s.h"

#include <cstddef>
#include <utility>

namespace {

class machine_run_test : public sim_machine_test {};

TEST_F(machine_run_test, the_initialised_machine_is_ready_with_the_run_lists_of_its_flow) {
  boot({"tx50a", "Tray-to-Tray", {}, {{"use_ancillary_tray", "1"}}});
  EXPECT_EQ(bnw::alarm_status(), bnw::ALARM_READY);
  EXPECT_EQ(io_sources(), (zio_list{zu_tray()}));
  EXPECT_EQ(io_sinks(), (zio_list{zu_tray()}));
  ASSERT_TRUE(zu_ancillary_tray());
  EXPECT_EQ(io_anctray(), zu_ancillary_tray());
  zio_list trash;
  for (const auto& tray : zu_trashtrays()) trash.push_back(tray);
  EXPECT_FALSE(trash.empty());
  EXPECT_EQ(io_ngs(), trash);
  device_list sites;
  for (const auto& [name, site] : zu_devices()) sites.push_back(site);
  EXPECT_FALSE(sites.empty());
  EXPECT_EQ(io_devices(), sites);
  EXPECT_EQ(io_device_queue(), sites);
  EXPECT_EQ(io_nozzles(), zu_nozzles());
}

// A run that is to end done must not end on a simulated sensor's chance miss: the card's draws miss
// one read in a thousand by default, which a test asks for only by the key.
TEST_F(machine_run_test, the_air_sensors_hold_every_read_unless_the_test_asks_for_misses) {
  const std::pair<const char*, bool> cases[] = {{nullptr, true}, {"0", false}};
  for (const auto& [sensor_max, held] : cases) {
    SCOPED_TRACE(sensor_max ? sensor_max : "default");
    sim_machine_setup setup;
    if (sensor_max) setup.config = {{"fake_nozzle_issucked_max", sensor_max}};
    boot(setup);
    std::size_t holding = 0;
    constexpr std::size_t reads = 5000;
    for (std::size_t read = 0; read < reads; ++read)
      for (const auto& nozzle : zu_nozzles()) holding += nozzle->IsSucked() ? 1 : 0;
    EXPECT_EQ(holding, held ? reads * zu_nozzles().size() : 0u);
  }
}

TEST_F(machine_run_test, a_reset_returns_the_idle_machine_to_a_clean_start) {
  boot({"tx50a", "TubeIn-to-TubeOut", {}, {}});
  job_new(string_to_json(R"({"name": "job", "info": {}, "qty": 10})"));
  project_new(string_to_json(R"({"name": "project", "info": {}, "qty": 10})"));
  session_new(string_to_json(R"({"name": "session", "info": {}, "qty": 10})"));
  ASSERT_TRUE(sqlite_exec(db_s_handle(), "INSERT INTO embed_waiting_info (embed, pid, loc) VALUES (7, 1, 'A1$M1');"));
  const auto sites = io_devices();
  ASSERT_GE(sites.size(), 2u);
  sites.front()->SetStatus(BAD);
  sites.back()->SetStatus(DONE);
  for (const auto& nozzle : zu_nozzles()) nozzle->Load(CParcel().id());
  bnw::rotate_device_queue();
  ASSERT_NE(io_device_queue(), io_devices());
  global_fail_in_row = 3;

  ASSERT_TRUE(bnw::bnw_reset());
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_STOP);
  for (const auto& site : io_devices()) EXPECT_EQ(site->GetStatus(), READY) << site->ZioName();
  EXPECT_EQ(f_count_active_nozzles(), 0);
  EXPECT_FALSE(this_session_info());
  EXPECT_TRUE(this_job_info());
  EXPECT_TRUE(this_project_info());
  EXPECT_EQ(io_device_queue(), io_devices());
  EXPECT_EQ(global_fail_in_row, 0);
  sqlite_statement waiting(db_s_handle(), "SELECT count(*) FROM embed_waiting_info;");
  ASSERT_TRUE(waiting.step());
  EXPECT_EQ(waiting.column_int64(0), 0);
}

}  // namespace
