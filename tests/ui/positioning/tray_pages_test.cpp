// The tray teaching pages on the simulated machine, without a toolkit: a spot page per corner side
// by side, the ancillary tray's derived corners only to go to, the stacker's lamp following its
// ready input on the page's timer, "Next Tray" and its refusal while a job runs, a manual tray
// without either, and the ancillary tray recomputed when, and only when, its northwest corner
// changes (and no job runs), its corner pages then showing the derived corners.
#include "avatar/zu_avatar.h"
#include "base/locale.h"
#include "machine/zu_registry.h"
#include "media/zio_ancillary_tray.h"
#include "motion/comizoa_sim.h"
#include "options/options.h"
#include "sim_machine.h"
#include "store/config.h"
#include "ui/panels/status_panel.h"
#include "ui/positioning/positioning_view.h"
#include "ui/positioning/tray_pages.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>

namespace {

// Opens the tray teaching pages directly, without the selector, and checks them through posted
// commands, a clock moved by hand and the simulated inputs and outputs. open() fixes the order:
// boot, an optional change to the tray, the GUI loop marked as started, then the page and its
// panel. click() and tick() feed the page afterwards, while lamp() and output() read what it did.
// A change of the ancillary tray's corner takes effect in two steps, a notice first and the
// recomputation when messages are pumped, so a test has to pump before it reads derived corners.
class tray_pages_test : public sim_machine_test {
protected:
  // The active page may be a corner page owned by the tray page, so it is released before the tray
  // page is destroyed. The local pointers keep the two global objects alive during the calls.
  void TearDown() override {
    if (const std::shared_ptr<CZuAvatar> avatar = zu_avatar()) avatar->release_active();
    if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
    page.reset();
    sim_machine_test::TearDown();
  }

  // The tray is passed as a function because it can be fetched only once boot() has run. A prepare
  // function changes the tray between boot and the page's construction, so the page already sees
  // the change when it opens. The reference is taken before the pointer is moved and stays valid,
  // as the object itself does not move; it ends with page.reset() or the next open().
  template <typename PAGE>
  PAGE& open(const sim_machine_setup& setup, std::shared_ptr<CManualTray> (*tray)(), void (*prepare)() = nullptr) {
    boot(setup);
    if (prepare) prepare();
    boxes.gui_loop_started();
    auto made = std::make_unique<PAGE>(windows, shown, boxes, tray());
    PAGE& opened = *made;
    page = std::move(made);
    page->CreatePanel(CPositionView::view_index);
    return opened;
  }
  CDlgAutoTrayPos& open_main(const sim_machine_setup& setup) {
    return open<CDlgAutoTrayPos>(setup, [] { return zu_tray(); });
  }
  // The page derives the other corners as it opens, so the northwest corner has to be moved before
  // that, which is what the second lambda does.
  CDlgAncillaryTrayPos& open_ancillary() {
    return open<CDlgAncillaryTrayPos>(homed({"tx50a", "Tray-to-Tray", {}, {{"use_ancillary_tray", "1"}}}),
                                      [] { return std::shared_ptr<CManualTray>(zu_ancillary_tray()); },
                                      // Where the corners derived from it are in the head's reach.
                                      [] { zu_ancillary_tray()->retrieve_northwest()->set_org(250, 50, 0); });
  }
  // Homed with the door watched, so that the spot pages move the head.
  static sim_machine_setup homed(sim_machine_setup setup) {
    setup.config.emplace_back("machine_door_ensure", "true");
    setup.home = true;
    return setup;
  }
  // The messages the commands posted, and those that these posted in turn.
  void settle() {
    // Stops at the first pump that handles nothing. The limit of ten rounds keeps messages that go
    // on posting new ones from hanging the test.
    for (int round = 0; round < 10 && windows.pump() != 0; ++round) {}
  }
  // For a button on a corner page, whose command can lead to further messages, such as the
  // recomputation after Save, that must be handled before the test reads results.
  void click(dialog_window& on, int id) {
    windows.post(on.window(), wm_command, id);
    settle();
  }
  // Moves the clock by exactly one lamp period, which makes the page's timer due. The lamp changes
  // only in the pump that follows.
  void tick() {
    clock.advance(CDlgAutoTrayPos::lamp_period);
    windows.pump();
  }
  // For a button on the tray page itself, with a single pump.
  void click(int id) {
    windows.post(page->window(), wm_command, id);
    windows.pump();
  }
  // An unlit lamp gives nullopt, so it cannot be mistaken for any colour in a comparison.
  std::optional<rgb_colour> lamp() const {
    const control_state& lamp = page->control(CDlgAutoTrayPos::ready_lamp);
    if (!lamp.lit) return std::nullopt;
    return lamp.colour;
  }
  static cmm_long output(cmm_long channel) {
    // Starts as a value that is neither low nor high, so a read that delivers nothing fails a
    // comparison with 0 as well as one with 1.
    cmm_long state = -1;
    comizoa_sim::do_get_one(channel, &state);
    return state;
  }

