// The teaching selector and the scenario buttons on the simulated machine, without a toolkit: the
// pages a machine gets and the page shown at start, the nozzle strip below them, the switch that releases the active teaching
// page (a tray corner's page under the camera among them), a switch with no page shown before it
// (on a machine without media), and the scenario each button switches the vision object to.
#include "avatar/zu_avatar.h"
#include "counting_page.h"
#include "machine/zu_registry.h"
#include "sim_machine.h"
#include "ui/positioning/device_pages.h"
#include "ui/positioning/fixture_pages.h"
#include "ui/positioning/nozzle_selector.h"
#include "ui/positioning/positioning_view.h"
#include "ui/positioning/scenario_buttons.h"
#include "ui/positioning/spot_page.h"
#include "ui/positioning/teaching_selector.h"
#include "ui/positioning/tray_pages.h"
#include "ui_fixture.h"
#include "vision/zu_vision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Drives CDlgMuxPos and CDlgScenarios through posted window messages and reads back control
// states, shown pages, the log and the vision scenario. start() boots the machine before it builds
// the selector, since the media configured at boot decide which pages exist. press() is how a test
// switches pages, and enabled_buttons() and shown_pages() turn the outcome into lists. Both lists
// follow the order of this array, so expected lists have to be written in that order too. One
// fixture instance may start several machines in turn, and such tests drop the selector before the
// next boot.
constexpr int every_button[] = {CDlgMuxPos::ref_point_button, CDlgMuxPos::ext_button,       CDlgMuxPos::tray_button,
                                CDlgMuxPos::ancillary_button, CDlgMuxPos::tape_in_button,   CDlgMuxPos::tape_in2_button,
                                CDlgMuxPos::tape_out_button,  CDlgMuxPos::tube_in_button,   CDlgMuxPos::tube_out_button,
                                CDlgMuxPos::devices_button};

class teaching_selector_test : public sim_machine_test {
protected:
  // The active page is released while the selector, which owns the real pages, still exists. The
  // windows go next, then the vision object is muted, and the base class tears down last. Both
  // global objects are tested for null, so a test that ended before they were there still gets
  // through.
  void TearDown() override {
    if (zu_avatar()) zu_avatar()->release_active();
    selector.reset();
    scenarios.reset();
    if (zu_vision()) zu_vision()->Mute();
    sim_machine_test::TearDown();
  }

  // The reference returned points into the fixture's selector and dies with selector.reset() or
  // the next start(). Calling start() again without a reset would boot the new machine while the
  // old selector still exists, because the assignment destroys the old one only after the new one
  // is built.
  CDlgMuxPos& start(const sim_machine_setup& setup,
                    std::span<const teaching_page_row> pages = CDlgMuxPos::program_pages()) {
    boot(setup);
    boxes.gui_loop_started();
    selector = std::make_unique<CDlgMuxPos>(windows, shown, boxes, pages);
    selector->CreatePanel(CPositionView::view_index);
    return *selector;
  }
  // Queues the button's new value ahead of its command, as a click on a radio button does, and
  // only then pumps, so one call handles both. Nothing stops a press on a disabled button here;
  // refusing it is left to the code under test.
  void press(int button) {
    windows.post(selector->window(), wm_control_value, button, control_value{"", true, -1});
    windows.post(selector->window(), wm_command, button);
    windows.pump();
  }
  // The buttons whose page was built, in the order of every_button.
  std::vector<int> enabled_buttons() const {
    std::vector<int> enabled;
    for (const int button : every_button)
      if (selector->control(button).enabled) enabled.push_back(button);
    return enabled;
  }
  // Returns a list and not a single button, so that two pages shown at once, or none, make a
  // comparison fail. page_of() gives null for a button without a page, hence the test before
  // data() is read.
  std::vector<int> shown_pages() const {
    std::vector<int> pages;
    for (const int button : every_button)
      if (const dialog_window* page = selector->page_of(button); page && page->data().shown) pages.push_back(button);
    return pages;
  }

  // The window system comes first because the renderer and the prompter are built on it. Members
  // are destroyed in reverse order, so the selector and the scenario panel go before everything
  // they refer to.
  window_system windows;
  scripted_presenter presenter;
  recording_renderer shown{windows};
  // The same presenter fills both of the prompter's presenter arguments, so the tests have one
  // place to look for message boxes.
  prompter boxes{windows, presenter, presenter};
  std::unique_ptr<CDlgMuxPos> selector;
  std::unique_ptr<CDlgScenarios> scenarios;
};

