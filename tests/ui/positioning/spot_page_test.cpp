// The spot teaching page on the simulated machine, without a toolkit: what it shows of its spot and
// how it follows the spot's position changes, M. Camera and the active page, Save, the pick and
// place tests, Discard, the button states after each command, and the refusals while a job runs or
// the body check fails.
#include "avatar/zu_avatar.h"
#include "counting_page.h"
#include "machine/zu_registry.h"
#include "media/zio_manual_tray.h"
#include "media/zio_trash_tray.h"
#include "media/zio_tubein.h"
#include "motion/zu_head.h"
#include "options/labeled_keys.h"
#include "run/bnw.h"
#include "options/options.h"
#include "sites/zu_clamp.h"
#include "sites/zu_device.h"
#include "sim_machine.h"
#include "store/config.h"
#include "spot_page_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

namespace {

using ::testing::HasSubstr;

// Clicks the buttons of the spot teaching page and checks the spot, its stored position, the
// clamp, the head and a seven-digit string of button states. spot_page_test works on tray corners
// with the door watched, spot_socket_test mostly on a socket and its site's clamp, and the last
// two tests boot machines of their own. A usual run starts with camera_button, which makes the
// page active and enables Save and the tests; once a part counts as held, Place must come before
// the rest. Boxes and log records pile up within a test, so checks use totals or differences.
class spot_page_test : public spot_page_fixture {
protected:
  void SetUp() override {
    spot_page_fixture::SetUp();
    boot_spots({"tx50a", "Tray-to-Tray", {{"machine_door_ensure", "true"}}, {}});
    tray = zu_tray();
    ASSERT_TRUE(tray);
  }

