// The head jog panel on the simulated machine, without a toolkit: the step tables and the jog
// mapping, the fields following the motion events, Go (x/y) and Go (z) with typed texts, M. and
// the refusals while a job runs or the body check fails.
#include "avatar/zu_avatar.h"
#include "counting_page.h"
#include "machine/zu_registry.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "sim_machine.h"
#include "store/config.h"
#include "ui/positioning/head_jog_panel.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using ::testing::HasSubstr;

// Every test starts with a homed head and a fresh panel on it. Input is posted to the panel's
// window and pumped by hand, so a test decides when the panel handles it. Results are read on two
// sides: where() gives the head's real position and field() the text the panel shows, and the two
// agree only after the motion events have been pumped.
class head_jog_panel_test : public sim_machine_test {
protected:
  void SetUp() override {
    sim_machine_test::SetUp();
    sim_machine_setup setup{"tx50a", "Tray-to-Tray", {{"machine_door_ensure", "true"}}, {}};
    setup.home = true;
    boot(setup);
    // The homing ends by queueing the nozzles' turns to zero on the I/O service; a motion event of
    // theirs arriving after a typed text would put the head's position back into the fields.
    for (const std::shared_ptr<CZuNozzle>& nozzle : zu_nozzles()) nozzle->RotateWait();
    boxes.gui_loop_started();
    panel = std::make_unique<CDlgHeadPos>(windows, shown, boxes, zu_head());
    panel->Create();
  }
  // The panel works on the machine's head, so it is destroyed before the base class does its own
  // clean-up.
  void TearDown() override {
    panel.reset();
    sim_machine_test::TearDown();
  }

  // The first pump handles the command itself. The second gives a turn to messages posted in the
  // meantime, such as the field updates a motion brings.
  void click(int id) {
    windows.post(panel->window(), wm_command, id);
    windows.pump();
    windows.pump();
  }
  // The radio's checked state goes in first and the click second, so the handler finds the new
  // choice already made.
  void choose(int radio) {
    windows.post(panel->window(), wm_control_value, radio, control_value{"", true, -1});
    click(radio);
  }
  // No command is sent: the text just lies in the field until a button reads it or a motion event
  // overwrites it.
  void type(int edit, const std::string& text) {
    windows.post(panel->window(), wm_control_value, edit, control_value{text, false, -1});
    windows.pump();
  }
  static zu_point_t where() { return zu_head_point(); }
  std::string field(int id) const { return panel->control(id).text; }

  // The order of these members matters. The renderer and the prompter are built from the window
  // system and the presenter, and members are constructed from top to bottom and destroyed from
  // bottom to top, so the panel goes first.
  window_system windows;
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
  std::unique_ptr<CDlgHeadPos> panel;
};

TEST_F(head_jog_panel_test, a_fresh_panel_shows_the_head_and_jogs_left_by_the_smallest_step) {
  EXPECT_TRUE(panel->control(1145).checked);
  EXPECT_TRUE(panel->control(1094).checked);
  EXPECT_EQ(panel->control(CDlgHeadPos::xy_group).text, "X,Y");
  EXPECT_EQ(panel->control(CDlgHeadPos::z_group).text, "Z");
  const zu_point_t before = where();
  EXPECT_EQ(field(CDlgHeadPos::x_edit), fmt::format("{:0.2f}", before.x));
  click(CDlgHeadPos::left_button);
  // Left raises x and Right lowers it, as the table in the next test shows too. The step of 0.02
  // comes from the radio checked on opening.
  EXPECT_NEAR(where().x, before.x + 0.02, 1e-6);
  EXPECT_EQ(field(CDlgHeadPos::x_edit), fmt::format("{:0.2f}", before.x + 0.02)) << "the field follows the motion event";
  EXPECT_EQ(machine->log_count("XY Coefficient: 0"), 1u);
}

