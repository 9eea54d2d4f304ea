// Calibration and automatic positioning on the simulated machine: which sites and cells the
// calibration measures and what it records, and how the centring ends.
#include "base/botex.h"
#include "base/json_utils.h"
#include "base/signals.h"
#include "job_ending.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_manual_tray.h"
#include "motion/zu_head.h"
#include "motion/zu_motion.h"
#include "records/project.h"
#include "run/bnw.h"
#include "run/bnw_cali.h"
#include "sim_machine.h"
#include "sites/zu_device.h"
#include "vision/visiton_t.h"

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace {

// Runs whole calibrations on the simulated machine. boot_tx50a() comes first, because sites() and
// socket() reach into the booted machine; sites() and project() then set up what the run will
// find, calibrate() takes it to its end, and the tests read cali::f_cali_info() and the slots
// afterwards.
class cali_test : public sim_machine_test {
protected:
  void boot_tx50a() {
    boot({"tx50a", "Tray-to-Tray", {}, {}});
    // As the homing leaves it, which takes the simulated card seconds.
    set_machine_safe(true);
    // Binary fractions, so that the steps are whole pulses and the distances exact.
    for (const auto& target : {visiton_socket_cell(), visiton_output_cell()}) target->set_scale(0.125, 0.125);
    // An offset of 0 settles a centring on its first picture, so a test that scripts no offsets of
    // its own leaves the taught positions where they were.
    machine->vision_service().offsets("x=0");
  }

  // Only these sites stay switched on; every site is named by the server with a device and the
  // label "L-<site>" unless given here ("" for none, nullopt for a site left out of the answer).
  void sites(const std::map<std::string, std::optional<std::string>>& labels) {
    // Walks all the sites rather than the map, so that a site the map does not name is switched
    // off instead of keeping its earlier state.
    for (const auto& [name, site] : zu_devices()) {
      const auto label = labels.find(name);
      site->Use(label != labels.end());
      site->Sync_Used();
      // The end test has to come first, since label is dereferenced after it. The continue keeps
      // the ordinary answer below from naming the absent site after all.
      if (label != labels.end() && !label->second) {
        machine->device_server().control("hwinfo?name=" + name + "&absent=1");
        continue;
      }
      // An empty label still goes out with a device, "P-B2" for B2, so such a site fails for its
      // adapter and not for its device.
      const std::string text = label == labels.end() ? "L-" + name : *label->second;
      machine->device_server().control("hwinfo?name=" + name + "&device=P-" + name + "&adapter=" + text);
    }
  }

  // info is pasted in as JSON text and must be a complete value: {"adapter:0": "A12"} becomes the
  // record's "info" object. It must not be null, as it is appended to a std::string; the test
  // without a project calls project_reset() instead.
  static void project(const char* info) {
    project_new(string_to_json(std::string(R"({"name": "p", "qty": 10, "info": )") + info + "}"));
  }

  // ASSERT_TRUE needs a function returning void, which the lambda is; a refused start leaves the
  // lambda only, not the test.
  static job_ending calibrate() {
    return run_job([] { ASSERT_TRUE(cali::f_cali_start()); });
  }

  // Hands out the machine's own cell, so a test that holds it sees the coordinates a calibration
  // teaches.
  static std::shared_ptr<CSlot> socket(const std::string& site, std::size_t index) {
    return zu_devices().at(site)->key_cells().at(index);
  }

  static std::set<std::string> members(const Json::Value& object) {
    const auto names = object.getMemberNames();
    return {names.begin(), names.end()};
  }
};

// The project's "A12" is compared as a prefix: "A12-B" and the equal "A12" match, while the
// shorter "A1" gives no_match. A site left out of the answer gets no entry at all, and an empty
// label is recorded as no_adapter.
TEST_F(cali_test, sites_are_measured_when_their_label_begins_with_the_projects_adapter) {
  boot_tx50a();
  project(R"({"adapter:0": "A12"})");
  sites({{"A1", "A12-B"}, {"A2", "A1"}, {"B1", std::nullopt}, {"B2", ""}, {"C1", "A12"}, {"D1", "A12-C"}});
  // D1 is switched off after sites(), which switches on each site it is given. Its label matches,
  // so no_used shows that the switch decides before the label does.
  zu_devices().at("D1")->Use(false);
  zu_devices().at("D1")->Sync_Used();
  const auto first = socket("A1", 0);
  first->set_org(100, 120, 3.5);
  // 16 pixels at a scale of 0.125 are a distance of 2, and the expected delta is -1: a step
  // corrects half the distance, against the sign of the offset. The second picture shows 0 and
  // settles, which teaches x = 99; z stays at 3.5.
  machine->vision_service().offsets("scenario=socket_cell&x=16,0");

  // The result is the process's and never cleared: what a run must leave alone is compared with
  // what stood before it.
  const Json::Value before = cali::f_cali_info();
  const job_ending ended = calibrate();
  EXPECT_FALSE(ended.code);
  const Json::Value info = cali::f_cali_info();
  EXPECT_EQ(info["A1"][first->GetSlotName()], string_to_json(R"({"orig_ord": "100.000 120.000 3.500",
      "new_ord": "99.000 120.000 3.500", "delta": "-1.000 0.000 0.000"})"));
  // One member for each key cell also means that no site-level "error" stands beside the slots.
  EXPECT_EQ(members(info["A1"]).size(), zu_devices().at("A1")->key_cells().size());
  EXPECT_EQ(info["A2"], string_to_json(R"({"error": "no_match"})"));
  EXPECT_EQ(info["B1"], before["B1"]);
  EXPECT_EQ(info["B2"], string_to_json(R"({"error": "no_adapter"})"));
  EXPECT_TRUE(info["C1"][socket("C1", 0)->GetSlotName()].isMember("delta"));
  EXPECT_EQ(info["D1"], string_to_json(R"({"error": "no_used"})"));
  EXPECT_EQ(first->x, 99.0);
  EXPECT_EQ(first->z, 3.5);
  EXPECT_EQ(info["error"], before["error"]);
  EXPECT_TRUE(info["begin"].isInt64() && info["end"].isInt64());
  // A short run may begin and end on the same stamp, so equal values have to pass.
  EXPECT_GE(info["end"].asInt64(), info["begin"].asInt64());
}

TEST_F(cali_test, without_an_adapter_every_labelled_site_is_measured) {
  boot_tx50a();
  // The cast gives both elements the type const char*; a bare nullptr would leave the list without
  // a common type.
  for (const char* info : {"{}", static_cast<const char*>(nullptr)}) {
    if (info) project(info);
    else project_reset();
    sites({{"A1", "X-1"}, {"A2", "Y-2"}});
    // Comes after sites(), which has just given A2 a device. The label "Y-2" stays, so the missing
    // device alone explains the error.
    machine->device_server().control("hwinfo?name=A2&device=");
    EXPECT_FALSE(calibrate().code);
    const Json::Value result = cali::f_cali_info();
    EXPECT_TRUE(result["A1"][socket("A1", 0)->GetSlotName()].isMember("delta")) << (info ? info : "no project");
    EXPECT_EQ(result["A2"], string_to_json(R"({"error": "no_device"})"));
  }
  // One line for two runs: a project that merely has no adapter does not log it.
  EXPECT_EQ(machine->log_count("cali: no current project, so every adapter label matches."), 1u);
}

TEST_F(cali_test, only_the_three_corners_of_the_tray_are_retaught) {
  boot_tx50a();
  // An empty map switches all the device sites off and leaves the tray to be measured.
  sites({});
  EXPECT_FALSE(calibrate().code);
  std::set<std::string> corners;
  for (const auto& cell : zu_tray()->key_cells()) corners.insert(cell->GetSlotName());
  // Checked before the comparison, because cells sharing a name would collapse in the set and hide
  // a missing corner.
  EXPECT_EQ(corners.size(), 3u);
  EXPECT_EQ(members(cali::f_cali_info()["Tray"]), corners);
}

TEST_F(cali_test, an_answer_that_is_no_object_leaves_the_sites_and_measures_the_inputs) {
  boot_tx50a();
  project(R"({"adapter:0": "L"})");
  sites({{"A1", "L-A1"}});
  // The array replaces an answer in which "L-A1" would have matched the project's "L", so only its
  // shape can keep A1 from being measured.
  machine->device_server().control("answer?to=hwinfo&body=[1,2]");
  const Json::Value before = cali::f_cali_info();
  EXPECT_FALSE(calibrate().code);
  const Json::Value info = cali::f_cali_info();
  EXPECT_EQ(info["A1"], before["A1"]);
  EXPECT_TRUE(info.isMember("Tray"));
  EXPECT_EQ(info["error"], before["error"]);
  EXPECT_GE(machine->log_count("wtf, this is an error;"), 1u);
}

TEST_F(cali_test, a_failed_hardware_request_ends_the_run_before_any_slot) {
  boot_tx50a();
  sites({{"A1", "L-A1"}});
  machine->device_server().control("answer?to=hwinfo&status=500");
  // Before the first run the result is null; the run makes it an object.
  Json::Value before = cali::f_cali_info();
  if (before.isNull()) before = Json::Value(Json::objectValue);
  const job_ending ended = calibrate();
  EXPECT_EQ(ended.code, BE_NETWORK);
  EXPECT_TRUE(ended.info.isMember("peer"));
  Json::Value after = cali::f_cali_info();
  EXPECT_TRUE(after["begin"].isInt64() && after["end"].isInt64());
  // Each run writes the stamps anew, so they are taken out before the rest is compared. The loop
  // goes through pointers so that the removal reaches both values and not copies of them.
  for (Json::Value* result : {&before, &after})
    for (const char* stamp : {"begin", "end"}) result->removeMember(stamp);
  EXPECT_EQ(after, before);
}

TEST_F(cali_test, a_pause_ends_the_run_at_the_next_slot_and_a_drain_does_not) {
  boot_tx50a();
  sites({{"A1", "L-A1"}});
  const auto first = socket("A1", 0);
  first->set_org(40, 60, 0);
  // The drain goes first. It runs to the end and re-teaches the slot with offset 0, so the slot
  // still lies at 40, 60 when the pause is tried.
  for (const auto word : {bnw::BNW_STOP, bnw::BNW_PAUSE}) {
    // The word is set from the start signal, once the run has been accepted. The scoped connection
    // ends with each pass, so the second run hears only its own word.
    const boost::signals2::scoped_connection asked = cali::sig_cali_start.connect([word] { bnw::bnw_semaphore = word; });
    const Json::Value before = cali::f_cali_info();
    const job_ending ended = calibrate();
    const Json::Value info = cali::f_cali_info();
    if (word == bnw::BNW_STOP) {
      EXPECT_FALSE(ended.code);
      EXPECT_EQ(info["error"], before["error"]);
      EXPECT_TRUE(info["Tray"].isObject());
      continue;
    }
    EXPECT_EQ(ended.code, BE_NONERROR);
    EXPECT_EQ(ended.info["info"], "User requested a stop");
    // The slot at which the run stopped is recorded as well, with no_pass, although the user's
    // request and not a picture ended it.
    EXPECT_EQ(info["A1"][first->GetSlotName()], string_to_json(R"({"error": "no_pass"})"));
    EXPECT_EQ(info["error"], 0);
    EXPECT_NE(info["error_message"].asString().find("User requested a stop"), std::string::npos);
    // The head stands on the first slot: the move there was made, and the pause took effect before
    // the slot was re-taught.
    const zu_point_t head = zu_head_point();
    EXPECT_EQ(std::make_pair(head.x, head.y), std::make_pair(40.0, 60.0));
  }
}

TEST_F(cali_test, switched_off_slots_and_sites_are_recorded_and_not_visited) {
  boot_tx50a();
  sites({{"A1", "L-A1"}});
  const auto off = socket("A1", 1);
  // Coordinates of its own make a visit to this slot recognisable among the recorded stops.
  off->set_org(300, 330, 0);
  off->Use(false);
  off->Sync_Used();
  // The handler may be called from the run's thread, so both sides lock. The mutex and the list
  // are declared before the connection, which is therefore cut before they are destroyed.
  std::mutex mutex;
  std::vector<std::pair<double, double>> stops;
  const boost::signals2::scoped_connection moves = sig_head_y.connect([&](double) {
    const zu_point_t at = zu_head_point();
    const std::lock_guard lock(mutex);
    stops.emplace_back(at.x, at.y);
  });
  EXPECT_FALSE(calibrate().code);
  const Json::Value info = cali::f_cali_info();
  EXPECT_EQ(info["A1"][off->GetSlotName()], string_to_json(R"({"error": "no_used"})"));
  EXPECT_EQ(info["B1"], string_to_json(R"({"error": "no_used"})"));
  const std::lock_guard lock(mutex);
  // Without a recorded stop, the count of 0 below would prove nothing.
  EXPECT_FALSE(stops.empty());
  EXPECT_EQ(std::count(stops.begin(), stops.end(), std::make_pair(300.0, 330.0)), 0);
}

TEST_F(cali_test, a_later_successful_run_keeps_the_error_of_an_earlier_one) {
  boot_tx50a();
  sites({{"A1", "L-A1"}});
  machine->vision_service().script_result(false, 0, 0, 0, 0);
  EXPECT_EQ(calibrate().code, BE_GENERIC);
  const Json::Value failed = cali::f_cali_info();
  EXPECT_EQ(failed["error"], 1);
  EXPECT_EQ(failed["A1"][socket("A1", 0)->GetSlotName()], string_to_json(R"({"error": "no_pass"})"));

  EXPECT_FALSE(calibrate().code);
  const Json::Value later = cali::f_cali_info();
  // "error" therefore does not tell whether the latest run failed; the slots' own entries do, and
  // A1's first slot goes from no_pass to a delta.
  EXPECT_EQ(later["error"], failed["error"]);
  EXPECT_EQ(later["error_message"], failed["error_message"]);
  EXPECT_TRUE(later["A1"][socket("A1", 0)->GetSlotName()].isMember("delta"));
}

TEST_F(cali_test, a_busy_machine_refuses_both_starters) {
  boot_tx50a();
  std::promise<void> release;
  // A shared_future can be copied along with the lambda that captures it, which a plain future
  // cannot.
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(bnw::bnw_start_with_word(bnw::BNW_STOP, [released] { released.wait(); }, "holder"));
  const zu_point_t before = zu_head_point();
  EXPECT_FALSE(cali::f_cali_start());
  cali::f_fancy_auto_pos_start({socket("A1", 0)}, CZuVision::socket_cell);
  // A refused starter must leave the word of the running job alone.
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_STOP);
  // The holder's function cannot return before the promise is fulfilled, so this precedes
  // bnw_release().
  release.set_value();
  bnw::bnw_release();
  const zu_point_t after = zu_head_point();
  EXPECT_EQ(std::make_pair(after.x, after.y), std::make_pair(before.x, before.y));
  EXPECT_EQ(machine->log_count("fancy_auto_pos: the machine is busy; the head does not move."), 1u);
}

