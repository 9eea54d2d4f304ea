// The spot teaching page on the simulated machine, without a toolkit: what it shows of its spot and
// how it follows the spot's position changes, M. Camera and the active page, Save, the pick and
// place tests, Discard, the button states after each command, and the refusals while a job runs or
// the body check fails.
#include "avatar/zu_avatar.h"
#include "counting_page.h"
#include "machine/zu_registry.h"
#include "media/zio_manual_tray.h"
#include "media/zio_trash_tray.h"
#include "motion/zu_head.h"
#include "options/labeled_keys.h"
#include "sim_machine.h"
#include "store/config.h"
#include "ui/spot_page.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

namespace {

using ::testing::HasSubstr;

// The buttons in the order of the state table: Save, Auto Pos., Cam(2), Auto Height, Pick, Place,
// Discard.
constexpr int table_buttons[] = {CDlgSpotPos::save_button,   CDlgSpotPos::auto_pos_button,
                                 CDlgSpotPos::cam2_button,   CDlgSpotPos::auto_height_button,
                                 CDlgSpotPos::pick_button,   CDlgSpotPos::place_button,
                                 CDlgSpotPos::discard_button};

// Each test gets a freshly booted machine and pages wired to a window queue, a scripted presenter
// and a recording renderer. Nothing happens on a page until the queue is pumped, so a test posts,
// pumps and then reads the controls.
class spot_page_test : public sim_machine_test {
protected:
  // The machine must be booted before zu_tray() is asked for the tray. A fatal ASSERT here makes
  // gtest skip the test body but still run TearDown, which therefore has to cope with a half-built
  // fixture.
  void SetUp() override {
    sim_machine_test::SetUp();
    sim_machine_setup setup{"tx50a", "Tray-to-Tray", {{"machine_door_ensure", "true"}}, {}};
    setup.home = true;
    boot(setup);
    boxes.gui_loop_started();
    tray = zu_tray();
    ASSERT_TRUE(tray);
  }
  void TearDown() override {
    // The active page is released while pages and machine still exist. The avatar can be null if
    // SetUp stopped early, hence the check.
    if (const std::shared_ptr<CZuAvatar> avatar = zu_avatar()) avatar->release_active();
    pages.clear();
    sim_machine_test::TearDown();
  }

  // The read-only flag is set before Create. The returned reference stays valid when more pages
  // are made, because the vector holds shared pointers and its growth moves only those, not the
  // pages.
  CDlgSpotPos& make(const std::shared_ptr<CSlot>& spot, bool read_only = false) {
    auto page = std::make_shared<CDlgSpotPos>(windows, shown, boxes, spot);
    page->SetReadOnly(read_only);
    page->Create();
    pages.push_back(page);
    return *page;
  }
  // Posts the command straight to the page's window, so it arrives even when the button is
  // disabled. The second pump takes what handling the command has itself queued.
  void click(CDlgSpotPos& page, int id) {
    windows.post(page.window(), wm_command, id);
    windows.pump();
    windows.pump();
  }
  // "1" for an enabled button, "0" for a disabled one, in table order.
  static std::string states(const CDlgSpotPos& page) {
    // Reads left to right as Save, Auto Pos., Cam(2), Auto Height, Pick, Place, Discard. "0000010"
    // means that just Place is enabled, "1111101" everything except Place.
    std::string states;
    for (const int id : table_buttons) states += page.control(id).enabled ? '1' : '0';
    return states;
  }
  // Index 0 is the northwest corner and 1 the northeast; any other index gives the southeast one.
  static std::shared_ptr<CSlot> corner(CManualTray& tray, int index) {
    return index == 0 ? tray.retrieve_northwest() : index == 1 ? tray.retrieve_northeast() : tray.retrieve_southeast();
  }
  static zu_point_t where() { return zu_head_point(); }

  // The renderer and the prompter are built on windows, and the prompter on presenter too, so
  // those two are declared first and destroyed after their users.
  window_system windows;
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
  std::shared_ptr<CManualTray> tray;
  std::vector<std::shared_ptr<CDlgSpotPos>> pages;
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

