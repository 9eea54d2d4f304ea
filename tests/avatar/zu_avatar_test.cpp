/*
 * Boots a simulated machine from a model, a flow and settings, and checks what the avatar builds
 * and how it goes up and down. The build table compares the inventory of each row's machine with
 * an expected list. The lifecycle tests walk Uninitialize, Destroy, Create, Conf_Load and Open in
 * that order, each returning 0 on success, and then read the registry, the machine log, the card's
 * outputs and the session database. Since boot leaves an opened machine, a test that wants a fresh
 * build takes the first one down before it creates another. The last tests cover the body check,
 * with its action guard, and the page handed to set_active.
 */
#include "avatar/zu_avatar.h"

#include "base/json_utils.h"
#include "base/paths.h"
#include "machine/Parcel.h"
#include "machine/zu_active.h"
#include "machine/zu_fixtures.h"
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "log_capture.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_trash_tray.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "motion/api_comizoa.h"
#include "motion/zu_alarm.h"
#include "motion/zu_head_tx20.h"
#include "motion/zu_nozzle.h"
#include "registry_inventory.h"
#include "sim_machine.h"
#include "sites/zu_clamp_30.h"
#include "sites/zu_clamp_50.h"
#include "sites/zu_clamp_50e.h"
#include "sites/zu_device.h"
#include "sqlite_file.h"
#include "store/config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

// Keeps the order of the parts, which matters because the inventory is compared as a whole vector.
// An empty part adds nothing.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// These shared pieces must stay above build_cases: variables of one file are initialised from top
// to bottom, and the table copies them while it is being initialised itself.
const std::vector<std::string> light_and_head = {"tower light", "head"};
const std::vector<std::string> four_nozzles = {"Nozzle1 axis 4", "Nozzle2 axis 5", "Nozzle3 axis 6", "Nozzle4 axis 7"};
// Both nozzles name axis 3 and the second is marked as shared; the tx50e and tx50ex rows expect
// this pair in place of four nozzles with an axis each.
const std::vector<std::string> two_nozzles_on_3 = {"Nozzle1 axis 3", "Nozzle2 axis 3 shared"};
const std::vector<std::string> reject = {"reject NG1 (NG1)"};
const std::vector<std::string> cameras_vision_mark = {"fixed camera", "carried camera", "vision", "capability mark"};
const std::vector<std::string> vardex_head = {"tower light", "head vardex", "Nozzle1 vardex axis 3"};
// Same as cameras_vision_mark but without the capability mark, which the tx20 and tx20m rows do
// not expect.
const std::vector<std::string> vardex_cameras = {"fixed camera", "carried camera", "vision"};

// Gives two inventory entries, not eight: for "CZuClamp_30" they are "clamps CZuClamp_30: A1 A2 B1
// B2 C1 C2 D1 D2" and the line of the sites.
std::vector<std::string> eight_sites(const char* clamp_kind) {
  return {std::string("clamps ") + clamp_kind + ": A1 A2 B1 B2 C1 C2 D1 D2", "sites A1 A2 B1 B2 C1 C2 D1 D2"};
}
const std::vector<std::string> four_50e_sites = {"clamps CZuClamp_50e: A1 A2 B1 B2", "sites A1 A2 B1 B2"};

// ---- the builds of the models and flows --------------------------------------------------------