TEST_F(head_jog_panel_test, each_button_moves_its_axis_by_the_chosen_step) {
  // The three differences are signed axis positions, not screen directions. The radio belongs to
  // one group only, X,Y or Z, and so must be paired with a button of that group.
  struct jog_case {
    int radio;
    int button;
    double dx, dy, dz;
  };
  const jog_case cases[] = {
      {1093, CDlgHeadPos::front_button, 0, 100, 0}, {1092, CDlgHeadPos::rear_button, 0, -20, 0},
      {1098, CDlgHeadPos::right_button, -1, 0, 0},  {1089, CDlgHeadPos::left_button, 0.1, 0, 0},
      {1097, CDlgHeadPos::down_button, 0, 0, 5},    {1095, CDlgHeadPos::up_button, 0, 0, -0.2},
      {1094, CDlgHeadPos::down_button, 0, 0, 0.05},
  };
  // The head counts its Z axis downwards: Z minus (Down) raises the axis position.
  for (const jog_case& c : cases) {
    choose(c.radio);
    // Read anew for each case, because the moves add up: Rear by 20 starts from where Front by 100
    // ended. Only the difference is compared.
    const zu_point_t before = where();
    click(c.button);
    const zu_point_t after = where();
    EXPECT_NEAR(after.x - before.x, c.dx, 1e-6) << c.radio << "/" << c.button;
    EXPECT_NEAR(after.y - before.y, c.dy, 1e-6) << c.radio << "/" << c.button;
    EXPECT_NEAR(after.z - before.z, c.dz, 1e-6) << c.radio << "/" << c.button;
    EXPECT_EQ(field(CDlgHeadPos::z_edit), fmt::format("{:0.2f}", after.z));
  }
  const std::string log = machine->log();
  // The search for the unit starts at the coefficient's place in the log, so a unit logged earlier
  // does not count. The assertion stops the test if there is no such place to start from.
  const auto coefficient = log.find("XY Coefficient: 5");
  ASSERT_NE(coefficient, std::string::npos);
  EXPECT_NE(log.find("unit: millimeter", coefficient), std::string::npos);
  EXPECT_EQ(machine->log_count("Z Coefficient: 3"), 1u);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(head_jog_panel_test, go_moves_to_typed_numbers_and_refuses_other_text_without_moving) {
  type(CDlgHeadPos::z_edit, "3.5");
  click(CDlgHeadPos::go_z_button);
  EXPECT_NEAR(where().z, 3.5, 1e-6);
  EXPECT_EQ(field(CDlgHeadPos::z_edit), "3.50");

  // The list covers letters, a number with a tail, nothing at all, and "nan" and "inf". The C
  // library's strtod accepts those last two as numbers, so parsing alone would not keep them from
  // becoming a target.
  for (const char* text : {"abc", "12x", "", "nan", "inf"}) {
    const zu_point_t before = where();
    type(CDlgHeadPos::x_edit, text);
    click(CDlgHeadPos::go_xy_button);
    type(CDlgHeadPos::z_edit, text);
    click(CDlgHeadPos::go_z_button);
    // Compared exactly and not with a tolerance: a refused text must cause no motion whatever.
    EXPECT_EQ(where().x, before.x) << text;
    EXPECT_EQ(where().z, before.z) << text;
  }
  // Five texts, each tried with both Go buttons, give ten boxes.
  EXPECT_EQ(presenter.boxes().size(), 10u);
  EXPECT_THAT(presenter.texts().front(), HasSubstr("\"abc\" is not a position."));
}

TEST_F(head_jog_panel_test, typed_text_is_replaced_by_the_next_motion_event) {
  const std::string shown_x = field(CDlgHeadPos::x_edit);
  type(CDlgHeadPos::x_edit, "999");
  // Up moves only z, so x stays where it was. The event still rewrites the x field, and "999"
  // gives way to the text shown before.
  click(CDlgHeadPos::up_button);
  EXPECT_EQ(field(CDlgHeadPos::x_edit), shown_x);
}

TEST_F(head_jog_panel_test, maintenance_releases_the_active_page_even_when_the_body_check_refuses) {
  const auto page = std::make_shared<counting_page>();
  zu_avatar()->set_active(page);
  // With the door sensor at 0 the body check refuses the move. The active page must be released
  // all the same, so the release comes before the check.
  machine->card().set_input(conf_door_sensor_i(), 0);
  const zu_point_t before = where();
  click(CDlgHeadPos::maintenance_button);
  EXPECT_EQ(page->deactivations, 1);
  EXPECT_EQ(presenter.texts(), (std::vector<std::string>{" | Do keep door closed, while machine is powered on."}));
  EXPECT_EQ(where().x, before.x);

  // With the sensor back at 1 the same button moves the head, and the box count stays at the one
  // from the refusal.
  machine->card().set_input(conf_door_sensor_i(), 1);
  click(CDlgHeadPos::maintenance_button);
  EXPECT_EQ(presenter.boxes().size(), 1u) << presenter.texts().back();
  // A change on either axis is enough, since the maintenance position may share one coordinate
  // with the start.
  EXPECT_TRUE(where().x != before.x || where().y != before.y) << "the camera went to the maintenance position";
  EXPECT_EQ(page->deactivations, 1) << "the page was forgotten at the first release";
}

TEST_F(head_jog_panel_test, nothing_moves_while_a_job_runs) {
  // Held to the end of the test, so that all five buttons, jogs, both Go buttons and M., meet the
  // busy machine and bring one box each.
  const held_job job;
  const zu_point_t before = where();
  for (const int button : {CDlgHeadPos::left_button, CDlgHeadPos::up_button, CDlgHeadPos::go_xy_button,
                           CDlgHeadPos::go_z_button, CDlgHeadPos::maintenance_button}) {
    click(button);
  }
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().z, before.z);
  EXPECT_EQ(presenter.boxes().size(), 5u);
  for (const std::string& text : presenter.texts()) EXPECT_EQ(text, " | Machine is busy.");
}

}  // namespace