  std::shared_ptr<CManualTray> tray;
};

TEST_F(spot_page_test, a_page_shows_its_spot_with_two_decimals_and_follows_its_position_changes) {
  const std::shared_ptr<CSlot> spot = corner(*tray, 0);
  spot->set_org(10.5, 20.25, 3.0);
  CDlgSpotPos& page = make(spot);
  EXPECT_EQ(page.control(CDlgSpotPos::title_group).text, tray->ZioName() + ":UpperLeftCell");
  EXPECT_EQ(page.control(CDlgSpotPos::x_edit).text, "10.50");
  EXPECT_EQ(page.control(CDlgSpotPos::y_edit).text, "20.25");
  EXPECT_EQ(page.control(CDlgSpotPos::z_edit).text, "3.00");
  EXPECT_EQ(states(page), "0000000");
  EXPECT_TRUE(page.control(CDlgSpotPos::camera_button).enabled);
  EXPECT_EQ(page.control(CDlgSpotPos::auto_pos_button).text, "Auto. Pos.");
  EXPECT_EQ(page.control(CDlgSpotPos::cam2_button).text, "Camera2");
  EXPECT_EQ(page.control(CDlgSpotPos::auto_height_button).text, "Auto. Height");

  std::thread([&spot] { spot->set_org(1.005, 2, 3.456); }).join();
  windows.pump();
  // The double nearest to 1.005 lies just below it, so two decimals give 1.00 and not 1.01; 3.456
  // becomes 3.46.
  EXPECT_EQ(page.control(CDlgSpotPos::x_edit).text, "1.00");
  EXPECT_EQ(page.control(CDlgSpotPos::z_edit).text, "3.46");

  spot->update_result();
  spot->update_usable();
  // pump() returns 0 when no message was waiting, which shows that a result or usability change
  // does not reach the page's queue.
  EXPECT_EQ(windows.pump(), 0u) << "other changes post nothing";

  // A refresh asked by the host reads the title anew, with the medium's tag.
  page.PostRefresh();
  windows.pump();
  EXPECT_EQ(page.control(CDlgSpotPos::title_group).text, tray->ZioTag() + ":UpperLeftCell");

  page.DestroyWindow();
  // The page object is still held in pages here; it is the destroyed window that ends its
  // following of the spot.
  spot->set_org(4, 5, 6);
  EXPECT_EQ(windows.pump(), 0u) << "a closed page is no longer told";
}

TEST_F(spot_page_test, a_page_whose_spot_or_medium_is_gone_moves_nothing) {
  auto medium = std::make_shared<CTubeIn>("TubeGone", "TubeGone");
  const auto orphan = std::make_shared<CSlot_p>(medium, "Cell1");
  // The cell lives on while its medium is gone, since it does not keep the medium alive; the page
  // then logs the failed lookup and shows an empty title.
  medium.reset();
  CDlgSpotPos& orphaned = make(orphan);
  EXPECT_EQ(machine->log_count("check zio failed. "), 1u);
  EXPECT_EQ(orphaned.control(CDlgSpotPos::title_group).text, "");
  // The only shared_ptr is a temporary that ends with this statement, so the page gets a weak_ptr
  // that has already expired.
  const std::weak_ptr<CSlot> gone = std::make_shared<CSlot_p>(nullptr, "Gone");
  CDlgSpotPos& lost = make(gone);
  EXPECT_EQ(machine->log_count("weird pointer"), 1u);

  const zu_point_t before = where();
  click(orphaned, CDlgSpotPos::pick_button);
  EXPECT_EQ(states(orphaned), "0000010") << "held, as after a pick";
  click(orphaned, CDlgSpotPos::place_button);
  click(orphaned, CDlgSpotPos::discard_button);
  EXPECT_EQ(machine->log_count("check pIo failed. "), 2u);
  for (const int button : {CDlgSpotPos::camera_button, CDlgSpotPos::save_button, CDlgSpotPos::pick_button,
                           CDlgSpotPos::auto_height_button, CDlgSpotPos::cam2_button})
    click(lost, button);
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().y, before.y);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(spot_page_test, the_go_button_is_named_after_what_reaches_the_spot) {
  struct reach_case {
    bool camera, nozzle;
    const char* caption;
  };
  // The nozzle's name appears only when the nozzle alone reaches the spot; with both or neither
  // the caption falls back to the camera.
  const reach_case cases[] = {
      {true, true, "M. Camera"}, {true, false, "M. Camera"}, {false, true, "M. Nozzle"}, {false, false, "M. Camera"}};
  const std::shared_ptr<CSlot> spot = corner(*tray, 1);
  for (const reach_case& c : cases) {
    spot->camera_reachable_set(c.camera);
    spot->nozzle_reachable_set(c.nozzle);
    EXPECT_EQ(make(spot).control(CDlgSpotPos::camera_button).text, c.caption) << c.camera << c.nozzle;
  }
  spot->camera_reachable_set(true);
  spot->nozzle_reachable_set(true);
}

TEST_F(spot_page_test, m_camera_brings_the_camera_over_the_spot_and_save_stores_the_heads_x_and_y_with_the_spots_z) {
  const std::shared_ptr<CSlot> spot = corner(*tray, 1);
  spot->set_org(50, 60, 7);
  CDlgSpotPos& page = make(spot);
  const zu_point_t before = where();
  click(page, CDlgSpotPos::camera_button);
  EXPECT_TRUE(where().x != before.x || where().y != before.y) << "the camera went over the spot";
  // In the order of table_buttons this is everything but Place: no part is held yet.
  EXPECT_EQ(states(page), "1111101");

  // Steps this fine need not fall on a whole pulse, so what follows is compared with where() and
  // not with computed sums.
  zu_head()->JogXPlus(0.1234);
  zu_head()->JogYMinus(0.0066);
  const zu_point_t taught = where();
  click(page, CDlgSpotPos::save_button);
  // x and y come from the head, z from the spot's own 7, whatever height the head has.
  EXPECT_EQ(get_labeled_string("Tray_UpperRightCell.ord", ""), fmt::format("{:.3f} {:.3f} 7.000", taught.x, taught.y));
  EXPECT_EQ(page.control(CDlgSpotPos::x_edit).text, fmt::format("{:0.2f}", taught.x));
  EXPECT_EQ(page.control(CDlgSpotPos::y_edit).text, fmt::format("{:0.2f}", taught.y));
  EXPECT_EQ(page.control(CDlgSpotPos::z_edit).text, "7.00") << "z is kept";
  EXPECT_FALSE(page.control(CDlgSpotPos::save_button).enabled);

  // Saved again where it is: nothing new to store, yet the position change is raised.
  set_labeled_string("Tray_UpperRightCell.ord", "1.000 2.000 3.000");
  int raised = 0;
  const boost::signals2::scoped_connection counting(spot->sig.connect([&raised](const sig_s<SLOT_SIG>& change) {
    if (change.code == SLOT_SIG_POSITION) ++raised;
  }));
  // The stored text was overwritten behind the page's back. The head has not moved since the first
  // Save, so the second finds the spot unchanged and leaves that text standing, but still raises
  // the position change for its listeners. The posted command runs although Save is disabled.
  click(page, CDlgSpotPos::save_button);
  EXPECT_EQ(get_labeled_string("Tray_UpperRightCell.ord", ""), "1.000 2.000 3.000");
  EXPECT_GE(raised, 1);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(spot_page_test, the_buttons_follow_each_command_as_the_state_table_says) {
  CDlgSpotPos& page = make(corner(*tray, 1));
  struct step {
    int button;
    const char* states;
  };
  // The steps run on one page, so each starts from the state the one before left. Pick and Camera2
  // leave only Place; Place, Discard and Auto. Pos. bring the tests back without Save, which
  // returns with the next camera click.
  const step steps[] = {
      {CDlgSpotPos::camera_button, "1111101"},  {CDlgSpotPos::pick_button, "0000010"},
      {CDlgSpotPos::place_button, "0111101"},   {CDlgSpotPos::cam2_button, "0000010"},
      {CDlgSpotPos::place_button, "0111101"},   {CDlgSpotPos::discard_button, "0111101"},
      {CDlgSpotPos::camera_button, "1111101"},  {CDlgSpotPos::auto_pos_button, "0111101"},
  };
  for (const step& s : steps) {
    click(page, s.button);
    EXPECT_EQ(states(page), s.states) << "after " << s.button;
  }
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
  zu_avatar()->release_active();
  EXPECT_EQ(states(page), "0000000") << "deactivated";
}

TEST_F(spot_page_test, a_machine_error_inside_pick_or_cam2_is_shown_and_the_part_counts_as_held) {
  CDlgSpotPos& page = make(corner(*tray, 1));
  for (const int button : {CDlgSpotPos::pick_button, CDlgSpotPos::cam2_button}) {
    click(page, CDlgSpotPos::camera_button);
    // From here the card's line moves fail until the entry is set back to 0. It is set after the
    // camera click, so the error comes inside the command under test.
    machine->card().fail_entry(comizoa_entry::cmmIxLineTo, 5);
    click(page, button);
    // The page treats the part as held after the error, which leaves Place as the one button of
    // the table to go on with.
    EXPECT_EQ(states(page), "0000010") << button;
    // Place has no guard of its own: its error leaves the buttons as they are.
    click(page, CDlgSpotPos::place_button);
    EXPECT_EQ(states(page), "0000010") << button;
    machine->card().fail_entry(comizoa_entry::cmmIxLineTo, 0);
    click(page, CDlgSpotPos::place_button);
    EXPECT_EQ(states(page), "0111101") << button;
  }
  const std::vector<std::string> texts = presenter.texts();
  // Two boxes per button: one from the command itself and one from the Place tried while the moves
  // still failed.
  ASSERT_EQ(texts.size(), 4u);
  for (const std::string& text : texts) EXPECT_THAT(text, ::testing::StartsWith("Machine exception found. | "));
}

TEST_F(spot_page_test, a_read_only_page_goes_to_its_spot_with_only_pick_and_discard) {
  CDlgSpotPos& page = make(corner(*tray, 2), true);
  click(page, CDlgSpotPos::camera_button);
  EXPECT_EQ(states(page), "0000101");
  click(page, CDlgSpotPos::pick_button);
  click(page, CDlgSpotPos::place_button);
  EXPECT_EQ(states(page), "0111101") << "Place enables the tests also on a read-only page";
}

TEST_F(spot_page_test, m_camera_with_the_door_open_shows_the_reason_yet_enables_the_buttons_and_moves_nothing) {
  // Stands in for another teaching page that was active, so the release by the camera click can be
  // counted.
  const auto active = std::make_shared<counting_page>();
  zu_avatar()->set_active(active);
  CDlgSpotPos& page = make(corner(*tray, 1));
  machine->card().set_input(conf_door_sensor_i(), 0);
  const zu_point_t before = where();
  click(page, CDlgSpotPos::camera_button);
  EXPECT_EQ(active->deactivations, 1) << "the page active before was released";
  EXPECT_EQ(states(page), "1111101");
  EXPECT_EQ(presenter.texts(), (std::vector<std::string>{" | Do keep door closed, while machine is powered on."}));
  EXPECT_EQ(presenter.boxes().front().box.icon, box_icon::error);
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().y, before.y);

  for (const int button : {CDlgSpotPos::pick_button, CDlgSpotPos::cam2_button, CDlgSpotPos::auto_height_button}) {
    click(page, button);
  }
  EXPECT_EQ(presenter.boxes().size(), 4u);
  EXPECT_EQ(states(page), "1111101") << "a refused command changes no button";
  machine->card().set_input(conf_door_sensor_i(), 1);
}

TEST_F(spot_page_test, m_camera_on_a_second_page_first_puts_the_part_held_by_the_first_back) {
  CDlgSpotPos& first = make(corner(*tray, 1));
  CDlgSpotPos& second = make(corner(*tray, 2));
  corner(*tray, 1)->set_org(50, 60, 7);
  corner(*tray, 2)->set_org(80, 90, 7);
  click(first, CDlgSpotPos::camera_button);
  click(first, CDlgSpotPos::pick_button);
  EXPECT_EQ(states(first), "0000010");
  const std::size_t places = machine->log_count("Entered into:CZuHead::Place");

  click(second, CDlgSpotPos::camera_button);
  EXPECT_EQ(machine->log_count("Entered into:CZuHead::Place"), places + 1) << "placed back";
  const std::string log = machine->log();
  // The last Place in the log is found first and the move searched from there, so an XY move made
  // before the part was put back does not satisfy the check.
  const auto placed = log.rfind("Entered into:CZuHead::Place");
  EXPECT_NE(log.find("Entered into:CZuHead::PrepareXYMove", placed), std::string::npos) << "then went on";
  EXPECT_EQ(states(first), "0000000");
  EXPECT_EQ(states(second), "1111101");
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(spot_page_test, nothing_moves_while_a_job_runs) {
  CDlgSpotPos& page = make(corner(*tray, 1));
  click(page, CDlgSpotPos::camera_button);
  const std::string shown_states = states(page);
  const zu_point_t before = where();
  {
    const held_job job;
    // Place is in the list though it is disabled here: the posted command still arrives and has to
    // be refused like the rest, which gives seven boxes.
    for (const int button : {CDlgSpotPos::camera_button, CDlgSpotPos::pick_button, CDlgSpotPos::cam2_button,
                             CDlgSpotPos::auto_height_button, CDlgSpotPos::auto_pos_button, CDlgSpotPos::discard_button,
                             CDlgSpotPos::place_button})
      click(page, button);
  }
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().y, before.y);
  EXPECT_EQ(where().z, before.z);
  EXPECT_EQ(states(page), shown_states);
  EXPECT_EQ(presenter.boxes().size(), 7u);
  for (const std::string& text : presenter.texts()) EXPECT_EQ(text, " | Machine is busy.");
}

TEST_F(spot_page_test, discard_without_a_reject_tray_says_so_and_moves_nothing) {
  CDlgSpotPos& page = make(corner(*tray, 1));
  click(page, CDlgSpotPos::camera_button);
  // The list is shared beyond this page, so it is kept aside and put back right after the click,
  // before the checks run.
  const zu_trashtray_list trays = zu_trashtrays();
  zu_trashtrays_set({});
  const zu_point_t before = where();
  click(page, CDlgSpotPos::discard_button);
  zu_trashtrays_set(trays);
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().y, before.y);
  EXPECT_EQ(presenter.texts(), (std::vector<std::string>{" | There is no reject tray."}));
  // Save stays on, whereas a discard that went through would leave 0111101.
  EXPECT_EQ(states(page), "1111101");
}

