// The point pages of the nozzle teaching on the simulated machine, without a toolkit: the reference
// point taught and shown, the reject-tray corner stored with three decimals and followed through
// the option, the rally point, the z offsets probed at it with every nozzle (and the failure of
// one probe), their clearing, the refusals while a job runs and the option texts that are not
// three numbers.
#include "base/signals.h"
#include "base/utils.h"
#include "machine/zu_registry.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw.h"
#include "spot_page_fixture.h"
#include "store/config.h"
#include "ui/positioning/point_pages.h"
#include "vision/zu_vision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <cmath>
#include <thread>

namespace {

using ::testing::HasSubstr;

// Clicks the buttons of the reference point, reject corner and rally point pages on a simulated
// tx50a and checks what follows in the fields, button states, options, head position, vision
// scenario and message boxes. SetUp boots the machine with the door watched and closed; a test
// that needs a refusal changes a sensor input or holds a job afterwards. Pages come from open(),
// which keeps them alive until TearDown. For the z offsets, probe_heights() listens to the head's
// x and sets the simulated surface as a nozzle arrives, so it must run before the calibration is
// clicked.
class point_pages_test : public spot_page_fixture {
protected:
  void SetUp() override {
    spot_page_fixture::SetUp();
    // A pulse of 0.1 um on x and y: the head stands where a test puts it, to the fourth decimal.
    boot_spots({"tx50a",
                "Tray-to-Tray",
                {{"machine_door_ensure", "true"}, {"head_axis_x_pitch", "1"}, {"head_axis_y_pitch", "1"}},
                {}});
    // The door input has to read 1 before a page may move the head, as machine_door_ensure is on;
    // tests that want a refusal set it to 0 after this.
    machine->card().set_input(conf_door_sensor_i(), 1);
  }
  void TearDown() override {
    // The hook captures this and uses machine, so it is cut before the base teardown; a head move
    // signalled later would otherwise still run it. The pages go next, while the window system
    // they were made on still stands.
    probe_hook.disconnect();
    owned.clear();
    spot_page_fixture::TearDown();
  }

  // The returned reference stays valid because owned keeps a share of the page, so one test may
  // hold several pages open at once.
  template <typename PAGE>
  PAGE& open() {
    auto page = std::make_shared<PAGE>(windows, shown, boxes);
    page->Create();
    owned.push_back(page);
    return *page;
  }
  static std::vector<std::string> fields(const dialog_window& page, std::initializer_list<int> ids) {
    std::vector<std::string> texts;
    for (const int id : ids) texts.push_back(page.control(id).text);
    return texts;
  }
  // Each nozzle n offset by 10 n mm in x, so that the head's x over the rally point tells which
  // nozzle is there; the card's surface is then set to that nozzle's height, and from the nozzle
  // `door_opens_at` on the door opens as the head arrives.
  void probe_heights(const std::vector<double>& heights, int door_opens_at = -1) {
    const zu_nozzle_list nozzles = zu_nozzles();
    // The offset is negative because the head must stand further along x to bring the nozzle over
    // the point: with -20 for nozzle 2, the head goes to the rally x + 20.
    for (std::size_t n = 0; n < nozzles.size(); ++n) nozzles[n]->SetOffset({-10.0 * static_cast<double>(n), 0, 0});
    // Read once, when the hook is set: a rally point changed afterwards would no longer match the
    // positions the hook looks for.
    const double rally_x = parse_position_conf(option_rally_point_ord_get())->x;
    probe_hook = sig_head_x.connect([this, heights, rally_x, door_opens_at](double x) {
      const std::shared_ptr<CLinearAxis> z = zu_head()->axis_z();
      for (std::size_t n = 0; n < heights.size(); ++n) {
        // The positions are 10 mm apart, so with a tolerance of 0.01 at most one index matches;
        // elsewhere the surface and the door are left as they are.
        if (std::fabs(x - (rally_x + 10.0 * static_cast<double>(n))) > 0.01) continue;
        machine->card().set_probe_touch(z->axis(), z->pulses(heights[n]));
        // The default of -1 leaves the door closed throughout. With 2, nozzles 0 and 1 probe
        // normally and the door input drops once the head stands where nozzle 2 is over the point.
        if (door_opens_at >= 0 && static_cast<int>(n) >= door_opens_at) machine->card().set_input(conf_door_sensor_i(), 0);
      }
    });
  }

