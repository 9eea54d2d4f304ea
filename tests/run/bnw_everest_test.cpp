// The height calibration on the simulated machine with tape inputs and a tape output: the heights
// a probe touches become the slots' z, the part goes back to its cell however the run ends.
#include "base/botex.h"
#include "job_ending.h"
#include "machine/zu_registry.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "motion/zu_head.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "run/bnw.h"
#include "run/bnw_cali.h"
#include "run/bnw_everest.h"
#include "sim_machine.h"
#include "sites/zu_device.h"

#include "base/json_utils.h"

#include <string>

namespace {

class everest_test : public sim_machine_test {
protected:
  void SetUp() override {
    sim_machine_test::SetUp();
    boot({"tx50a", "TapeIn-to-TapeOut", {}, {}});
    // As the homing leaves it, which takes the simulated card seconds.
    set_machine_safe(true);
    // Every cell and socket holds a part: its own target is not found, the part's is; the
    // centring of a calibration settles at once.
    machine->vision_service().offsets("x=0&quality=0.5");
    machine->vision_service().offsets("scenario=identity&x=0");
    // The server names every site, with its default device and adapter.
    for (const auto& [name, site] : zu_devices()) machine->device_server().control("hwinfo?name=" + name);
    const std::shared_ptr<CLinearAxis> z = zu_head()->axis_z();
    touch = z->millimetres(z->pulses(1.5));
    machine->card().set_probe_touch(z->axis(), z->pulses(1.5));
  }

  static std::shared_ptr<CSlot> first_cell(const CZio& medium) { return medium.GetSlotMap().begin()->second; }

  // The part is back in the cell: the nozzle over it has let go.
  static void expect_part_back_in(const CSlot& cell) {
    const std::shared_ptr<CZuNozzle> nozzle = zu_nozzles().front();
    const zu_point_t head = zu_head_point();
    EXPECT_EQ(head.x, cell.x - nozzle->GetOffset().x);
    EXPECT_EQ(head.y, cell.y - nozzle->GetOffset().y);
    EXPECT_FALSE(nozzle->IsSucking());
  }

  // The z of an entry's position text.
  static std::string z_of(const Json::Value& entry, const char* key) {
    const std::string text = entry[key].asString();
    return text.substr(text.rfind(' ') + 1);
  }