class spot_socket_test : public spot_page_fixture {
protected:
  void SetUp() override {
    spot_page_fixture::SetUp();
    boot_spots({"tx50a", "Tray-to-Tray", {}, {}});
    socket = zu_devices().at("A1")->GetSlotMap().at("S1");
    clamp = zu_clamps().at("A1");
  }
  void TearDown() override {
    machine->card().script_air_sensor(0, {});
    spot_page_fixture::TearDown();
  }
  // The default nozzle's vacuum holds the part, or not.
  void vacuum_holds(bool holds) { machine->card().script_air_sensor(0, {holds}); }

  std::shared_ptr<CSlot> socket;
  std::shared_ptr<CZuClamp> clamp;
};

TEST_F(spot_socket_test, pick_place_and_cam2_open_the_sites_clamp_and_close_it_unless_the_part_was_not_held) {
  CDlgSpotPos& page = make(socket);
  click(page, CDlgSpotPos::camera_button);
  struct step {
    int button;
    bool holds;
    const char* states;
    bool clamp_on;
    const char* box;
  };
  // The steps share one clamp, so the second pick starts with it already on from the first.
  // Without vacuum the clamp stays on and the tests stay enabled; with it the clamp goes off and
  // Place is next. A pick that holds nothing shows no box, a Camera2 move that holds nothing does.
  const step steps[] = {
      {CDlgSpotPos::pick_button, false, "0111101", true, nullptr},
      {CDlgSpotPos::pick_button, true, "0000010", false, nullptr},
      {CDlgSpotPos::place_button, true, "0111101", false, nullptr},
      {CDlgSpotPos::cam2_button, false, "0111101", true, " | Failed to move to fixed camera."},
      {CDlgSpotPos::cam2_button, true, "0000010", false, nullptr},
      {CDlgSpotPos::place_button, true, "0111101", false, nullptr},
  };
  for (const step& s : steps) {
    vacuum_holds(s.holds);
    const std::size_t boxes_before = presenter.boxes().size();
    click(page, s.button);
    EXPECT_EQ(states(page), s.states) << s.button << " holding " << s.holds;
    EXPECT_EQ(clamp->IsOn(), s.clamp_on) << s.button << " holding " << s.holds;
    const std::vector<std::string> texts = presenter.texts();
    if (s.box) {
      // Boxes of earlier steps stay in the list, so the total is compared with the count taken
      // before the click; the assertion also guards back() below.
      ASSERT_EQ(texts.size(), boxes_before + 1) << s.button;
      EXPECT_EQ(texts.back(), s.box);
      EXPECT_EQ(presenter.boxes().back().box.icon, box_icon::error);
    } else {
      EXPECT_EQ(texts.size(), boxes_before) << s.button << ": " << texts.back();
    }
  }
}