  // Declared before the window system, which takes its time from it. The page is the last member
  // and is therefore destroyed first.
  manual_clock clock;
  window_system windows{clock};
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
  std::unique_ptr<dialog_window> page;
};

// An exchange that leaves the stacker's output high, so that a test sees it ran.
sim_machine_setup stacker(std::vector<std::pair<std::string, std::string>> config = {}) {
  config.emplace_back("automatictray_exchange_steps", "H");
  // The tray_inf_io option makes the tray a stacker here; the manual tray case further down sets
  // it to "0" and gets neither lamp nor button.
  return {"tx50a", "Tray-to-Tray", std::move(config), {{"tray_inf_io", "1"}}};
}

TEST_F(tray_pages_test, each_page_shows_its_corners_side_by_side_and_the_derived_ones_only_to_go_to) {
  struct page_case {
    const char* name;
    bool ancillary;
    // Indexed by the corner's own value and telling whether that corner can be saved. In {true,
    // false, false} only northwest can be taught, since the ancillary tray's other two corners are
    // computed from it.
    std::array<bool, 3> saves;
  };
  const page_case cases[] = {{"main tray", false, {true, true, true}}, {"ancillary tray", true, {true, false, false}}};
  for (const page_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two page classes differ, so one arm is cast to their common base to give the expression
    // a type. Only the chosen arm runs, so each case boots one machine.
    tray_corners_page& tray_page = c.ancillary ? static_cast<tray_corners_page&>(open_ancillary())
                                               : open_main(homed({"tx50a", "Tray-to-Tray", {}, {}}));
    for (const auto corner : {tray_corners_page::northwest, tray_corners_page::northeast, tray_corners_page::southeast}) {
      CDlgSpotPos& spot = *tray_page.corner_page(corner);
      EXPECT_EQ(spot.data().parent_panel, tray_page.window().id);
      // The corner's value serves as the column: 0, 1 and 2 put the pages at zero, one and two
      // page widths, edge to edge.
      EXPECT_EQ(spot.data().at.x, static_cast<int>(corner) * spot.pixel_size().x);
      EXPECT_EQ(spot.data().at.y, 0);
      EXPECT_THAT(spot.control(CDlgSpotPos::title_group).text, ::testing::EndsWith(CManualTray::corner_names[corner]));
      // Only after the camera has gone to the corner do the button states tell a corner that can
      // be taught from a derived one.
      click(spot, CDlgSpotPos::camera_button);
      EXPECT_EQ(spot.control(CDlgSpotPos::save_button).enabled, c.saves[corner]) << corner;
      EXPECT_EQ(spot.control(CDlgSpotPos::auto_height_button).enabled, c.saves[corner]) << corner;
      // Expected on derived corners too: picking and discarding there does not change the corner,
      // while saving and the automatic height would.
      EXPECT_TRUE(spot.control(CDlgSpotPos::pick_button).enabled) << corner;
      EXPECT_TRUE(spot.control(CDlgSpotPos::discard_button).enabled) << corner;
    }
    // Looks in the log as well, so that a failure reported there without a box is not missed.
    EXPECT_EQ(machine->log_count("failed. "), 0u);
    // The last corner clicked is still the active page, and it belongs to the page destroyed on
    // the next line.
    zu_avatar()->release_active();
    page.reset();
  }
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(tray_pages_test, saving_the_ancillary_northwest_corner_on_its_page_shows_the_derived_corners) {
  CDlgAncillaryTrayPos& ancillary = open_ancillary();
  const std::shared_ptr<CAncillaryTray> tray = zu_ancillary_tray();
  CDlgSpotPos& northwest = *ancillary.corner_page(tray_corners_page::northwest);
  click(northwest, CDlgSpotPos::camera_button);
  zu_head()->JogXPlus(7);
  zu_head()->JogYPlus(3);
  // A copy of the coordinates, which keeps the old corner when the tray derives a new one.
  const zu_point_t before = *tray->retrieve_northeast();
  click(northwest, CDlgSpotPos::save_button);
  const zu_point_t northeast = *tray->retrieve_northeast();
  // The derived corner moves with the one saved: a jog of 7 in x and 3 in y shifts northeast by
  // the same 7 and 3.
  EXPECT_NEAR(northeast.x, before.x + 7, 1e-3) << "derived again from the corner saved";
  EXPECT_NEAR(northeast.y, before.y + 3, 1e-3);
  // Neither of these pages was clicked, so their edits can show the new corners only if the
  // recomputation reaches them. The comparison is made on text with two decimals, as the edits
  // display it.
  for (const auto corner : {tray_corners_page::northeast, tray_corners_page::southeast}) {
    const CDlgSpotPos& spot = *ancillary.corner_page(corner);
    const zu_point_t derived = corner == tray_corners_page::northeast ? northeast : zu_point_t(*tray->retrieve_southeast());
    EXPECT_EQ(spot.control(CDlgSpotPos::x_edit).text, fmt::format("{:0.2f}", derived.x)) << corner;
    EXPECT_EQ(spot.control(CDlgSpotPos::y_edit).text, fmt::format("{:0.2f}", derived.y)) << corner;
  }
}

TEST_F(tray_pages_test, the_stacker_lamp_follows_the_ready_input_on_every_tick_of_the_page) {
  CDlgAutoTrayPos& main = open_main(stacker());
  EXPECT_TRUE(main.control(CDlgAutoTrayPos::ready_lamp).shown);
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::red)) << "red until the first tick";
  EXPECT_TRUE(main.control(CDlgAutoTrayPos::next_tray_button).shown);
  EXPECT_EQ(main.control(CDlgAutoTrayPos::next_tray_button).text, "Next Tray");
  tick();
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::green)) << "a simulated stacker at rest is ready";
  // Hidden, as behind another page of the selector: the lamp goes on following.
  main.ShowWindow(false);
  comizoa_sim::set_input(conf_automatictray_ready_i(), 0);
  // The input is already low, but the lamp is polled and not notified, so it keeps its old colour
  // until the next tick.
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::green));
  tick();
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::red));
  comizoa_sim::set_input(conf_automatictray_ready_i(), 1);
  tick();
  EXPECT_EQ(lamp(), lamp_colour(lamp_bitmap::green));
}