  std::vector<std::shared_ptr<dialog_window>> owned;
  boost::signals2::scoped_connection probe_hook;
};

TEST_F(point_pages_test, the_reference_point_is_shown_gone_to_and_saved_with_the_heads_z) {
  const std::shared_ptr<CZuHead> head = zu_head();
  head->set_org(525, 233, 1.5);
  CDlgRefPointPos& page = open<CDlgRefPointPos>();
  EXPECT_EQ(fields(page, {CDlgRefPointPos::x_edit, CDlgRefPointPos::y_edit}), (std::vector<std::string>{"525.00", "233.00"}));
  EXPECT_FALSE(page.control(CDlgRefPointPos::save_button).enabled);
  EXPECT_TRUE(page.control(CDlgRefPointPos::fixed_camera_button).enabled);
  EXPECT_EQ(page.control(CDlgRefPointPos::x_label).text, "X");

  click(page, CDlgRefPointPos::ref_point_button);
  EXPECT_EQ(where().x, 525);
  EXPECT_EQ(where().y, 233);
  EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::ref_point);
  EXPECT_TRUE(page.control(CDlgRefPointPos::save_button).enabled);

  // The head now stands 0.5 beyond the stored point and at another height, so Save has to take the
  // head's position: x 525 + 0.5 = 525.5, and z 4.25 in place of 1.5.
  head->JogXPlus(0.5);
  head->ZTo(4.25);
  click(page, CDlgRefPointPos::save_button);
  EXPECT_NEAR(head->x, 525.5, 1e-9);
  EXPECT_NEAR(head->z, 4.25, 1e-9) << "z is stored though not shown";
  EXPECT_EQ(page.control(CDlgRefPointPos::x_edit).text, "525.50");
  EXPECT_FALSE(page.control(CDlgRefPointPos::save_button).enabled);

  click(page, CDlgRefPointPos::fixed_camera_button);
  EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::bare_nozzle);

  // Another page's command deactivates it.
  click(page, CDlgRefPointPos::ref_point_button);
  zu_avatar()->release_active();
  EXPECT_FALSE(page.control(CDlgRefPointPos::save_button).enabled);
  EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::none);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list when no box was shown.
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(point_pages_test, a_reference_point_that_cannot_be_reached_is_reported_and_the_page_is_still_active) {
  CDlgRefPointPos& page = open<CDlgRefPointPos>();
  zu_head()->set_org(525, 233, 0);
  const zu_point_t before = where();
  machine->card().set_input(conf_door_sensor_i(), 0);
  click(page, CDlgRefPointPos::ref_point_button);
  ASSERT_EQ(presenter.texts().size(), 1u);
  EXPECT_THAT(presenter.texts()[0], HasSubstr("Security door is not ready."));
  EXPECT_EQ(where().x, before.x);
  EXPECT_TRUE(page.control(CDlgRefPointPos::save_button).enabled) << "the present position may be saved";
  // Save going off on release shows that the failed move still registered the page with the
  // avatar; an enabled button alone would not tell.
  zu_avatar()->release_active();
  EXPECT_FALSE(page.control(CDlgRefPointPos::save_button).enabled) << "the page was made active";
}

TEST_F(point_pages_test, a_nozzle_that_does_not_report_raised_keeps_the_head_where_it_is) {
  CDlgRefPointPos& page = open<CDlgRefPointPos>();
  zu_head()->set_org(525, 233, 0);
  const zu_point_t before = where();
  // With this input at 0 nozzle 2 does not report itself raised, and the head must not travel
  // then; the button ends in an error box but still makes Save available.
  machine->card().set_input(conf_nozzle2_cylinder_sensor_i(), 0);
  click(page, CDlgRefPointPos::ref_point_button);
  EXPECT_EQ(presenter.texts(), std::vector<std::string>{" | Failed to activate the reference point."});
  EXPECT_EQ(presenter.boxes().front().box.icon, box_icon::error);
  EXPECT_EQ(where().x, before.x);
  EXPECT_TRUE(page.control(CDlgRefPointPos::save_button).enabled);
  machine->card().set_input(conf_nozzle2_cylinder_sensor_i(), 1);
}