TEST_F(spot_socket_test, auto_height_stores_the_probed_z_less_the_nozzles_offset_and_copies_it_to_every_socket) {
  option_default_nozzle_set_value(2);
  option_nozzle_z_offsets_set_value("0.0 0.0 0.5 0.0");
  const std::shared_ptr<CLinearAxis> z = zu_head()->axis_z();
  // The surface is met at 12.0 and nozzle 2 has an offset of 0.5, so the spot must be stored at
  // 12.0 - 0.5 = 11.5, the height without that nozzle's own difference.
  machine->card().set_probe_touch(z->axis(), z->pulses(12.0));
  CDlgSpotPos& page = make(socket);
  click(page, CDlgSpotPos::camera_button);
  click(page, CDlgSpotPos::auto_height_button);
  EXPECT_EQ(presenter.texts(),
            (std::vector<std::string>{" | Auto Height pass.", " | z height is copied to all sibling cells."}));
  EXPECT_EQ(presenter.boxes().front().box.icon, box_icon::none);
  EXPECT_NEAR(socket->z, 11.5, 1e-9);
  EXPECT_EQ(page.control(CDlgSpotPos::z_edit).text, "11.50");
  EXPECT_EQ(machine->log_count("z-> 2 with 12"), 1u);
  EXPECT_EQ(machine->log_count("c/z-> 2 with 11.5"), 1u);
  // Walks all sites and sockets, the probed one included, to see that the copy reached them with
  // the offset already taken off.
  for (const auto& [name, site] : zu_devices())
    for (const auto& [socket_name, other] : site->GetSlotMap()) EXPECT_NEAR(other->z, 11.5, 1e-9) << name << socket_name;
  EXPECT_FALSE(clamp->IsOn());
  EXPECT_EQ(states(page), "0111101") << "Save waits for the next M. Camera";

  // Three offsets: the probe passes, the offsets are refused and z stays.
  option_nozzle_z_offsets_set_value("0.0 0.0 0.5");
  // A new surface height makes a change visible: if z were stored in spite of the refusal it would
  // be 14.0, or 13.5 with the offset taken off, and not the earlier 11.5.
  machine->card().set_probe_touch(z->axis(), z->pulses(14.0));
  click(page, CDlgSpotPos::auto_height_button);
  const std::vector<std::string> texts = presenter.texts();
  // Two boxes from the first run and two from this one; there is none for copying, as the run ends
  // at the refused offsets.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2], " | Auto Height pass.");
  EXPECT_THAT(texts[3], ::testing::StartsWith("Machine exception found. | "));
  EXPECT_THAT(texts[3], HasSubstr("abnormal position conf"));
  EXPECT_NEAR(socket->z, 11.5, 1e-9);
  EXPECT_FALSE(clamp->IsOn()) << "the clamp is switched off after the refusal too";
}