TEST_F(tray_pages_test, next_tray_runs_the_exchange_steps_and_is_refused_while_a_job_runs) {
  open_main(stacker());
  const cmm_long exchange = conf_automatictray_xchg_o();
  // The output has to start low, or finding it high at the end would not show that the exchange
  // ran.
  ASSERT_EQ(output(exchange), 0);
  {
    // Keeps the machine busy until the end of this block. The same click after the block is then
    // accepted, which shows that the job alone caused the refusal.
    const held_job job;
    click(CDlgAutoTrayPos::next_tray_button);
    // A recorded text is the box's caption, a bar and the message, so a box without a caption
    // begins with the bar.
    EXPECT_EQ(presenter.texts(), std::vector<std::string>{" | " + translate_str("Machine is busy.")});
    EXPECT_EQ(output(exchange), 0);
  }
  click(CDlgAutoTrayPos::next_tray_button);
  EXPECT_EQ(output(exchange), 1);
  EXPECT_EQ(machine->log_count("Tray _step_"), 1u);
  // Still the one box from the refusal; the exchange that ran added none.
  EXPECT_EQ(presenter.boxes().size(), 1u);
}

TEST_F(tray_pages_test, the_next_tray_button_and_the_lamp_show_only_as_the_tray_and_the_configuration_say) {
  struct tray_case {
    const char* name;
    sim_machine_setup setup;
    bool lamp;
    bool button;
  };
  const tray_case cases[] = {
      {"stacker", stacker(), true, true},
      {"stacker without the button", stacker({{"ui_automatictray_show_next", "false"}}), true, false},
      {"manual tray", {"tx50a", "Tray-to-Tray", {{"automatictray_exchange_steps", "H"}}, {{"tray_inf_io", "0"}}}, false, false},
  };
  for (const tray_case& c : cases) {
    SCOPED_TRACE(c.name);
    CDlgAutoTrayPos& main = open_main(c.setup);
    EXPECT_EQ(main.control(CDlgAutoTrayPos::ready_lamp).shown, c.lamp);
    EXPECT_EQ(main.control(CDlgAutoTrayPos::next_tray_button).shown, c.button);
    // The page keeps a timer only when it has a lamp to update, so a manual tray's page leaves
    // none pending.
    EXPECT_EQ(windows.next_timer().has_value(), c.lamp);
    EXPECT_EQ(main.pixel_size().x, 1000);
    EXPECT_EQ(main.pixel_size().y, 400);
    // A manual tray's button does nothing even when asked to.
    click(CDlgAutoTrayPos::next_tray_button);
    // Depends on the tray and not on the button being visible. With the button hidden by
    // configuration the stacker still answers the command, so the second case expects 1 although
    // its button flag is false.
    EXPECT_EQ(output(conf_automatictray_xchg_o()), c.lamp ? 1 : 0);
    page.reset();
  }
}

