// The gate guard's XY page and the Ext. pages on the simulated machine, without a toolkit: the
// spot shown, M. Camera, Save, the part carried from the first socket to the spot and back (its
// clamp around it, bounded when the PLC is silent), the part put back when another page becomes
// active, the pin check against the simulated station, the refusals while a job runs, and the
// containers' pages four a row.
#include "base/locale.h"
#include "counting_page.h"
#include "machine/zu_fixtures.h"
#include "motion/zu_nozzle.h"
#include "sites/zu_clamp.h"
#include "sites/zu_device.h"
#include "store/config.h"
#include "site_pages_fixture.h"
#include "ui/positioning/fixture_pages.h"
#include "ui/positioning/xy_page.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Clicks through the gate guard's XY page on a homed machine and follows it by the head's
// position, the log, the PLC frames and the enabled buttons, then checks the fixer's container
// page. The normal sequence is M. Camera, optionally Save, then Pick and Place, each step enabling
// what may follow. The order of this array is the order of the digits that states() returns. Pick
// and place counts are measured from a baseline taken just before the page opens, since the log
// only grows.
constexpr int sequence_buttons[] = {CDlgXYPos::save_button, CDlgXYPos::pick_button, CDlgXYPos::place_button};

class xy_page_test : public site_pages_fixture {
protected:
  // Sets the spot before the page is built, so the page opens with known coordinates. The
  // configuration is taken by value because the gate guard's own entries are appended to it.
  CDlgXYPos& open_gate_guard(const std::string& model = "tx50a",
                             std::vector<std::pair<std::string, std::string>> config = {}) {
    config.emplace_back("gateguard_used", "true");
    config.emplace_back("gateguard_wait_time", "300");
    boot_homed({model, "Tray-to-Tray", std::move(config), {}});
    spot = zu_gateguard()->GetSlotMap().at("checkpoint");
    spot->set_org(150, 120, 2.5);
    m_picks = machine->log_count("Entered into:CZuHead::Pick");
    m_places = machine->log_count("Entered into:CZuHead::Place");
    return *open<CDlgGateguardPos>(zu_gateguard()).spot_pages().front();
  }
  // "1" for an enabled button, "0" for a disabled one: Save, Pick, Place.
  static std::string states(const CDlgXYPos& xy) {
    // After M. Camera the result is "110": Save and Pick are possible, and Place is not, as
    // nothing has been picked.
    std::string states;
    for (const int id : sequence_buttons) states += xy.control(id).enabled ? '1' : '0';
    return states;
  }
  // The head's picks and places since the page opened.
  std::size_t picks() const { return machine->log_count("Entered into:CZuHead::Pick") - m_picks; }
  std::size_t places() const { return machine->log_count("Entered into:CZuHead::Place") - m_places; }
  static zu_point_t where() { return zu_head_point(); }

  // The slot behind the page, kept so that a test can move it and read what Save wrote to it.
  std::shared_ptr<CSlot> spot;

private:
  std::size_t m_picks = 0;
  std::size_t m_places = 0;
};

TEST_F(xy_page_test, the_gate_guard_shows_one_page_for_its_spot_at_the_top_left) {
  CDlgXYPos& xy = open_gate_guard();
  const auto& container = dynamic_cast<const CDlgGateguardPos&>(*page);
  ASSERT_EQ(container.spot_pages().size(), 1u);
  EXPECT_EQ(xy.data().parent_panel, container.window().id);
  EXPECT_EQ(xy.data().at.x, 0);
  EXPECT_EQ(xy.data().at.y, 0);
  EXPECT_EQ(xy.control(CDlgXYPos::title_group).text, "Gateguard:checkpoint");
  EXPECT_EQ(xy.control(CDlgXYPos::x_edit).text, "150.00");
  EXPECT_EQ(xy.control(CDlgXYPos::z_edit).text, "2.50");
  EXPECT_EQ(states(xy), "000");
  EXPECT_EQ(container.pixel_size().x, 1000);
  EXPECT_EQ(container.pixel_size().y, 400);
  // The edits follow the slot once the messages are handled, and round to two decimals: 151.004
  // becomes "151.00".
  spot->set_org(151.004, 120, 2.5);
  settle();
  EXPECT_EQ(xy.control(CDlgXYPos::x_edit).text, "151.00");
}