TEST_F(teaching_selector_test, a_machine_gets_the_pages_of_its_media_and_starts_on_the_first) {
  // The start page is not simply the first in the list. For "TapeIn-to-TapeOut" with tray_as_trash
  // "0" the list begins with ref_point_button, yet the page shown is that of tape_in_button.
  struct machine_case {
    const char* name;
    sim_machine_setup setup;
    std::vector<int> pages;
    int start;
  };
  using M = CDlgMuxPos;
  const machine_case cases[] = {
      // The sockets and nozzle pages never show at start.
      {"tray", {"tx50a", "Tray-to-Tray", {}, {}}, {M::ref_point_button, M::tray_button, M::devices_button}, M::tray_button},
      {"tray and tube input",
       {"tx50a", "TubeIn-to-Tray", {}, {}},
       {M::ref_point_button, M::tray_button, M::tube_in_button, M::devices_button},
       M::tray_button},
      {"tray and ancillary tray",
       {"tx50a", "Tray-to-Tray", {}, {{"use_ancillary_tray", "1"}}},
       {M::ref_point_button, M::tray_button, M::ancillary_button, M::devices_button},
       M::tray_button},
      {"a reject tray in the tray's place",
       {"tx50a", "TapeIn-to-TapeOut", {}, {{"tray_as_trash", "1"}}},
       {M::ref_point_button, M::tray_button, M::tape_in_button, M::tape_in2_button, M::tape_out_button, M::devices_button},
       M::tray_button},
      {"no tray: the tape in first",
       {"tx50a", "TapeIn-to-TapeOut", {}, {{"tray_as_trash", "0"}}},
       {M::ref_point_button, M::tape_in_button, M::tape_in2_button, M::tape_out_button, M::devices_button},
       M::tape_in_button},
      {"tubes: the tube in first",
       {"tx50a", "TubeIn-to-TubeOut", {}, {}},
       {M::ref_point_button, M::tube_in_button, M::tube_out_button, M::devices_button},
       M::tube_in_button},
      {"gate guard and fixer",
       {"tx50a", "Tray-to-Tray", {{"gateguard_used", "true"}, {"fixer_used", "true"}}, {{"use_ancillary_tray", "0"}}},
       {M::ref_point_button, M::ext_button, M::tray_button, M::devices_button},
       M::tray_button},
  };
  for (const machine_case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.setup);
    EXPECT_EQ(enabled_buttons(), c.pages);
    // Checked in both directions: an enabled button without a page fails, and so does a page
    // behind a disabled button.
    for (const int button : every_button)
      EXPECT_EQ(selector->page_of(button) != nullptr, selector->control(button).enabled) << button;
    EXPECT_EQ(shown_pages(), std::vector<int>{c.start});
    EXPECT_EQ(selector->current_page(), selector->page_of(c.start));
    for (const int button : every_button) EXPECT_EQ(selector->control(button).checked, button == c.start) << button;
    // All pages share one parent and one position, so they lie on top of each other. That is why
    // exactly one of them may be shown at a time.
    for (const int button : c.pages) {
      const dialog_window& page = *selector->page_of(button);
      EXPECT_EQ(page.data().parent_panel, selector->window().id);
      EXPECT_EQ(page.data().at.x, CDlgMuxPos::page_at.x);
      EXPECT_EQ(page.data().at.y, CDlgMuxPos::page_at.y);
    }
    const CDlgNozzleSelector* strip = selector->nozzle_selector();
    // An ASSERT and not an EXPECT, since the lines below dereference the strip.
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->data().parent_panel, selector->window().id);
    EXPECT_TRUE(strip->data().shown);
    EXPECT_EQ(strip->data().at.x, CDlgMuxPos::nozzle_selector_at.x);
    EXPECT_EQ(strip->data().at.y, CDlgMuxPos::nozzle_selector_at.y);
    EXPECT_EQ(selector->pixel_size().x, CDlgMuxPos::selector_size.x);
    EXPECT_EQ(selector->pixel_size().y, CDlgMuxPos::selector_size.y);
    // Drops this case's windows before the next case boots another machine.
    selector.reset();
  }
  // Showing the start page is not a switch from nothing: across all cases it must not write the
  // line that a first switch without a shown page writes.
  EXPECT_EQ(machine->log_count("weird pointer"), 0u);
}