  // The position changes on another thread, joined before the pump, so whatever it posts is
  // already queued when this thread pumps.
  std::thread([&spot] { spot->set_org(1.005, 2, 3.456); }).join();
  windows.pump();
  // 1.005 has no exact binary form and is stored slightly below that value, so two decimals give
  // 1.00 and not 1.01. 3.456 rounds up to 3.46.
  EXPECT_EQ(page.control(CDlgSpotPos::x_edit).text, "1.00");
  EXPECT_EQ(page.control(CDlgSpotPos::z_edit).text, "3.46");

  spot->update_result();
  spot->update_usable();
  // This relies on the pump above having emptied the queue: a message left over from the position
  // change would be counted here as well.
  EXPECT_EQ(windows.pump(), 0u) << "other changes post nothing";

  // A refresh asked by the host reads the title anew, with the medium's tag.
  page.PostRefresh();
  windows.pump();
  EXPECT_EQ(page.control(CDlgSpotPos::title_group).text, tray->ZioTag() + ":UpperLeftCell");
}

TEST_F(spot_page_test, the_go_button_is_named_after_what_reaches_the_spot) {
  struct reach_case {
    bool camera, nozzle;
    const char* caption;
  };
  const reach_case cases[] = {
      {true, true, "M. Camera"}, {true, false, "M. Camera"}, {false, true, "M. Nozzle"}, {false, false, "M. Camera"}};
  const std::shared_ptr<CSlot> spot = corner(*tray, 1);
  // A new page per case, since the caption checked is the one the page gets when it is created.
  // The camera wins when both reach the spot and is also the fallback when neither does; just the
  // nozzle-only case reads "M. Nozzle".
  for (const reach_case& c : cases) {
    spot->camera_reachable_set(c.camera);
    spot->nozzle_reachable_set(c.nozzle);
    EXPECT_EQ(make(spot).control(CDlgSpotPos::camera_button).text, c.caption) << c.camera << c.nozzle;
  }
  // The last case left both flags false, so they are set to true again.
  spot->camera_reachable_set(true);
  spot->nozzle_reachable_set(true);
}

TEST_F(spot_page_test, m_camera_brings_the_camera_over_the_spot_and_save_stores_the_heads_x_and_y_with_the_spots_z) {
  const std::shared_ptr<CSlot> spot = corner(*tray, 1);
  // A z of 7 is the marker that later shows which z was stored: the spot's own, not the head's.
  spot->set_org(50, 60, 7);
  CDlgSpotPos& page = make(spot);
  const zu_point_t before = where();
  click(page, CDlgSpotPos::camera_button);
  EXPECT_TRUE(where().x != before.x || where().y != before.y) << "the camera went over the spot";
  EXPECT_EQ(states(page), "1111101");

  // The jogs take the head off the spot, so Save has a new position to store. Their four-decimal
  // steps also exercise the rounding to three decimals in the key and two in the edits.
  zu_head()->JogXPlus(0.1234);
  zu_head()->JogYMinus(0.0066);
  // The expected position is read from the head after the jogs rather than calculated from them,
  // and before Save is clicked.
  const zu_point_t taught = where();
  click(page, CDlgSpotPos::save_button);
  EXPECT_EQ(get_labeled_string("Tray_UpperRightCell.ord", ""), fmt::format("{:.3f} {:.3f} 7.000", taught.x, taught.y));
  EXPECT_EQ(page.control(CDlgSpotPos::x_edit).text, fmt::format("{:0.2f}", taught.x));
  EXPECT_EQ(page.control(CDlgSpotPos::y_edit).text, fmt::format("{:0.2f}", taught.y));
  EXPECT_EQ(page.control(CDlgSpotPos::z_edit).text, "7.00") << "z is kept";
  EXPECT_FALSE(page.control(CDlgSpotPos::save_button).enabled);

  // Saved again where it is: nothing new to store, yet the position change is raised.
  set_labeled_string("Tray_UpperRightCell.ord", "1.000 2.000 3.000");
  // The key was just overwritten with a marker that matches neither head nor spot. If the second
  // Save stored anything, the marker would be gone.
  int raised = 0;
  // Declared after the counter, the connection is cut before the counter goes out of scope, so the
  // lambda cannot write to a dead variable.
  const boost::signals2::scoped_connection counting(spot->sig.connect([&raised](const sig_s<SLOT_SIG>& change) {
    if (change.code == SLOT_SIG_POSITION) ++raised;
  }));
  click(page, CDlgSpotPos::save_button);
  EXPECT_EQ(get_labeled_string("Tray_UpperRightCell.ord", ""), "1.000 2.000 3.000");
  EXPECT_GE(raised, 1);
  // gtest evaluates the streamed text just when the check fails, that is when a box exists, so
  // front() is not called on an empty list in a passing run.
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(spot_page_test, the_buttons_follow_each_command_as_the_state_table_says) {
  CDlgSpotPos& page = make(corner(*tray, 1));
  struct step {
    int button;
    const char* states;
  };
  // The steps run in sequence on one page, so each row depends on those before it. Save is enabled
  // by M. Camera alone: after Pick and Place it stays off ("0111101") until M. Camera is clicked
  // again, and Auto Pos. turns it off once more. Pick and Cam(2) both leave nothing but Place.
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
  // Read without a pump in between, so the buttons must already be off when release_active()
  // returns.
  EXPECT_EQ(states(page), "0000000") << "deactivated";
}

TEST_F(spot_page_test, a_read_only_page_goes_to_its_spot_with_only_pick_and_discard) {
  CDlgSpotPos& page = make(corner(*tray, 2), true);
  click(page, CDlgSpotPos::camera_button);
  // Save and the three other teaching buttons stay off, where a writable page would show
  // "1111101".
  EXPECT_EQ(states(page), "0000101");
  click(page, CDlgSpotPos::pick_button);
  click(page, CDlgSpotPos::place_button);
  EXPECT_EQ(states(page), "0111101") << "Place enables the tests also on a read-only page";
}

TEST_F(spot_page_test, m_camera_with_the_door_open_shows_the_reason_yet_enables_the_buttons_and_moves_nothing) {
  const auto active = std::make_shared<counting_page>();
  // Another page is made active first, to show that M. Camera releases it even though the move is
  // then refused.
  zu_avatar()->set_active(active);
  CDlgSpotPos& page = make(corner(*tray, 1));
  // Input 0 stands for the open door. It is set back to 1 at the end, before TearDown runs.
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
  // One box from the refused M. Camera plus one from each of the three commands in the loop makes
  // four.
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
  // The log may already hold Place entries, so the test compares with a count taken just before
  // the click.
  const std::size_t places = machine->log_count("Entered into:CZuHead::Place");

  click(second, CDlgSpotPos::camera_button);
  EXPECT_EQ(machine->log_count("Entered into:CZuHead::Place"), places + 1) << "placed back";
  const std::string log = machine->log();
  // Searching for the move from the last Place entry onwards proves the order: part back first,
  // then the way to the second spot. Without a Place entry the position is npos, the second search
  // finds nothing and the check fails.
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
    // The job is held until the end of this block, so the clicks all meet a busy machine and the
    // checks run after it has ended.
    const held_job job;
    for (const int button : {CDlgSpotPos::camera_button, CDlgSpotPos::pick_button, CDlgSpotPos::cam2_button,
                             CDlgSpotPos::auto_height_button, CDlgSpotPos::auto_pos_button, CDlgSpotPos::discard_button,
                             CDlgSpotPos::place_button})
      click(page, button);
  }
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().y, before.y);
  EXPECT_EQ(where().z, before.z);
  EXPECT_EQ(states(page), shown_states);
  // One refusal per click, seven in all. Place is among them although its button is disabled at
  // this point, so the job check answers it and not the button state.
  EXPECT_EQ(presenter.boxes().size(), 7u);
  for (const std::string& text : presenter.texts()) EXPECT_EQ(text, " | Machine is busy.");
}

TEST_F(spot_page_test, discard_without_a_reject_tray_says_so_and_moves_nothing) {
  CDlgSpotPos& page = make(corner(*tray, 1));
  click(page, CDlgSpotPos::camera_button);
  const zu_trashtray_list trays = zu_trashtrays();
  // The list is emptied for this one click and put back before the checks.
  zu_trashtrays_set({});
  const zu_point_t before = where();
  click(page, CDlgSpotPos::discard_button);
  zu_trashtrays_set(trays);
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().y, before.y);
  EXPECT_EQ(presenter.texts(), (std::vector<std::string>{" | There is no reject tray."}));
  EXPECT_EQ(states(page), "1111101");
}

}  // namespace