TEST_F(xy_page_test, the_test_carries_a_part_from_the_first_socket_to_the_spot_and_back) {
  CDlgXYPos& xy = open_gate_guard();
  const std::shared_ptr<CZuClamp> clamp = zu_clamps().at("A1");

  click(xy, CDlgXYPos::camera_button);
  EXPECT_EQ(states(xy), "110");
  EXPECT_NEAR(where().x, 150, 1e-3) << "the camera over the spot";
  EXPECT_NEAR(where().y, 120, 1e-3);
  // Moves off the stored spot, so that Save has a new position to write and a Save that did
  // nothing would be noticed.
  zu_head()->JogXPlus(0.25);
  const zu_point_t taught = where();
  click(xy, CDlgXYPos::save_button);
  // Save switches itself off once the position is stored, while Pick stays available.
  EXPECT_EQ(states(xy), "010");
  EXPECT_EQ(spot->x, taught.x);
  EXPECT_EQ(spot->y, taught.y);
  EXPECT_EQ(spot->z, 2.5) << "z is kept";
  EXPECT_EQ(xy.control(CDlgXYPos::x_edit).text, fmt::format("{:0.2f}", taught.x));

  // Taken after Save, so the growth counted below comes from the clamp alone: two frames for the
  // pick and two more for the place, four in all.
  const std::size_t frames = machine->plc()->frame_texts().size();
  click(xy, CDlgXYPos::pick_button);
  EXPECT_EQ(states(xy), "001");
  EXPECT_EQ(picks(), 1u);
  EXPECT_FALSE(clamp->IsOn());
  EXPECT_EQ(machine->plc()->frame_texts().size(), frames + 2) << "the clamp on and off around the pick";
  EXPECT_NE(where().x, taught.x) << "the first nozzle, not the camera, over the spot";

  click(xy, CDlgXYPos::place_button);
  EXPECT_EQ(states(xy), "010");
  EXPECT_EQ(places(), 1u);
  EXPECT_FALSE(clamp->IsOn());
  EXPECT_EQ(machine->plc()->frame_texts().size(), frames + 4);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(xy_page_test, a_part_held_goes_back_to_its_socket_when_another_page_becomes_active) {
  CDlgXYPos& xy = open_gate_guard();
  click(xy, CDlgXYPos::camera_button);
  click(xy, CDlgXYPos::pick_button);
  ASSERT_EQ(places(), 0u);
  zu_avatar()->release_active();
  zu_avatar()->set_active(std::make_shared<counting_page>());
  // The put-back is triggered by the page losing its active place, without a click on Place.
  EXPECT_EQ(places(), 1u) << "put back";
  EXPECT_EQ(states(xy), "000");
  // This releases the counting page. The place count must stay at 1, or the part would have been
  // put back a second time.
  zu_avatar()->release_active();
  EXPECT_EQ(places(), 1u) << "once";
}

TEST_F(xy_page_test, pick_without_a_programmer_socket_moves_nothing_yet_holds_as_if_it_had_picked) {
  CDlgXYPos& xy = open_gate_guard();
  click(xy, CDlgXYPos::camera_button);
  // A copy of the device map, put back right after the click so that the checks and the teardown
  // find the sockets again.
  const zu_device_map sites = zu_devices();
  zu_devices_set({});
  const zu_point_t before = where();
  click(xy, CDlgXYPos::pick_button);
  zu_devices_set(sites);
  EXPECT_EQ(states(xy), "001");
  EXPECT_EQ(picks(), 0u);
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().y, before.y);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(xy_page_test, a_clamp_that_never_reports_on_ends_the_pick_after_two_seconds_with_nothing_held) {
  CDlgXYPos& xy = open_gate_guard("tx30");
  click(xy, CDlgXYPos::camera_button);
  // Set only after the camera has moved, so the silence first meets the clamp's request during
  // Pick.
  machine->plc()->set_fault(plc_simulator::fault::silence);
  const zu_point_t before = where();
  click(xy, CDlgXYPos::pick_button);
  EXPECT_EQ(presenter.texts(), std::vector<std::string>{" | " + translate_str("plc is not responding.")});
  // A pick that succeeds leaves "001"; here the buttons stay ready for another attempt.
  EXPECT_EQ(states(xy), "010") << "Pick again, nothing to place";
  EXPECT_EQ(picks(), 0u);
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().y, before.y);
}

