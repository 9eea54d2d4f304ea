// The manual nozzle control and the nozzle and tower-light strip on the simulated machine, without
// a toolkit: the step and the turns, a step that is not a number, the cylinder or gripper buttons
// per model, the lamps on the 1 s timer, the layout of two controls a row, the radios of the
// nozzles the head has and the default nozzle, and the tower light's outputs.
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw.h"
#include "spot_page_fixture.h"
#include "store/config.h"
#include "store/settings.h"
#include "ui/panels/status_panel.h"
#include "ui/positioning/nozzle_control.h"
#include "ui/positioning/nozzle_selector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// The fixture owns at most one group of nozzle controls and one strip, both built on the machine
// booted last. Texts and clicks are posted to their windows, while timers move only when a test
// advances the clock. Tests that go through several models drop the group or strip before the next
// boot, since it belongs to the machine being replaced.
class nozzle_control_test : public spot_page_fixture {
protected:
  void TearDown() override {
    // Both windows are released before the base class does its own clean-up, because they work on
    // that machine's nozzles and outputs.
    controls.reset();
    strip.reset();
    spot_page_fixture::TearDown();
  }

  // The reference points into the group held by the fixture and is dead once controls is reset or
  // opened again. An index beyond the model's nozzles throws.
  CDlgNozzleCtrl& open(const std::string& model, std::size_t nozzle = 0) {
    boot_spots({model, "Tray-to-Tray", {}, {}});
    controls = std::make_shared<CDlgNozzleCtrlGroup>(windows, shown, boxes);
    controls->Create();
    return *controls->controls().at(nozzle);
  }
  // The text is only posted. Messages are handled in order, so it reaches the field before the
  // click that follows.
  void type_step(CDlgNozzleCtrl& control, const std::string& text) {
    windows.post(control.window(), wm_control_value, CDlgNozzleCtrl::step_edit, control_value{text, false, -1});
  }
  // One full period makes the lamp timer due, and the pump then lets the control handle it.
  // Without this step the lamps keep their old colour.
  void tick() {
    clock.advance(CDlgNozzleCtrl::lamp_period);
    windows.pump();
  }
  // A turn may still be under way when the click returns, so the angle is read only after waiting
  // for it to end.
  static double angle_of(CZuNozzle& nozzle) {
    nozzle.RotateWait();
    return nozzle.GetAngle();
  }
  void toggle(int id, bool checked) {
    windows.post(strip->window(), wm_control_value, id, control_value{"", checked, -1});
    windows.post(strip->window(), wm_command, id);
    windows.pump();
  }

  std::shared_ptr<CDlgNozzleCtrlGroup> controls;
  std::shared_ptr<CDlgNozzleSelector> strip;
};

TEST_F(nozzle_control_test, the_turn_buttons_turn_by_the_step_and_the_angle_follows) {
  CDlgNozzleCtrl& control = open("tx50a", 1);
  const std::shared_ptr<CZuNozzle> nozzle = zu_nozzles().at(1);
  // Nozzle names count from one while the list counts from zero, so index 1 is "Nozzle2".
  EXPECT_EQ(control.control(CDlgNozzleCtrl::title_group).text, "Nozzle2");
  EXPECT_EQ(control.control(CDlgNozzleCtrl::step_edit).text, "90");
  EXPECT_TRUE(control.control(CDlgNozzleCtrl::cw_button).enabled);
  const double start = angle_of(*nozzle);
  // The turned value is the sum since the start, not the turn of that case: 90, then back to 0,
  // then -45.5, and a step of 0 leaves it at -45.5.
  struct turn_case {
    int button;
    const char* step;
    double turned;
  };
  const turn_case cases[] = {{CDlgNozzleCtrl::cw_button, "90", 90},
                             {CDlgNozzleCtrl::ccw_button, "90", 0},
                             {CDlgNozzleCtrl::ccw_button, "45.5", -45.5},
                             {CDlgNozzleCtrl::cw_button, "0", -45.5}};
  for (const turn_case& c : cases) {
    type_step(control, c.step);
    click(control, c.button);
    EXPECT_NEAR(angle_of(*nozzle) - start, c.turned, 1e-6) << c.button << " by " << c.step;
    // angle_of has waited for the turn, but the field changes only when the window's messages are
    // handled, so a pump is needed before reading it.
    windows.pump();
    EXPECT_EQ(control.control(CDlgNozzleCtrl::angle_edit).text, to_fixed_text(nozzle->GetAngle(), 2));
  }
  // Restore goes to the absolute angle 0, not to the angle the test started from.
  click(control, CDlgNozzleCtrl::restore_button);
  EXPECT_NEAR(angle_of(*nozzle), 0, 1e-6);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();

  // The spin keeps the step within 0 to 360.
  windows.post(control.window(), wm_control_value, CDlgNozzleCtrl::step_spin, control_value{"", false, 361});
  click(control, CDlgNozzleCtrl::step_spin);
  // The position 361 posted for the spin is one past the upper limit and comes out as 360.
  EXPECT_EQ(control.control(CDlgNozzleCtrl::step_edit).text, "360");
}