TEST_F(point_pages_test, the_reject_corner_is_stored_with_three_decimals_and_follows_its_option) {
  CDlgNgPos& page = open<CDlgNgPos>();
  const std::vector<int> xyz = {CDlgNgPos::x_edit, CDlgNgPos::y_edit, CDlgNgPos::z_edit};
  EXPECT_EQ(fields(page, {CDlgNgPos::x_edit, CDlgNgPos::y_edit, CDlgNgPos::z_edit}),
            (std::vector<std::string>{"560.00", "80.00", "0.00"}));

  click(page, CDlgNgPos::corner_button);
  EXPECT_EQ(where().x, 560);
  EXPECT_EQ(where().y, 80);
  EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::ng_corner);
  ASSERT_TRUE(page.control(CDlgNgPos::save_button).enabled);

  // Four decimals are reachable with the pitch set in SetUp, so the stored text shows the
  // rounding: 560.1234 becomes 560.123 in the option and 560.12 in the field.
  camera_at(560.1234, 80.5);
  zu_head()->ZTo(12.25);
  click(page, CDlgNgPos::save_button);
  EXPECT_EQ(option_get_text(*option_find("ng_corner_ord")), "560.123 80.500 12.250");
  windows.pump();
  EXPECT_EQ(fields(page, {CDlgNgPos::x_edit, CDlgNgPos::y_edit, CDlgNgPos::z_edit}),
            (std::vector<std::string>{"560.12", "80.50", "12.25"}));
  EXPECT_FALSE(page.control(CDlgNgPos::save_button).enabled);
  EXPECT_EQ(where().z, parse_position_conf(conf_zero_position())->z) << "z back at the zero height";

  // A write through the option interface from another thread shows too.
  std::thread([] { option_ng_corner_ord_set("100 50 1"); }).join();
  // The thread was joined, so its write is finished and the page's message is already queued. The
  // fields show 1.00 for a stored 1: they format the parsed numbers and do not copy the text.
  windows.pump();
  EXPECT_EQ(fields(page, {CDlgNgPos::x_edit, CDlgNgPos::y_edit, CDlgNgPos::z_edit}),
            (std::vector<std::string>{"100.00", "50.00", "1.00"}));

  zu_avatar()->release_active();
  EXPECT_FALSE(page.control(CDlgNgPos::save_button).enabled);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(point_pages_test, an_option_point_that_is_not_three_numbers_leaves_the_fields_empty_and_its_move_ends_in_a_box) {
  struct page_case {
    const char* option;
    const char* text;
    std::function<dialog_window&()> open;
    int move_button;
    std::vector<int> fields;
    // Whether the click makes the page active although its move fails: true for the corner and
    // mark buttons, false for the calibration.
    bool activates;
  };
  const page_case cases[] = {
      {"ng_corner_ord", "560 80", [this]() -> dialog_window& { return open<CDlgNgPos>(); }, CDlgNgPos::corner_button,
       {CDlgNgPos::x_edit, CDlgNgPos::y_edit, CDlgNgPos::z_edit}, true},
      {"ng_corner_ord", "560 80 -", [this]() -> dialog_window& { return open<CDlgNgPos>(); }, CDlgNgPos::corner_button,
       {CDlgNgPos::x_edit, CDlgNgPos::y_edit, CDlgNgPos::z_edit}, true},
      {"rally_point_ord", "560 180", [this]() -> dialog_window& { return open<CDlgNozzlesExtra>(); },
       CDlgNozzlesExtra::mark_button, {CDlgNozzlesExtra::x_edit, CDlgNozzlesExtra::y_edit}, true},
      {"rally_point_ord", "560 x 0", [this]() -> dialog_window& { return open<CDlgNozzlesExtra>(); },
       CDlgNozzlesExtra::mark_button, {CDlgNozzlesExtra::x_edit, CDlgNozzlesExtra::y_edit}, true},
      {"rally_point_ord", "560 x 0", [this]() -> dialog_window& { return open<CDlgNozzlesExtra>(); },
       CDlgNozzlesExtra::calibrate_button, {CDlgNozzlesExtra::x_edit, CDlgNozzlesExtra::y_edit}, false},
  };
  for (const page_case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " \"" + c.text + "\"");
    option_set_text(*option_find(c.option), c.text);
    // Taken anew in each case, since the log keeps the records of earlier cases with the same
    // option.
    const std::size_t records = machine->log_count(std::string(c.option) + " is not three numbers");
    dialog_window& page = c.open();
    for (const int id : c.fields) EXPECT_EQ(page.control(id).text, "") << id;
    EXPECT_EQ(machine->log_count(std::string(c.option) + " is not three numbers"), records + 1);
    const zu_point_t before = where();
    const std::size_t boxes_before = presenter.boxes().size();
    click(page, c.move_button);
    ASSERT_EQ(presenter.boxes().size(), boxes_before + 1);
    EXPECT_THAT(presenter.texts().back(), HasSubstr("Machine exception found. | "));
    EXPECT_THAT(presenter.texts().back(), HasSubstr(std::string(c.option) + " is not three numbers: \"" + c.text + "\""));
    EXPECT_EQ(where().x, before.x);
    EXPECT_EQ(page.control(CDlgNgPos::save_button).enabled, c.activates) << "the page went on and was made active";
    zu_avatar()->release_active();
  }
}