TEST_F(xy_page_test, check_asks_the_station_and_shows_good_no_good_or_bad_after_the_failure) {
  CDlgXYPos& xy = open_gate_guard();
  // Only an answer without a text override counts as good, so even "text=OK" is shown as
  // "NO-GOOD". "BAD" is kept for a check that failed, and only that one brings a box.
  struct answer_case {
    const char* answer;
    const char* shown;
    bool box;
  };
  const answer_case cases[] = {
      {"", "GOOD", false},
      {"text=%23NG", "NO-GOOD", false},
      {"text=OK", "NO-GOOD", false},
      {"silent=1", "BAD", true},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.answer);
    machine->pin_check_station().answer(c.answer);
    // Boxes and requests pile up over the cases, so each case compares with the counts it started
    // from.
    const std::size_t boxes_before = presenter.boxes().size();
    const std::size_t asked = machine->pin_check_station().requests().size();
    click(xy, CDlgXYPos::check_button);
    EXPECT_EQ(xy.control(CDlgXYPos::check_result).text, c.shown);
    EXPECT_EQ(machine->pin_check_station().requests().size(), asked + 1);
    // Guards the calls of back() below, which need at least one box.
    ASSERT_EQ(presenter.boxes().size(), boxes_before + (c.box ? 1 : 0));
    if (c.box) {
      EXPECT_EQ(presenter.boxes().back().box.caption, translate_str("Machine exception found."));
      EXPECT_NE(presenter.boxes().back().box.text.find("3D pincheck Timed out"), std::string::npos);
    }
  }
}

TEST_F(xy_page_test, nothing_moves_and_nothing_is_checked_while_a_job_runs) {
  CDlgXYPos& xy = open_gate_guard();
  click(xy, CDlgXYPos::camera_button);
  const zu_point_t before = where();
  const std::size_t asked = machine->pin_check_station().requests().size();
  {
    // Lasts for all three clicks, so each is refused with a box of its own.
    const held_job job;
    for (const int button : {CDlgXYPos::camera_button, CDlgXYPos::pick_button, CDlgXYPos::check_button})
      click(xy, button);
  }
  EXPECT_EQ(presenter.boxes().size(), 3u);
  for (const std::string& text : presenter.texts()) EXPECT_EQ(text, " | " + translate_str("Machine is busy."));
  // The states that M. Camera left before the job, so a refused command does not move the sequence
  // on.
  EXPECT_EQ(states(xy), "110");
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().y, before.y);
  EXPECT_EQ(machine->pin_check_station().requests().size(), asked);
  EXPECT_EQ(xy.control(CDlgXYPos::check_result).text, "");
}

TEST_F(xy_page_test, m_camera_hands_the_keyboard_focus_to_the_gate_guard_page_also_when_the_body_check_refuses) {
  CDlgXYPos& xy = open_gate_guard();
  struct press_case {
    const char* name;
    bool door_open;
    bool busy;
    // True for the refused body check as well: here only a running job leaves the focus on the
    // spot's page.
    bool focused;
  };
  const press_case cases[] = {{"the machine lets it go", false, false, true},
                              {"the body check refuses", true, false, true},
                              {"a job runs", false, true, false}};
  for (const press_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The operator's click left the focus on the spot's page.
    shown.focus_window(xy.window());
    machine->card().set_input(conf_door_sensor_i(), c.door_open ? 0 : 1);
    {
      // Engaged only in the busy case, and destroyed before the focus is checked.
      std::optional<held_job> job;
      if (c.busy) job.emplace();
      click(xy, CDlgXYPos::camera_button);
    }
    EXPECT_EQ(shown.focused(), c.focused ? page->window() : xy.window());
  }
  machine->card().set_input(conf_door_sensor_i(), 1);
  EXPECT_EQ(presenter.texts().size(), 2u) << "the door and the busy machine";
}

TEST_F(xy_page_test, the_fixer_shows_a_spot_page_per_socket_of_the_layout_four_a_row) {
  // Two models, so that the pages are compared with each machine's own socket layout and not with
  // one fixed number.
  for (const char* model : {"tx50a", "tx50x"}) {
    SCOPED_TRACE(model);
    boot_homed({model, "Tray-to-Tray", {{"fixer_used", "true"}}, {}});
    const CDlgFixerPos& fixer = open<CDlgFixerPos>(zu_fixer());
    const CSlotFactory::slot_map spots = zu_fixer()->GetSlotMap();
    ASSERT_EQ(fixer.spot_pages().size(), spots.size());
    ASSERT_FALSE(spots.empty());
    const pixel_point size = fixer.spot_pages().front()->pixel_size();
    auto name = spots.begin();
    for (std::size_t n = 0; n < spots.size(); ++n, ++name) {
      const CDlgSpotPos& spot_page = *fixer.spot_pages()[n];
      // Pages and slot names advance together, four to a row: number 6 lies in column 2 of row 1.
      EXPECT_EQ(spot_page.data().at.x, size.x * static_cast<int>(n % 4)) << n;
      EXPECT_EQ(spot_page.data().at.y, size.y * static_cast<int>(n / 4)) << n;
      EXPECT_EQ(spot_page.control(CDlgSpotPos::title_group).text, "Fixer:" + name->first);
    }
    // Closes the page before the next model boots.
    page.reset();
  }
}

}  // namespace