TEST_F(spot_socket_test, auto_height_does_nothing_when_its_warning_is_cancelled) {
  confirm_warning = false;
  CDlgSpotPos& page = make(socket);
  click(page, CDlgSpotPos::camera_button);
  const double z = socket->z;
  // Cancelling must be as if nothing had been clicked: clamp, z and buttons keep the state the
  // camera click left.
  click(page, CDlgSpotPos::auto_height_button);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
  EXPECT_EQ(socket->z, z);
  EXPECT_EQ(states(page), "1111101") << "not even Save is disabled";
  EXPECT_FALSE(clamp->IsOn());
}

TEST_F(spot_socket_test, the_probed_z_of_a_tray_corner_is_followed_by_the_other_corners) {
  const std::shared_ptr<CManualTray> tray = zu_tray();
  const std::shared_ptr<CLinearAxis> z = zu_head()->axis_z();
  machine->card().set_probe_touch(z->axis(), z->pulses(9.25));
  CDlgSpotPos& page = make(corner(*tray, 0));
  click(page, CDlgSpotPos::camera_button);
  click(page, CDlgSpotPos::auto_height_button);
  // The other corners follow without a box of their own, unlike the sockets, where copying is
  // announced.
  EXPECT_EQ(presenter.texts(), std::vector<std::string>{" | Auto Height pass."});
  for (int index = 0; index < 3; ++index) EXPECT_NEAR(corner(*tray, index)->z, 9.25, 1e-9) << index;
}