TEST_F(nozzle_control_test, a_step_that_is_no_number_or_too_far_turns_nothing_and_is_shown) {
  CDlgNozzleCtrl& control = open("tx50a");
  const std::shared_ptr<CZuNozzle> nozzle = zu_nozzles().front();
  const double start = angle_of(*nozzle);
  // "1e" and "12+" begin like numbers but do not end as one. "1e12" is a proper number and is
  // refused for its size instead.
  for (const char* step : {"", "abc", "90x", "1e", "12+", "1e12"}) {
    // Counted before each step, so that every single text must bring exactly one box and a missing
    // one cannot be hidden by another's.
    const std::size_t shown_before = presenter.boxes().size();
    type_step(control, step);
    click(control, CDlgNozzleCtrl::cw_button);
    ASSERT_EQ(presenter.boxes().size(), shown_before + 1) << step;
    EXPECT_THAT(presenter.texts().back(), HasSubstr("Machine exception found. | ")) << step;
    EXPECT_EQ(angle_of(*nozzle), start) << step;
  }
  // The first box belongs to the empty text, which is why the quotes in the message enclose
  // nothing.
  EXPECT_THAT(presenter.texts().front(), HasSubstr("The step is not a number: \"\""));
}

TEST_F(nozzle_control_test, ascend_and_descend_drive_the_cylinder_or_the_gripper_and_the_lamps_follow_the_timer) {
  // Each model answers both questions through different nozzle calls. On tx50a the lamp follows
  // IsCylinderReady. On tx20 Descend clamps and the lamp is lit while unclamped, so there it is
  // dark after Descend and red after Ascend.
  struct model_case {
    const char* model;
    std::function<bool(CZuNozzle&)> lowered;
    std::function<bool(CZuNozzle&)> lamp_on;
  };
  const model_case cases[] = {
      {"tx50a", [](CZuNozzle& n) { return n.IsDown(); }, [](CZuNozzle& n) { return n.IsCylinderReady(); }},
      {"tx20", [](CZuNozzle& n) { return !n.IsUnclamped(); }, [](CZuNozzle& n) { return n.IsUnclamped(); }},
  };
  for (const model_case& c : cases) {
    SCOPED_TRACE(c.model);
    CDlgNozzleCtrl& control = open(c.model);
    CZuNozzle& nozzle = *zu_nozzles().front();
    // Down, up, down takes the nozzle through both directions, so a button that does nothing
    // cannot pass by finding the wanted state already there.
    for (const bool down : {true, false, true}) {
      click(control, down ? CDlgNozzleCtrl::descend_button : CDlgNozzleCtrl::ascend_button);
      EXPECT_EQ(c.lowered(nozzle), down) << "down " << down;
      tick();
      EXPECT_EQ(control.control(CDlgNozzleCtrl::cylinder_lamp).colour,
                lamp_colour(c.lamp_on(nozzle) ? lamp_bitmap::red : lamp_bitmap::dark));
    }
    for (const bool held : {true, false}) {
      machine->card().script_air_sensor(nozzle.GetNozzleId(), {held});
      tick();
      EXPECT_EQ(control.control(CDlgNozzleCtrl::vacuum_lamp).colour, lamp_colour(held ? lamp_bitmap::red : lamp_bitmap::dark));
    }
    machine->card().script_air_sensor(nozzle.GetNozzleId(), {});
    // Both states are checked after each button: puffing must end the sucking begun just before,
    // and Shut must end both.
    for (const auto& [button, sucking, puffing] :
         {std::tuple{CDlgNozzleCtrl::suck_button, true, false}, std::tuple{CDlgNozzleCtrl::puff_button, false, true},
          std::tuple{CDlgNozzleCtrl::shut_button, false, false}}) {
      click(control, button);
      EXPECT_EQ(nozzle.IsSucking(), sucking) << button;
      EXPECT_EQ(nozzle.IsPuffing(), puffing) << button;
    }
    EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
    // The group is dropped before the next pass boots another model. The references control and
    // nozzle are not used after this.
    controls.reset();
  }
}