// ---- the centring, on one slot of the automatic positioning -------------------------------------------

TEST_F(cali_test, the_centring_settles_within_two_pixels_or_ends_with_its_reason) {
  boot_tx50a();
  struct row {
    const char* offsets;  // the query of the vision service's offsets; empty: one failed picture
    std::size_t pictures;
    const char* failure;  // nullptr: the slot is re-taught
  };
  // Two pixels are the limit on each axis by itself: 1.9 on both settles at once, though their
  // diagonal is about 2.7, while 2.0 on one axis needs another picture. At 0.125 a pixel, 8 then
  // 16 is 1 then 2, a doubling that is accepted; 17 gives 2.125 and ends the run. A steady 16 is
  // stopped by the total shift after five pictures, and a steady 2 only after twenty.
  const row rows[] = {
      {"x=1.9&y=1.9", 1, nullptr},
      {"x=1.9,0&y=2.0,0", 2, nullptr},
      {"x=8,16,0", 3, nullptr},
      {"x=8,17", 2, "Failed to converge: 1 -> 2.125;"},
      {"x=16", 5, "Calc() failed, shifted over 5.0 mm."},
      {"x=2", 20, "Failed to converge: 0.25 -> 0.25;"},
      {"", 1, "Calc() failed"},
  };
  const auto slot = socket("A1", 0);
  for (const row& r : rows) {
    // An earlier row may have re-taught the slot, so each one starts from 200 again.
    slot->set_org(200, 200, 0);
    if (*r.offsets) machine->vision_service().offsets(std::string("scenario=socket_cell&") + r.offsets);
    else machine->vision_service().script_result(false, 0, 0, 0, 0);
    // The service's list of jobs grows over the whole test, so a row counts only what it adds.
    const Json::ArrayIndex before = machine->vision_service().jobs().size();
    const job_ending ended = run_job([&] { cali::f_fancy_auto_pos_start({slot}, CZuVision::socket_cell); });
    EXPECT_EQ(machine->vision_service().jobs().size() - before, r.pictures) << r.offsets;
    if (r.failure) {
      EXPECT_EQ(ended.code, BE_GENERIC) << r.offsets;
      EXPECT_EQ(ended.info["info"], r.failure) << r.offsets;
      EXPECT_EQ(slot->x, 200.0) << r.offsets;
    } else {
      EXPECT_FALSE(ended.code) << r.offsets;
      // On success the slot takes the position at which the head came to rest, while a failure
      // leaves the taught 200.
      EXPECT_EQ(slot->x, zu_head_point().x) << r.offsets;
    }
  }
}

}  // namespace