TEST_F(tray_pages_test, the_ancillary_tray_is_recomputed_when_its_northwest_corner_changes) {
  open_ancillary();
  const std::shared_ptr<CAncillaryTray> tray = zu_ancillary_tray();
  const std::shared_ptr<CManualTray> main = zu_tray();
  // The main tray's distance in y between its northeast and southeast corners reappears as the
  // ancillary tray's distance in x. A northwest corner at (150.5, 60.25) therefore gives a
  // northeast corner at (150.5 - d, 60.25).
  const double d = main->retrieve_southeast()->y - main->retrieve_northeast()->y;
  const auto northeast = [&] { return zu_point_t(*tray->retrieve_northeast()); };
  const auto expect_derived = [&](const zu_point_t& northwest) {
    EXPECT_NEAR(northeast().x, northwest.x - d, 1e-3);
    EXPECT_NEAR(northeast().y, northwest.y, 1e-3);
  };

  // Another corner's notice and another code for UpperLeftCell recompute nothing.
  tray->retrieve_northeast()->set_org(1, 2, 3);
  // The first notice has the right name but another code, the second the right code but a longer
  // name, so both have to match in full. The northeast corner was set to (1, 2) by hand as a
  // marker that any recomputation would overwrite.
  tray->sig(make_sig(ZIO_SIG_REFRESH, 0, "UpperLeftCell"));
  tray->sig(make_sig(ZIO_SIG_SLOT, 0, "UpperLeftCellX"));
  windows.pump();
  EXPECT_NEAR(northeast().x, 1, 1e-9);
  EXPECT_NEAR(northeast().y, 2, 1e-9);

  tray->retrieve_northwest()->set_org(150.5, 60.25, 4);
  EXPECT_NEAR(northeast().x, 1, 1e-9) << "recomputed on the GUI thread, not in the notice";
  windows.pump();
  expect_derived({150.5, 60.25, 4});
  EXPECT_TRUE(presenter.boxes().empty());
}