TEST_F(nozzle_control_test, the_controls_stand_two_a_row_and_the_turns_refuse_while_a_job_runs) {
  CDlgNozzleCtrl& first = open("tx50a");
  ASSERT_EQ(controls->controls().size(), 4u);
  const pixel_point size = first.pixel_size();
  for (std::size_t i = 0; i < 4; ++i) {
    const dialog_data& data = controls->controls()[i]->data();
    EXPECT_EQ(data.parent_panel, controls->window().id);
    // Column is i % 2 and row is i / 2, so the fourth control, i = 3, stands at (size.x, size.y).
    EXPECT_EQ(data.at.x, static_cast<int>(i % 2) * size.x) << i;
    EXPECT_EQ(data.at.y, static_cast<int>(i / 2) * size.y) << i;
  }
  CZuNozzle& nozzle = *zu_nozzles().front();
  const double start = angle_of(nozzle);
  {
    // The job covers just the two clicks. Turning and lowering are both refused, and the nozzle is
    // then found at its old angle and still up.
    held_job job;
    click(first, CDlgNozzleCtrl::cw_button);
    click(first, CDlgNozzleCtrl::descend_button);
  }
  EXPECT_EQ(presenter.texts(), (std::vector<std::string>{" | Machine is busy.", " | Machine is busy."}));
  EXPECT_EQ(angle_of(nozzle), start);
  EXPECT_FALSE(nozzle.IsDown());
}

TEST_F(nozzle_control_test, the_strip_offers_the_heads_nozzles_and_switches_the_tower_light) {
  // The enabled list always has four entries, one per radio, even for tx50e, whose head has just
  // two nozzles. The default nozzle counts from zero, so 3 is the fourth.
  struct strip_case {
    const char* model;
    int default_nozzle;
    std::vector<bool> enabled;
  };
  const strip_case cases[] = {{"tx50e", 1, {true, true, false, false}}, {"tx50a", 3, {true, true, true, true}}};
  for (const strip_case& c : cases) {
    SCOPED_TRACE(c.model);
    boot_spots({c.model, "Tray-to-Tray", {}, {{"default_nozzle", std::to_string(c.default_nozzle)}}});
    strip = std::make_shared<CDlgNozzleSelector>(windows, shown, boxes);
    strip->Create();
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(strip->control(CDlgNozzleSelector::nozzle_radios[i]).enabled, c.enabled[i]) << i;
      EXPECT_EQ(strip->control(CDlgNozzleSelector::nozzle_radios[i]).checked, static_cast<int>(i) == c.default_nozzle) << i;
    }
    // Both cases start with another default, so reading 0 from the option proves that the click
    // stored it.
    toggle(CDlgNozzleSelector::nozzle_radios[0], true);
    EXPECT_EQ(option_default_nozzle_value(), 0);
    EXPECT_TRUE(strip->control(CDlgNozzleSelector::nozzle_radios[0]).checked);
    strip.reset();
  }

  // The strip is opened again on tx50a, the machine booted in the last pass.
  strip = std::make_shared<CDlgNozzleSelector>(windows, shown, boxes);
  strip->Create();
  struct light_case {
    int box;
    // A function rather than a number, so the output is looked up when the check runs, on the
    // machine booted by then.
    std::int32_t (*output)();
  };
  const light_case lights[] = {{CDlgNozzleSelector::red_box, conf_alarm_red_o},
                               {CDlgNozzleSelector::yellow_box, conf_alarm_yellow_o},
                               {CDlgNozzleSelector::green_box, conf_alarm_green_o},
                               {CDlgNozzleSelector::buzz_box, conf_alarm_buzz_o}};
  for (const light_case& l : lights) {
    EXPECT_FALSE(strip->control(l.box).checked);
    // On and then off, so each output is seen to follow the box both ways and is off again before
    // the next box is tried.
    for (const bool on : {true, false}) {
      toggle(l.box, on);
      EXPECT_EQ(comizoa_read_output(l.output()), on ? 1 : 0) << l.box;
    }
  }
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

}  // namespace

namespace {

TEST_F(nozzle_control_test, a_default_nozzle_out_of_range_is_shown_and_the_strip_still_opens) {
  boot_spots({"tx50a", "Tray-to-Tray", {}, {}});
  // Valid values run from 0 to 3, so 4 is the first one past the end. It is stored after the boot
  // and before the strip opens, so the strip is what meets it.
  settings_set_int64("default_nozzle", 4);
  strip = std::make_shared<CDlgNozzleSelector>(windows, shown, boxes);
  strip->Create();
  ASSERT_EQ(presenter.texts().size(), 1u);
  EXPECT_THAT(presenter.texts()[0], HasSubstr("Machine exception found. | "));
  // The bad value must cost no more than one message: all four radios stay usable, and picking one
  // is the way back to a valid setting.
  for (const int radio : CDlgNozzleSelector::nozzle_radios) EXPECT_TRUE(strip->control(radio).enabled) << radio;
  toggle(CDlgNozzleSelector::nozzle_radios[2], true);
  EXPECT_EQ(option_default_nozzle_value(), 2) << "a choice stores a valid value again";
}

}  // namespace