struct build_case {
  // Becomes the last part of the test's name, so it has to be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* label;
  // Model, flow, then two lists of key and value. The two are not interchangeable in the rows: the
  // reel links stand in the first, the tray switches in the second.
  sim_machine_setup setup;
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// build_case. Without it a failing row would be printed as raw bytes.
void PrintTo(const build_case& c, std::ostream* out) { *out << c.label; }

// Several rows differ in one setting to pin down a rule. With use_ancillary_tray at 1, the
// ancillary tray appears for tx50a in Tray-to-Tray, but not for tx50a fed from tubes, nor for tx50
// or tx20m. The reel link is matched by exact case: "electricity" and "ele" give /ele, while "Ele"
// ends up as /air. "remote" gives a single rs232 reel where "electricity" gives two on the same
// model, and tx20 has only one reel even with "ele".
const build_case build_cases[] = {
    {"tx30_tray_stacker", {"tx30", "Tray-to-Tray", {}, {}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_30"), reject, {"tray AT (Tray)"}, cameras_vision_mark})},
    {"tx30_manual_tray", {"tx30", "Tray-to-Tray", {}, {{"tray_inf_io", "0"}}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_30"), reject, {"tray MT (Tray)"}, cameras_vision_mark})},
    {"tx50a_ancillary_tray", {"tx50a", "Tray-to-Tray", {}, {{"use_ancillary_tray", "1"}}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_50"), reject,
             {"tray AT (Tray)", "ancillary AncTray (AncTray)"}, cameras_vision_mark})},
    {"tx50a_ancillary_tray_off", {"tx50a", "Tray-to-Tray", {}, {{"use_ancillary_tray", "0"}}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_50"), reject, {"tray AT (Tray)"}, cameras_vision_mark})},
    {"tx50a_tube_in_no_ancillary_tray", {"tx50a", "TubeIn-to-Tray", {}, {{"use_ancillary_tray", "1"}}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_50"), reject,
             {"tray AT (Tray)", "tubein TubeIn1 (TubeIn1)"}, cameras_vision_mark})},
    {"tx50_no_ancillary_tray", {"tx50", "Tray-to-Tray", {}, {{"use_ancillary_tray", "1"}}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_50"), reject, {"tray AT (Tray)"}, cameras_vision_mark})},
    {"tx50x_six_sites", {"tx50x", "Tray-to-Tray", {}, {}},
     joined({light_and_head, four_nozzles, {"clamps CZuClamp_50: A1 A2 B1 B2 C1 C2", "sites A1 A2 B1 B2 C1 C2"}, reject,
             {"tray AT (Tray)"}, cameras_vision_mark})},
    {"tx50e_shared_axis", {"tx50e", "Tray-to-Tray", {}, {}},
     joined({light_and_head, two_nozzles_on_3, four_50e_sites, reject, {"tray AT (Tray)"}, cameras_vision_mark})},
    {"tx50ex_shared_axis", {"tx50ex", "Tray-to-Tray", {}, {}},
     joined({light_and_head, two_nozzles_on_3, four_50e_sites, reject, {"tray AT (Tray)"}, cameras_vision_mark})},
    {"tape_in_electricity", {"tx50a", "TapeIn-to-Tray", {{"reelin_if", "electricity"}}, {}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_50"), reject,
             {"tray AT (Tray)", "reelin1 TapeIn1/ele (TapeIn1)", "reelin2 TapeIn2/ele (TapeIn2)"}, cameras_vision_mark})},
    {"tape_in_remote", {"tx50a", "TapeIn-to-Tray", {{"reelin_if", "remote"}}, {}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_50"), reject,
             {"tray AT (Tray)", "reelin1 TapeIn1/rs232 (TapeIn1)"}, cameras_vision_mark})},
    {"tape_in_capital_ele", {"tx50a", "TapeIn-to-TapeOut", {{"reelin_if", "Ele"}, {"reelout_if", "rs232"}}, {}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_50"), reject,
             {"reelin1 TapeIn1/air (TapeIn1)", "reelin2 TapeIn2/air (TapeIn2)", "reelout TapeOut1/rs232 (TapeOut1)"},
             cameras_vision_mark})},
    {"tape_in_empty_link", {"tx50a", "TapeIn-to-TubeOut", {{"reelin_if", ""}}, {}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_50"), reject,
             {"reelin1 TapeIn1/air (TapeIn1)", "reelin2 TapeIn2/air (TapeIn2)", "tubeout TubeOut1 (TubeOut1)"},
             cameras_vision_mark})},
    {"tubes_with_tray_as_trash", {"tx50a", "TubeIn-to-TubeOut", {}, {{"tray_as_trash", "1"}}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_50"), reject,
             {"tray NG (Tray)", "tubein TubeIn1 (TubeIn1)", "tubeout TubeOut1 (TubeOut1)"}, cameras_vision_mark})},
    {"tubes_without_tray", {"tx50a", "TubeIn-to-TubeOut", {}, {}},
     joined({light_and_head, four_nozzles, eight_sites("CZuClamp_50"), reject,
             {"tubein TubeIn1 (TubeIn1)", "tubeout TubeOut1 (TubeOut1)"}, cameras_vision_mark})},
    {"tx20_one_electric_tape_in", {"tx20", "TapeIn-to-Tray", {{"reelin_if", "ele"}}, {}},
     joined({vardex_head, {"sites A1 A2 B1 B2"}, reject, {"tray AT (Tray)", "reelin1 TapeIn1/ele (TapeIn1)"},
             vardex_cameras})},
    {"tx20m_no_ancillary_tray", {"tx20m", "Tray-to-Tray", {}, {{"use_ancillary_tray", "1"}}},
     joined({vardex_head, {"sites A1 A2 B1 B2"}, reject, {"tray AT (Tray)"}, vardex_cameras})},
};

class avatar_build_test : public sim_machine_test, public ::testing::WithParamInterface<build_case> {};

TEST_P(avatar_build_test, the_model_and_flow_give_their_machine_objects) {
  boot(GetParam().setup);
  // Compares the whole list, so an object too many or in another place fails just as a missing one
  // does.
  EXPECT_EQ(inventory(), GetParam().expected);
}

// The lambda names each run after its row, so one build can be picked with a test filter, for
// example by tx50e_shared_axis.
INSTANTIATE_TEST_SUITE_P(models, avatar_build_test, ::testing::ValuesIn(build_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- the way up and down ---------------------------------------------------------------------------

class avatar_test : public sim_machine_test {
protected:
  // Asks for the current avatar on each call instead of keeping one, because zu_avatar_set can
  // replace it in the middle of a test.
  static std::shared_ptr<CZuAvatar> avatar() { return zu_avatar(); }

  // The texts stand in the log as whole messages, in this order.
  static void expect_in_order(const std::string& log, const std::vector<std::string>& messages) {
    std::size_t at = 0;
    for (const auto& message : messages) {
      // The separator in front and the line break behind force a match on the full message:
      // "d(zu_devices())" does not match the line "d(zu_devices()): - A1".
      const std::size_t found = log.find(" - " + message + "\n", at);
      // ASSERT leaves only this helper, so the calling test goes on after a failure here.
      ASSERT_NE(found, std::string::npos) << "not in order: " << message;
      // Moves past the start of the match, so a message listed twice needs two lines in the log.
      at = found + 1;
    }
  }

  static cmm_long output(long channel) {
    // Starts at -1 so that a read which writes nothing cannot pass for an output that is off.
    cmm_long state = -1;
    api_comizoa._cmmDoGetOne(channel, &state);
    return state;
  }
};

TEST_F(avatar_test, open_on_tx30_initialises_the_plc_and_brings_lamps_and_nozzles_to_rest) {
  auto& sim = boot({"tx30", "Tray-to-Tray", {}, {}});
  // One line so far, from the open that boot has done; the explicit Open below brings it to two.
  EXPECT_EQ(sim.log_count("Initializing FP0R"), 1u);
  // The frames have to be awaited before they are read, or the search below could run on an empty
  // list.
  ASSERT_TRUE(sim.plc()->wait_for_frames(1));
  const auto frames = sim.plc()->frame_texts();
  // Looks for a frame that consists of one line feed and nothing else.
  EXPECT_NE(std::find(frames.begin(), frames.end(), std::string(1, '\x0a')), frames.end());

  zu_alarm()->Set(true, true, true, true);
  const zu_nozzle_list nozzles = zu_nozzles();
  for (const auto& nozzle : nozzles) {
    nozzle->Down(true, false);
    nozzle->Suck();
  }
  // Unloading needs the same holder keys as the next build's nozzles: a part held when it stops.
  nozzles[1]->Load(41);
  // Takes the first build down completely before the second is created.
  ASSERT_EQ(avatar()->Uninitialize(), 0);
  ASSERT_EQ(avatar()->Destroy(), 0);
  ASSERT_EQ(avatar()->Create(), 0);
  ASSERT_EQ(avatar()->Conf_Load(), 0);
  // Puts the new nozzles down and sucking, and below switches the lamps on, right before Open. The
  // rest state found afterwards is then the work of Open and not of the shutdown before it.
  for (const auto& nozzle : zu_nozzles()) {
    nozzle->Down(true, false);
    nozzle->Suck();
  }
  zu_alarm()->Set(true, true, true, true);
  ASSERT_EQ(avatar()->Open(), 0);

  for (const long channel : {conf_alarm_red_o(), conf_alarm_yellow_o(), conf_alarm_green_o(), conf_alarm_buzz_o()})
    EXPECT_EQ(output(channel), 0) << channel;
  // Nozzle2 was loaded with 41 before the shutdown, so the empty payload checked below also shows
  // that Open drops a part held over from the previous build.
  const zu_nozzle_list opened = zu_nozzles();
  ASSERT_EQ(opened.size(), 4u);
  for (const auto& nozzle : opened) {
    EXPECT_FALSE(nozzle->IsDown()) << nozzle->GetNozzleName();
    EXPECT_FALSE(nozzle->IsSucking()) << nozzle->GetNozzleName();
    EXPECT_FALSE(nozzle->IsPuffing()) << nozzle->GetNozzleName();
    EXPECT_EQ(nozzle->GetPayloadId(), k_no_parcel) << nozzle->GetNozzleName();
  }
  EXPECT_EQ(sim.log_count("Initializing FP0R"), 2u);
}

// The parts the open lets go of are accounted for: one warning and one journal row each, with the
// nozzle, the site and socket and the result; the rows of the parts keep their trail.
TEST_F(avatar_test, open_accounts_for_each_part_it_forgets_on_the_nozzles) {
  auto& sim = boot({"tx50a", "Tray-to-Tray", {}, {}});
  const std::shared_ptr<CZuDevice> site = zu_devices().at("B1");
  // The first socket of the site stands in for the place both parts belong to.
  const std::string socket = site->GetSlotMap().begin()->second->node_name();
  // This part has a destination but neither a device socket nor a status, and is reported with
  // code -1. The other one also has its device socket and status 0, and is reported with code 0.
  CParcel going_in;
  going_in.set_dest_socket(socket);
  CParcel coming_out;
  coming_out.set_dest_socket(socket);
  coming_out.set_device_socket(socket);
  coming_out.set_status_code(0);
  const zu_nozzle_list nozzles = zu_nozzles();
  // Indexes count from 0 and names from 1: index 0 is Nozzle1 and index 2 is Nozzle3.
  nozzles[0]->Load(going_in.id());
  nozzles[2]->Load(coming_out.id());
  // The parts stay loaded through the shutdown, so the next Open finds them on the nozzles of a
  // new build.
  ASSERT_EQ(avatar()->Uninitialize(), 0);
  ASSERT_EQ(avatar()->Destroy(), 0);
  ASSERT_EQ(avatar()->Create(), 0);
  ASSERT_EQ(avatar()->Conf_Load(), 0);
  ASSERT_EQ(avatar()->Open(), 0);

  // The order is part of the check: the part on Nozzle3 comes before the one on Nozzle1, although
  // its nozzle has the higher index.
  const std::vector<forgotten_part>& forgotten = avatar()->forgotten_at_open();
  ASSERT_EQ(forgotten.size(), 2u);
  EXPECT_EQ(forgotten[0].id, coming_out.id());
  EXPECT_EQ(forgotten[0].nozzle_name, "Nozzle3");
  EXPECT_EQ(forgotten[1].id, going_in.id());
  EXPECT_EQ(forgotten[1].nozzle_name, "Nozzle1");
  for (const auto& nozzle : zu_nozzles()) EXPECT_EQ(nozzle->GetPayloadId(), k_no_parcel) << nozzle->GetNozzleName();
  // A start after a crash right now must not forget them again.
  EXPECT_EQ(sqlite_scalar(path_work() / "sessions8.db",
                          "SELECT group_concat(value) FROM running WHERE name IN ('Nozzle1.payload', 'Nozzle3.payload');"),
            "-1,-1");
  const std::string log = machine_log();
  // The log gives the nozzle by its index, so the part on Nozzle3 reads "from 2" and the one on
  // Nozzle1 "from 0".
  for (const auto& [part, nozzle, code] : {std::tuple{&coming_out, 2, 0}, std::tuple{&going_in, 0, -1}}) {
    EXPECT_EQ(sim.log_count(fmt::format("forgetting: {} from {} (site {}, socket {}, code {})", part->id(), nozzle,
                                        site->ZioName(), socket, code)),
              1u)
        << log;
  }
  // Sorting by rowid returns the rows as they were inserted, which lets row i be paired with
  // forgotten[i] below. The column "from" is quoted because it is an SQL keyword.
  const sqlite_rows journal = sqlite_query(path_work() / "sessions8.db",
                                           "SELECT event, type, \"from\", info FROM event ORDER BY rowid;");
  ASSERT_EQ(journal.size(), 2u);
  for (std::size_t i = 0; i < journal.size(); ++i) {
    EXPECT_EQ(journal[i][0], "forgetting");
    EXPECT_EQ(journal[i][1], "parcel");
    EXPECT_EQ(journal[i][2], forgotten[i].nozzle_name);
    const Json::Value info = string_to_json(journal[i][3]);
    EXPECT_EQ(info["id"].asInt64(), forgotten[i].id);
    EXPECT_EQ(info["nozzle"].asInt(), forgotten[i].nozzle);
    EXPECT_EQ(info["site"].asString(), site->ZioName());
    EXPECT_EQ(info["socket"].asString(), socket);
    EXPECT_EQ(info["code"].asInt(), forgotten[i].code);
  }
  // Forgetting empties the nozzle but leaves the part's own record as it was.
  EXPECT_EQ(coming_out.get_device_socket(), socket);
  EXPECT_EQ(coming_out.status_code(), 0);
}

TEST_F(avatar_test, uninitialize_and_destroy_go_in_their_order_and_release_a_held_tray_all_the_same) {
  boot({"tx30", "Tray-to-Tray", {}, {}});
  // A second owner of the tray, kept on purpose across Destroy to provoke the report of a resource
  // that is still in use.
  const std::shared_ptr<CManualTray> held = zu_tray();
  ASSERT_TRUE(held);
  ASSERT_EQ(avatar()->Uninitialize(), 0);
  ASSERT_EQ(avatar()->Destroy(), 0);
  // The registry lets go of the tray even though the test still holds it, and the object lives on
  // through that reference, so its name can still be read.
  EXPECT_FALSE(zu_tray());
  EXPECT_EQ(held->ZioName(), "AT");
  const std::string log = machine_log();
  // The held tray is reported once, in its own wording; the use_count checks of the other entries
  // must all have passed.
  EXPECT_EQ(occurrences(log, "un-released resource found."), 1u);
  EXPECT_EQ(occurrences(log, "use_count() == 1 failed."), 0u);
  // "d(pTapeIn)" stands twice because two lines are expected, one after the other.
  std::vector<std::string> order = {"Uninitializing trash tray", "Uninitializing Clamp", "Shutdown Nozzle",
                                    "d(zu_tray())", "d(zu_ancillary_tray())", "d(pTapeIn)", "d(pTapeIn)",
                                    "d(pTubeIn)", "d(pTubeOut)", "d(pTapeOut)", "d(zu_trashtrays())",
                                    "d(zu_clamps())", "d(zu_devices())"};
  // Adds three lines for each of the eight sites, 24 in all, site by site: "- A1", "+ A1", "->
  // A1", then the same for A2.
  for (const char* key : {"A1", "A2", "B1", "B2", "C1", "C2", "D1", "D2"})
    for (const char* mark : {"- ", "+ ", "-> "}) order.push_back(std::string("d(zu_devices()): ") + mark + key);
  for (const char* line : {"* d(zu_devices()) *", "d(zu_nozzles())", "d(m_pHead)", "d(zu_alarm())", "d(zu_vision())",
                           "d(zu_fixed_camera())", "d(zu_carried_camera())"})
    order.push_back(line);
  expect_in_order(log, order);
  // Taken after Destroy, so every entry tested here must be empty, the capability mark included.
  const std::shared_ptr<const zu_registry_t> r = zu_registry_snapshot();
  EXPECT_TRUE(!r->zu_head && !r->zu_alarm && r->zu_nozzles.empty() && r->zu_clamps.empty() && r->zu_devices.empty() &&
              r->zu_trashtrays.empty() && !r->zu_vision && !r->zu_fixed_camera && !r->zu_carried_camera && !r->cpk_mark);
}

TEST_F(avatar_test, tx10_builds_one_site_without_clamps_or_fixed_camera_and_says_so_at_destroy) {
  boot({"tx20", "Tray-to-Tray", {}, {}});
  // The tx20 build has to be gone before the other avatar creates its own objects, since both fill
  // the same registry.
  ASSERT_EQ(avatar()->Uninitialize(), 0);
  ASSERT_EQ(avatar()->Destroy(), 0);
  // This avatar gets its model number from a callable, so the test can build a tx10 without
  // booting one.
  const auto tx10 = std::make_shared<CZuAvatar_vardex>([] { return 110; });
  zu_avatar_set(tx10);
  ASSERT_EQ(tx10->Create(), 0);
  EXPECT_EQ(inventory(), (std::vector<std::string>{"tower light", "head vardex", "Nozzle1 vardex no axis", "sites A1",
                                                   "reject NG1 (NG1)", "tray AT (Tray)", "carried camera", "vision"}));
  ASSERT_EQ(tx10->Conf_Load(), 0);
  ASSERT_EQ(tx10->Open(), 0);
  ASSERT_EQ(tx10->Uninitialize(), 0);
  // Counted before and after, so that lines from the earlier tx20 teardown cannot distort the
  // result. An empty shared_ptr has a use_count of 0, so the check for exactly one owner fails for
  // the camera this model lacks.
  const std::size_t before = occurrences(machine_log(), "check zu_fixed_camera().use_count() == 1 failed. ");
  ASSERT_EQ(tx10->Destroy(), 0);
  EXPECT_EQ(occurrences(machine_log(), "check zu_fixed_camera().use_count() == 1 failed. "), before + 1);
  // Covers the whole log, hence both teardowns: each had a head, and nothing else held it.
  EXPECT_EQ(occurrences(machine_log(), "check zu_head().use_count() == 1 failed. "), 0u);
}

TEST_F(avatar_test, uninitialize_and_destroy_of_nothing_skip_the_empty_entries_and_report_the_checked_ones) {
  boot({"tx50a", "Tray-to-Tray", {}, {}});
  ASSERT_EQ(avatar()->Uninitialize(), 0);
  ASSERT_EQ(avatar()->Destroy(), 0);
  // The first Destroy has logged this line already, so only the increase tells what the second one
  // does. It logs the line once more although no tray is left.
  const std::size_t trays_before = occurrences(machine_log(), " - d(zu_tray())\n");
  EXPECT_EQ(avatar()->Uninitialize(), 0);
  EXPECT_EQ(avatar()->Destroy(), 0);
  const std::string log = machine_log();
  EXPECT_EQ(occurrences(log, " - d(zu_tray())\n"), trays_before + 1);
  EXPECT_EQ(occurrences(log, "un-released resource found."), 0u);
  // Exactly one over the whole log means that the first Destroy passed these checks and the
  // second, finding the entries empty, failed each of them once.
  for (const char* entry : {"zu_head", "zu_alarm", "zu_vision", "zu_fixed_camera", "zu_carried_camera"})
    EXPECT_EQ(occurrences(log, std::string("check ") + entry + "().use_count() == 1 failed. "), 1u) << entry;
  EXPECT_EQ(inventory(), std::vector<std::string>{});
}

// ---- the body check and the teaching object ------------------------------------------------------

struct bodycheck_case {
  const char* label;
  cmm_long air;
  cmm_long door;
  // Status word given to axis 2. The value 2 sets bit 1, which the log shows as "0b10".
  cmm_long axis2_status;
  // Axes count from 0, so axis 2 is looked at only when this is above 2. With 2 available axes the
  // alarm goes unreported and the check answers "all good.".
  cmm_long available_axes;
  bool axis_count_fails;
  int code;
  // Null where the wording is not fixed; the text then only has to differ from "all good.".
  const char* text;
};

TEST_F(avatar_test, the_body_check_reports_air_door_servo_alarm_and_a_silent_card) {
  // Switches on both the air and the door check, which the rows below rely on.
  auto& sim = boot({"tx50a", "Tray-to-Tray", {{"machine_air_ensure", "true"}, {"machine_door_ensure", "true"}}, {}});
  // The second row has bad air and an open door at once and expects the air text, which fixes the
  // order: air is judged before the door.
  const bodycheck_case cases[] = {
      {"fit", 1, 1, 0, 8, false, 0, "all good."},
      {"bad air, door open", 0, 0, 0, 8, false, -1, "Air pressure is not good."},
      {"door open", 1, 0, 0, 8, false, -1, "Do keep door closed, while machine is powered on."},
      {"servo alarm", 1, 1, 2, 8, false, -1, "Servo 2 alarm on!"},
      {"alarm on an axis the card does not have", 1, 1, 2, 2, false, 0, "all good."},
      {"no axes", 1, 1, 2, 0, false, 0, "all good."},
      {"axis count fails", 1, 1, 0, 8, true, -1, nullptr},
  };
  // Each row sets every input anew, so nothing carries over from the row before.
  for (const auto& c : cases) {
    sim.card().set_input(conf_air_sensor_i(), c.air);
    sim.card().set_input(conf_door_sensor_i(), c.door);
    sim.card().set_mio_status(2, c.axis2_status);
    sim.card().set_axis_counts(c.available_axes, 8);
    // Zero lifts the failure again, so the entry fails only in the row that asks for it.
    sim.card().fail_entry(comizoa_entry::cmmAdvGetNumAvailAxes, c.axis_count_fails ? -5 : 0);
    // The log grows from row to row, so only the lines added by this row are counted.
    const std::size_t alarms_before = sim.log_count("Servo 2: 0b10");
    const auto [code, text] = avatar_bodycheck();
    EXPECT_EQ(code, c.code) << c.label;
    if (c.text) EXPECT_EQ(text, c.text) << c.label;
    else EXPECT_NE(text, "all good.") << c.label;
    // The action guard must return the same pair as the body check. It makes a check of its own,
    // which is why an alarm is logged twice per row.
    EXPECT_EQ(avatar_action_guard(), std::make_pair(code, text)) << c.label;
    // Two checks per row: the body check and the action guard.
    EXPECT_EQ(sim.log_count("Servo 2: 0b10") - alarms_before, c.axis2_status && c.available_axes > 2 ? 2u : 0u)
        << c.label;
  }
  // Gives the card back its eight axes and a working count before the fixture takes the machine
  // down.
  sim.card().fail_entry(comizoa_entry::cmmAdvGetNumAvailAxes, 0);
  sim.card().set_axis_counts(8, 8);
}

// Counts its calls, so a test can tell one deactivation from two.
class teaching_page : public CActiveObj {
public:
  void Activate() override { ++activated; }
  void Deactivate() override { ++deactivated; }
  int activated = 0;
  int deactivated = 0;
};

// Runs on a bare avatar without a booted machine, as the active page needs none of the machine
// objects.
TEST(avatar_active, only_the_last_activated_page_is_deactivated_and_a_gone_one_is_forgotten) {
  CZuAvatar avatar;
  const auto first = std::make_shared<teaching_page>();
  const auto second = std::make_shared<teaching_page>();
  avatar.set_active(first);
  // Replaces the first page without deactivating it: its count is still 0 after the release.
  avatar.set_active(second);
  avatar.release_active();
  EXPECT_EQ(first->activated, 1);
  EXPECT_EQ(first->deactivated, 0);
  EXPECT_EQ(second->activated, 1);
  EXPECT_EQ(second->deactivated, 1);
  // A second release finds no page and does nothing, so the count stays at 1.
  avatar.release_active();
  EXPECT_EQ(second->deactivated, 1);

  auto gone = std::make_shared<teaching_page>();
  avatar.set_active(gone);
  // The test drops its only reference before the release, which must then cope with a page that
  // may no longer exist.
  gone.reset();
  avatar.release_active();
  avatar.set_trained(true);
  EXPECT_TRUE(avatar.trained());
}

}  // namespace