// The counting page takes the place of an active teaching page and is made active again before
// each press, so every switch has something to release. The expected counts are running totals: 1
// after the first press, 2 after the repeat, 3 after the tray.
TEST_F(teaching_selector_test, a_switch_releases_the_active_page_and_shows_one_page_at_a_time) {
  start({"tx50a", "Tray-to-Tray", {}, {{"use_ancillary_tray", "1"}}});
  const auto page = std::make_shared<counting_page>();
  struct step {
    int button;
    int deactivations;
  };
  // Pressing the page already shown shows it again and still deactivates.
  const step steps[] = {{CDlgMuxPos::ancillary_button, 1}, {CDlgMuxPos::ancillary_button, 2}, {CDlgMuxPos::tray_button, 3}};
  for (const step& s : steps) {
    zu_avatar()->set_active(page);
    press(s.button);
    EXPECT_EQ(page->deactivations, s.deactivations) << s.button;
    EXPECT_EQ(shown_pages(), std::vector<int>{s.button});
    EXPECT_EQ(selector->current_page(), selector->page_of(s.button));
    EXPECT_TRUE(selector->control(s.button).checked);
  }
  // A button without a page has no command: nothing changes and nothing is released.
  zu_avatar()->set_active(page);
  press(CDlgMuxPos::tape_in_button);
  // Still the total left by the last step, although the counting page was active again when the
  // button was pressed.
  EXPECT_EQ(page->deactivations, 3);
  EXPECT_EQ(selector->current_page(), selector->page_of(CDlgMuxPos::tray_button));
  EXPECT_EQ(machine->log_count("weird pointer"), 0u);
}

// Here the active page is a real corner page. Its camera button enables the teaching buttons and
// gives the vision object a scenario, and pressing the button of the tray page, which is already
// shown, has to undo both.
TEST_F(teaching_selector_test, a_switch_deactivates_a_corner_page_under_the_camera) {
  sim_machine_setup setup{"tx50a", "Tray-to-Tray", {{"machine_door_ensure", "true"}}, {}};
  setup.home = true;
  start(setup);
  // A cast to a reference throws when the page is of another type, so the test fails here and does
  // not go on with a wrong page.
  auto& tray_page = dynamic_cast<CDlgAutoTrayPos&>(*selector->page_of(CDlgMuxPos::tray_button));
  CDlgSpotPos& corner = *tray_page.corner_page(tray_corners_page::northwest);
  windows.post(corner.window(), wm_command, CDlgSpotPos::camera_button);
  windows.pump();
  // Without these two preconditions the checks after the switch would prove nothing: the buttons
  // would be disabled and the scenario none simply because the camera was never started.
  ASSERT_TRUE(corner.control(CDlgSpotPos::save_button).enabled);
  ASSERT_NE(zu_vision()->CurrentScenario(), CZuVision::none);
  press(CDlgMuxPos::tray_button);
  for (const int button : {CDlgSpotPos::save_button, CDlgSpotPos::auto_pos_button, CDlgSpotPos::pick_button})
    EXPECT_FALSE(corner.control(button).enabled) << button;
  EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::none);
  // The streamed text is evaluated only when the expectation fails, that is when there is a box,
  // so front() is not called on an empty list.
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

// Two fixtures share one button. The case with both configured is the one that settles the
// precedence, the fixer winning over the gate guard.
TEST_F(teaching_selector_test, ext_shows_the_fixer_when_the_machine_has_one_else_the_gate_guard) {
  struct fixture_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> config;
    bool fixer;
  };
  const fixture_case cases[] = {
      {"gate guard", {{"gateguard_used", "true"}}, false},
      {"fixer", {{"fixer_used", "true"}}, true},
      {"both", {{"gateguard_used", "true"}, {"fixer_used", "true"}}, true},
  };
  for (const fixture_case& c : cases) {
    SCOPED_TRACE(c.name);
    start({"tx50a", "Tray-to-Tray", c.config, {}});
    press(CDlgMuxPos::ext_button);
    const dialog_window* shown_page = selector->current_page();
    ASSERT_NE(shown_page, nullptr);
    // The two casts together pin the type: one must succeed and the other fail, so a page of some
    // third type is caught as well.
    EXPECT_EQ(dynamic_cast<const CDlgFixerPos*>(shown_page) != nullptr, c.fixer);
    EXPECT_EQ(dynamic_cast<const CDlgGateguardPos*>(shown_page) != nullptr, !c.fixer);
    EXPECT_EQ(shown_pages(), std::vector<int>{CDlgMuxPos::ext_button});
    // Going on to the devices page shows that the Ext. page is hidden again, whichever of the two
    // it was.
    press(CDlgMuxPos::devices_button);
    EXPECT_NE(dynamic_cast<const CDlgDevicePosGroup*>(selector->current_page()), nullptr);
    EXPECT_EQ(shown_pages(), std::vector<int>{CDlgMuxPos::devices_button});
    selector.reset();
  }
}