TEST_F(tray_pages_test, the_ancillary_tray_is_not_rebuilt_under_a_running_job) {
  open_ancillary();
  const std::shared_ptr<CAncillaryTray> tray = zu_ancillary_tray();
  // Holding the old cell keeps its memory in use, so a rebuilt cell cannot get the same address
  // and pass for the old one in the comparisons below.
  const std::shared_ptr<CSlot> cell = tray->GetSlotMap().begin()->second;
  page.reset();
  {
    const held_job job;
    // Opening the page would normally derive the tray, so this checks two occasions under the job:
    // the opening and the corner change after it.
    page = std::make_unique<CDlgAncillaryTrayPos>(windows, shown, boxes, tray);
    page->CreatePanel(CPositionView::view_index);
    tray->retrieve_northwest()->set_org(260, 50, 0);
    windows.pump();
    EXPECT_EQ(tray->GetSlotMap().begin()->second, cell) << "the job's cells stay";
    // Skipping the rebuild must not cost the page its corner pages.
    EXPECT_NE(dynamic_cast<CDlgAncillaryTrayPos&>(*page).corner_page(tray_corners_page::southeast), nullptr);
  }
  // The job ended with the block, so this further change rebuilds the tray and the first entry of
  // the slot map becomes a new object.
  tray->retrieve_northwest()->set_org(270, 50, 0);
  windows.pump();
  EXPECT_NE(tray->GetSlotMap().begin()->second, cell);
}

TEST_F(tray_pages_test, an_ancillary_tray_that_cannot_be_derived_shows_why_and_the_page_stays) {
  boot({"tx50a", "Tray-to-Tray", {}, {{"use_ancillary_tray", "1"}}});
  // Set after the boot and before the page opens: with one column there is no distance between
  // columns to take a pitch from.
  option_io_tray_cols_set("1");
  boxes.gui_loop_started();
  page = std::make_unique<CDlgAncillaryTrayPos>(windows, shown, boxes, zu_ancillary_tray());
  page->CreatePanel(CPositionView::view_index);
  const std::string why = translate_str("Machine exception found.") +
                          " | Found an error with message:\nthe ancillary tray takes its pitch from a main tray of two columns at least.";
  EXPECT_EQ(presenter.texts(), std::vector<std::string>{why});
  EXPECT_TRUE(page->exists());
  zu_ancillary_tray()->retrieve_northwest()->set_org(150, 60, 4);
  windows.pump();
  // The first box comes from opening the page, the second from the corner change, so a failure
  // does not stop the page from trying again.
  EXPECT_EQ(presenter.texts(), (std::vector<std::string>{why, why}));
}

TEST_F(tray_pages_test, m_camera_hands_the_keyboard_focus_to_the_tray_page_once_the_corner_is_under_the_camera) {
  CDlgAutoTrayPos& tray_page = open_main(homed({"tx50a", "Tray-to-Tray", {}, {}}));
  CDlgSpotPos& corner = *tray_page.corner_page(tray_corners_page::northeast);
  // The focus is expected to move only when the camera really goes to the corner; a refusal of
  // either kind leaves it where the click put it.
  struct press_case {
    const char* name;
    bool door_open;
    bool busy;
    bool focused;
  };
  const press_case cases[] = {{"the machine lets it go", false, false, true},
                              {"the body check refuses", true, false, false},
                              {"a job runs", false, true, false}};
  for (const press_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The operator's click left the focus on the corner's page.
    shown.focus_window(corner.window());
    machine->card().set_input(conf_door_sensor_i(), c.door_open ? 0 : 1);
    {
      // An optional lets one code path run with or without a job, and its scope ends the job
      // before the next case.
      std::optional<held_job> job;
      if (c.busy) job.emplace();
      click(corner, CDlgSpotPos::camera_button);
    }
    EXPECT_EQ(shown.focused(), c.focused ? tray_page.window() : corner.window());
  }
  machine->card().set_input(conf_door_sensor_i(), 1);
  EXPECT_EQ(presenter.texts().size(), 2u) << "the door and the busy machine";
}

}  // namespace