  double touch = 0;
};

TEST_F(everest_test, without_a_calibration_the_tapes_are_measured_and_the_part_goes_back) {
  if (!cali::f_cali_info().isNull()) GTEST_SKIP() << "a calibration ran earlier in this process";
  const Json::Value before = ever::f_ever_info();
  const job_ending ended = run_job([] { ASSERT_TRUE(ever::f_ever_start()); });
  EXPECT_EQ(ended.code, BE_GENERIC);
  EXPECT_EQ(ended.info["info"], "Please do calibration first.");
  const Json::Value info = ever::f_ever_info();
  for (const auto& tape : {zu_reelin1(), zu_reelin2()}) {
    ASSERT_TRUE(tape);
    for (const auto& cell : tape->key_cells()) {
      EXPECT_TRUE(info[tape->ZioTag()][cell->GetSlotName()].isMember("delta")) << cell->node_name();
      EXPECT_EQ(cell->z, touch) << cell->node_name();
    }
  }
  EXPECT_EQ(info["error"], before["error"]);
  EXPECT_EQ(info["error_message"], before["error_message"]);
  EXPECT_GE(info["end"].asInt64(), info["begin"].asInt64());
  expect_part_back_in(*first_cell(*zu_reelin1()));
}

TEST_F(everest_test, smith_measures_one_socket_for_all_and_the_tape_output_cell_by_cell) {
  zu_devices().at("A1")->Use(false);
  zu_devices().at("A1")->Sync_Used();
  const auto out = zu_reelout();
  ASSERT_TRUE(out);
  const auto out_cells = out->key_cells();
  ASSERT_GE(out_cells.size(), 2u);
  out_cells.front()->set_org(out_cells.front()->x, out_cells.front()->y, 0.25);
  const job_ending ended = run_job([] { ASSERT_TRUE(smith::f_smith_start()); });
  ASSERT_FALSE(ended.code) << json_to_string(ended.info);

  const Json::Value info = ever::f_ever_info();
  const auto measured = zu_devices().at("A2")->key_cells().front();
  std::size_t socket_entries = 0;
  for (const auto& [name, site] : zu_devices()) {
    if (info.isMember(name)) socket_entries += info[name].size();
    for (const auto& [socket_name, socket] : site->GetSlotMap()) EXPECT_EQ(socket->z, touch) << socket->node_name();
  }
  EXPECT_EQ(socket_entries, 1u);
  EXPECT_TRUE(info["A2"][measured->GetSlotName()].isMember("delta"));

  const Json::Value& cells = info[out->ZioTag()];
  EXPECT_EQ(cells.size(), out_cells.size());
  const Json::Value& first = cells[out_cells.front()->GetSlotName()];
  EXPECT_EQ(z_of(first, "orig_ord"), "0.250");
  for (const auto& cell : out_cells) {
    EXPECT_EQ(cell->z, touch) << cell->node_name();
    EXPECT_EQ(cells[cell->GetSlotName()]["delta"].asString().substr(0, 12), "0.000 0.000 ") << cell->node_name();
  }
  // The cells after the first were probed from the height the one before gave them.
  EXPECT_EQ(z_of(cells[out_cells.back()->GetSlotName()], "orig_ord"), z_of(first, "new_ord"));
  expect_part_back_in(*first_cell(*zu_reelin1()));
}

TEST_F(everest_test, a_stop_ends_the_run_at_the_next_probe_with_the_part_back) {
  ASSERT_FALSE(run_job([] { ASSERT_TRUE(smith::f_smith_start()); }).code);
  // The tapes are off now: the part comes from the cell measured before, and the stop meets the
  // socket.
  for (const auto& tape : {zu_reelin1(), zu_reelin2()}) {
    tape->Use(false);
    tape->Sync_Used();
  }
  const boost::signals2::scoped_connection asked = ever::sig_ever_start.connect([] { bnw::bnw_semaphore = bnw::BNW_PAUSE; });
  const job_ending ended = run_job([] { ASSERT_TRUE(ever::f_ever_start()); });
  EXPECT_EQ(ended.code, BE_NONERROR);
  const Json::Value info = ever::f_ever_info();
  const auto socket = zu_devices().begin()->second->key_cells().front();
  EXPECT_EQ(info[zu_devices().begin()->first][socket->GetSlotName()],
            string_to_json(R"({"error": "no_pass"})"));
  EXPECT_EQ(info["error"], 0);
  expect_part_back_in(*first_cell(*zu_reelin1()));
}

TEST_F(everest_test, a_failed_calibration_in_smith_measures_no_height) {
  run_job([] { ASSERT_TRUE(ever::f_ever_start()); });
  const Json::Value before = ever::f_ever_info();
  machine->device_server().control("answer?to=hwinfo&status=500");
  EXPECT_EQ(run_job([] { ASSERT_TRUE(smith::f_smith_start()); }).code, BE_NETWORK);
  const Json::Value after = ever::f_ever_info();
  EXPECT_EQ(after["begin"], before["begin"]);
  EXPECT_EQ(after["end"], before["end"]);
}

TEST_F(everest_test, a_machine_without_nozzles_gets_a_clear_failure) {
  const zu_nozzle_list nozzles = zu_nozzles();
  zu_nozzles_set({});
  const Json::Value before = ever::f_ever_info();
  const job_ending ended = run_job([] { ASSERT_TRUE(ever::f_ever_start()); });
  zu_nozzles_set(nozzles);
  EXPECT_EQ(ended.code, BE_GENERIC);
  EXPECT_EQ(ended.info["info"], "There is no nozzle to measure the heights with.");
  EXPECT_EQ(ever::f_ever_info()["begin"], before["begin"]);
}

}  // namespace