TEST_F(point_pages_test, the_rally_mark_saves_x_and_y_with_z_zero) {
  CDlgNozzlesExtra& page = open<CDlgNozzlesExtra>();
  EXPECT_EQ(fields(page, {CDlgNozzlesExtra::x_edit, CDlgNozzlesExtra::y_edit}), (std::vector<std::string>{"560.00", "180.00"}));
  const int three[] = {CDlgNozzlesExtra::save_button, CDlgNozzlesExtra::calibrate_button, CDlgNozzlesExtra::clear_button};
  for (const int id : three) EXPECT_FALSE(page.control(id).enabled) << id;
  click(page, CDlgNozzlesExtra::mark_button);
  EXPECT_EQ(where().x, 560);
  EXPECT_EQ(where().y, 180);
  EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::rally_point);
  for (const int id : three) EXPECT_TRUE(page.control(id).enabled) << id;

  camera_at(561.5, 179.25);
  // A height that must not reach the option: the rally point is saved with z 0.000 while the head
  // stays at 25.
  zu_head()->ZTo(25.0);
  click(page, CDlgNozzlesExtra::save_button);
  EXPECT_EQ(option_get_text(*option_find("rally_point_ord")), "561.500 179.250 0.000");
  EXPECT_EQ(where().z, 25.0) << "the head stays";
  windows.pump();
  EXPECT_EQ(fields(page, {CDlgNozzlesExtra::x_edit, CDlgNozzlesExtra::y_edit}), (std::vector<std::string>{"561.50", "179.25"}));
  EXPECT_FALSE(page.control(CDlgNozzlesExtra::save_button).enabled);
  // Save is spent after one use, but the page is still active, so the offsets can be probed
  // without going to the mark again.
  EXPECT_TRUE(page.control(CDlgNozzlesExtra::calibrate_button).enabled);

  zu_avatar()->release_active();
  for (const int id : three) EXPECT_FALSE(page.control(id).enabled) << id;
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(point_pages_test, the_z_offsets_are_each_nozzles_height_less_the_reference_nozzles) {
  struct offsets_case {
    int reference;
    const char* offsets;
  };
  // With nozzle 0 as reference, 10.0 is taken from the heights: 0, 0.2, -0.1, 0.1. With nozzle 2
  // it is 9.9, which gives 0.1, 0.3, 0, 0.2. The reference nozzle's own entry is 0.000.
  const offsets_case cases[] = {{0, "0.000 0.200 -0.100 0.100"}, {2, "0.100 0.300 0.000 0.200"}};
  probe_heights({10.0, 10.2, 9.9, 10.1});
  CDlgNozzlesExtra& page = open<CDlgNozzlesExtra>();
  for (const offsets_case& c : cases) {
    option_set_text(*option_find("last_ref_nozzle"), std::to_string(c.reference));
    // The command is posted straight to the window, so it runs although the mark was not clicked
    // first and the button is disabled. The fixture confirms the warning dialog.
    click(page, CDlgNozzlesExtra::calibrate_button);
    EXPECT_EQ(option_nozzle_z_offsets_value(), c.offsets) << c.reference;
  }
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(point_pages_test, a_failed_probe_names_its_nozzle_and_stores_nothing) {
  option_nozzle_z_offsets_set_value("0.5 0.5 0.5 0.5");
  // The door opens at nozzle 2, after nozzles 0 and 1 have been probed; the error names that
  // nozzle and the two heights already found are dropped.
  probe_heights({10.0, 10.2, 9.9, 10.1}, 2);
  CDlgNozzlesExtra& page = open<CDlgNozzlesExtra>();
  click(page, CDlgNozzlesExtra::calibrate_button);
  EXPECT_EQ(presenter.texts(),
            std::vector<std::string>{
                "Machine exception found. | Found an error with message:\nFailed to probe height of rally point using nozzle (2)"});
  EXPECT_EQ(option_nozzle_z_offsets_value(), "0.5 0.5 0.5 0.5");
}

TEST_F(point_pages_test, the_calibration_asks_first_and_clearing_asks_too) {
  option_nozzle_z_offsets_set_value("0.5 0.5 0.5 0.5");
  CDlgNozzlesExtra& page = open<CDlgNozzlesExtra>();
  // The calibration asks by the modal warning dialog, which the fixture cancels now; clearing asks
  // by a box, answered through presenter instead.
  confirm_warning = false;
  const zu_point_t before = where();
  click(page, CDlgNozzlesExtra::calibrate_button);
  EXPECT_EQ(option_nozzle_z_offsets_value(), "0.5 0.5 0.5 0.5");
  EXPECT_EQ(where().x, before.x) << "nothing probed";

  struct clear_case {
    box_answer answer;
    const char* offsets;
  };
  // No comes first, while the offsets are still 0.5 and can be seen to stay; after yes they would
  // be zero already.
  for (const clear_case& c : {clear_case{box_answer::no, "0.5 0.5 0.5 0.5"}, clear_case{box_answer::yes, "0 0 0 0"}}) {
    // Queued before the click, because the box opens and is answered while the click is being
    // pumped.
    presenter.answer_next(c.answer);
    click(page, CDlgNozzlesExtra::clear_button);
    EXPECT_EQ(presenter.boxes().back().box.text, "Clear Z/Offsets?");
    EXPECT_EQ(option_nozzle_z_offsets_value(), c.offsets);
  }
}

TEST_F(point_pages_test, the_moves_refuse_while_a_job_runs) {
  CDlgNgPos& corner = open<CDlgNgPos>();
  CDlgNozzlesExtra& rally = open<CDlgNozzlesExtra>();
  CDlgRefPointPos& ref = open<CDlgRefPointPos>();
  const std::pair<dialog_window*, int> moves[] = {{&corner, CDlgNgPos::corner_button},
                                                  {&corner, CDlgNgPos::save_button},
                                                  {&rally, CDlgNozzlesExtra::mark_button},
                                                  {&rally, CDlgNozzlesExtra::calibrate_button},
                                                  {&ref, CDlgRefPointPos::ref_point_button}};
  const zu_point_t before = where();
  // Compared at the end because the corner's Save is among the clicks and must not write either.
  const std::string corner_text = option_ng_corner_ord_get();
  {
    held_job job;
    for (const auto& [page, button] : moves) {
      click(*page, button);
      EXPECT_EQ(presenter.texts().back(), " | Machine is busy.") << button;
    }
  }
  EXPECT_EQ(presenter.boxes().size(), std::size(moves));
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().z, before.z);
  EXPECT_EQ(option_ng_corner_ord_get(), corner_text);
}

}  // namespace