TEST_F(spot_socket_test, auto_pos_centres_the_camera_on_the_spot_with_its_mediums_scenario_on_the_job_thread) {
  struct auto_pos_case {
    std::shared_ptr<CSlot> spot;
    const char* scenario;
  };
  const auto_pos_case cases[] = {{corner(*zu_tray(), 0), "input_cell"}, {socket, "socket_cell"}};
  for (const auto_pos_case& c : cases) {
    CDlgSpotPos& page = make(c.spot);
    click(page, CDlgSpotPos::camera_button);
    // The point is changed after the camera click, so the head was sent to the old place and not
    // to this one when Auto. Pos. starts.
    c.spot->set_org(200, 200, c.spot->z);
    machine->vision_service().offsets(std::string("scenario=") + c.scenario + "&x=1.9&y=1.9");
    // Jobs of the earlier case stay in the list, so only growth beyond this count shows a new
    // request.
    const Json::ArrayIndex before = machine->vision_service().jobs().size();
    click(page, CDlgSpotPos::auto_pos_button);
    // The work runs on the job thread; its outcome is read after bnw_release() and a pump that
    // delivers the messages posted meanwhile.
    bnw::bnw_release();
    windows.pump();
    const Json::Value jobs = machine->vision_service().jobs();
    ASSERT_GT(jobs.size(), before) << c.scenario;
    EXPECT_THAT(jobs[jobs.size() - 1]["path"].asString(), HasSubstr(c.scenario));
    // Exact equality, because the spot takes over the head's own coordinates; a shift computed
    // from 200 could differ in the last digits.
    EXPECT_EQ(c.spot->x, zu_head_point().x) << c.scenario << ": re-taught where the camera settled";
    EXPECT_EQ(page.control(CDlgSpotPos::x_edit).text, fmt::format("{:0.2f}", c.spot->x)) << c.scenario;
    EXPECT_EQ(states(page), "0111101") << c.scenario;
  }
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(spot_page_fixture, the_probed_z_of_a_socket_reaches_the_other_sockets_only_when_configured_to) {
  struct copy_case {
    const char* copy;
    bool copied;
  };
  for (const copy_case c : {copy_case{"always", true}, copy_case{"never", false}}) {
    // Booted once per case, as the setting is part of the configuration the machine is booted
    // with.
    boot_spots({"tx50e", "Tray-to-Tray", {{"user_copy_device_z", c.copy}}, {}});
    const std::shared_ptr<CLinearAxis> z = zu_head()->axis_z();
    machine->card().set_probe_touch(z->axis(), z->pulses(6.0));
    const std::shared_ptr<CSlot> probed = zu_devices().at("B2")->GetSlotMap().at("S3");
    const std::shared_ptr<CSlot> other = zu_devices().at("A1")->GetSlotMap().at("S1");
    const double other_z = other->z;
    CDlgSpotPos& page = make(probed);
    click(page, CDlgSpotPos::camera_button);
    click(page, CDlgSpotPos::auto_height_button);
    EXPECT_NEAR(probed->z, 6.0, 1e-9) << c.copy;
    EXPECT_NEAR(other->z, c.copied ? 6.0 : other_z, 1e-9) << c.copy;
    // Compares two truth values, so the copy box must be the last text when copied and must not be
    // otherwise.
    EXPECT_EQ(presenter.texts().back() == " | z height is copied to all sibling cells.", c.copied) << c.copy;
    // The pages of this case go before the next boot sets up another machine.
    pages.clear();
  }
}

TEST_F(spot_page_fixture, auto_height_gives_up_on_a_clamp_whose_plc_does_not_answer) {
  boot_spots({"tx30", "Tray-to-Tray", {}, {}});
  const std::shared_ptr<CSlot> socket = zu_devices().begin()->second->GetSlotMap().begin()->second;
  CDlgSpotPos& page = make(socket);
  click(page, CDlgSpotPos::camera_button);
  const double z = socket->z;
  // Silenced after the camera move, so the first thing to fail is the clamp that Auto Height
  // switches before probing; one box is shown and z stays.
  machine->plc()->set_fault(plc_simulator::fault::silence);
  click(page, CDlgSpotPos::auto_height_button);
  EXPECT_EQ(presenter.texts(), std::vector<std::string>{" | plc is not responding."});
  EXPECT_EQ(socket->z, z) << "nothing probed";
}

}  // namespace