TEST_F(teaching_selector_test, a_switch_with_no_page_shown_before_logs_and_shows_the_page) {
  // As the sockets page, which never shows at start: the tray's row that may not start.
  std::vector<teaching_page_row> rows(CDlgMuxPos::program_pages().begin(), CDlgMuxPos::program_pages().end());
  // With the flag cleared in every row of this copy no page qualifies for the start, while the
  // tray page is still built and can be reached by its button.
  for (teaching_page_row& row : rows) row.may_start = false;
  start({"tx50a", "Tray-to-Tray", {}, {}}, rows);
  EXPECT_EQ(selector->current_page(), nullptr);
  EXPECT_EQ(shown_pages(), std::vector<int>{});
  press(CDlgMuxPos::tray_button);
  EXPECT_EQ(machine->log_count("weird pointer"), 1u);
  EXPECT_EQ(shown_pages(), std::vector<int>{CDlgMuxPos::tray_button});
  press(CDlgMuxPos::tray_button);
  // The second press finds the tray page shown, so the count stays at 1.
  EXPECT_EQ(machine->log_count("weird pointer"), 1u);
}

TEST_F(teaching_selector_test, a_machine_of_programmers_and_nozzles_only_starts_on_no_page_and_its_first_switch_logs) {
  sim_machine_setup setup{"tx50a", "Tray-to-Tray", {}, {}};
  // Leaves the machine without its media although the setup names "Tray-to-Tray", so only the
  // socket and devices pages remain, and neither may be shown at start.
  setup.media = false;
  start(setup);
  // The extra parentheses keep the preprocessor from taking the comma inside the braces for one
  // between macro arguments.
  EXPECT_EQ(enabled_buttons(), (std::vector<int>{CDlgMuxPos::ref_point_button, CDlgMuxPos::devices_button}));
  EXPECT_EQ(selector->current_page(), nullptr);
  EXPECT_EQ(shown_pages(), std::vector<int>{});
  for (const int button : every_button) EXPECT_FALSE(selector->control(button).checked) << button;
  EXPECT_EQ(machine->log_count("weird pointer"), 0u);

  // The log count is a running total, so the 1 from the first press is expected again after the
  // later ones.
  struct step {
    int button;
    std::size_t weird;
  };
  // Only the first switch finds no page shown before it.
  const step steps[] = {{CDlgMuxPos::devices_button, 1}, {CDlgMuxPos::ref_point_button, 1}, {CDlgMuxPos::devices_button, 1}};
  for (const step& s : steps) {
    press(s.button);
    EXPECT_EQ(machine->log_count("weird pointer"), s.weird) << s.button;
    EXPECT_EQ(shown_pages(), std::vector<int>{s.button});
    EXPECT_EQ(selector->current_page(), selector->page_of(s.button));
  }
  EXPECT_NE(dynamic_cast<const CDlgDevicePosGroup*>(selector->current_page()), nullptr);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

// No selector is built here: the scenario panel needs only the window system and the renderer. The
// counting page is there to show that these buttons, unlike a page switch, leave the active page
// alone.
TEST_F(teaching_selector_test, each_scenario_button_switches_the_vision_object_and_leaves_the_active_page) {
  boot({"tx50a", "Tray-to-Tray", {}, {}});
  boxes.gui_loop_started();
  scenarios = std::make_unique<CDlgScenarios>(windows, shown);
  scenarios->CreatePanel(CPositionView::view_index);
  const auto page = std::make_shared<counting_page>();
  zu_avatar()->set_active(page);
  struct button_case {
    int id;
    const char* caption;
    CZuVision::SCENARIO scenario;
  };
  const button_case cases[] = {
      {CDlgScenarios::socket_button, "Socket/Cell", CZuVision::socket_cell},
      {CDlgScenarios::footprint_button, "Footprint", CZuVision::footprint},
      {CDlgScenarios::identity_button, "Identity", CZuVision::identity},
      {CDlgScenarios::output_button, "Output/Cell", CZuVision::output_cell},
      {CDlgScenarios::input_button, "Input/Cell", CZuVision::input_cell},
  };
  // Held for the whole test, so each comparison reads the same object while the switching threads
  // work on it.
  const std::shared_ptr<CZuVision> vision = zu_vision();
  for (const button_case& c : cases) {
    EXPECT_EQ(scenarios->control(c.id).text, c.caption);
    windows.post(scenarios->window(), wm_command, c.id);
    windows.pump();
    // The switch runs on a thread of its own.
    for (int i = 0; i < 200 && vision->CurrentScenario() != c.scenario; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The wait above ends on the wanted scenario or after 200 rounds of 25 ms, about five seconds.
    // This check tells the two apart, so a switch that never happens fails the case and does not
    // hang the test.
    EXPECT_EQ(vision->CurrentScenario(), c.scenario) << c.caption;
  }
  EXPECT_EQ(page->deactivations, 0);
}

}  // namespace
