// The nozzle teaching pages on the simulated machine, without a toolkit: the group's layout per
// model, a nozzle's position and offset taught from the reference point, the four-nozzle grid
// offered after a far move of Nozzle1 (only the nozzles the head has), the z offset field, the moves
// under the fixed camera, the deactivation that raises and shuts the nozzle, and the refusals while
// a job runs.
#include "base/utils.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw.h"
#include "spot_page_fixture.h"
#include "store/config.h"
#include "ui/positioning/nozzle_control.h"
#include "ui/positioning/nozzle_pages.h"
#include "ui/positioning/point_pages.h"
#include "vision/zu_vision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Pages are opened either as a whole group or singly for one nozzle, and the fixture keeps them
// alive for the test. The teaching tests set known positions, move the camera and click Save; what
// is saved follows from the camera's place, and the offset is the head's reference point minus
// that place. A move makes its page the active one, and releasing it runs the deactivation that
// several tests check.
class nozzle_pages_test : public spot_page_fixture {
protected:
  // Group and pages refer to the machine's nozzles, so they are released before the base class
  // does its own clean-up.
  void TearDown() override {
    group.reset();
    nozzle_pages.clear();
    spot_page_fixture::TearDown();
  }

  void boot_model(const std::string& model) {
    boot_spots({model, "Tray-to-Tray", {{"machine_door_ensure", "true"}}, {}});
    // The door check is switched on in the options above, so the door input is set to 1, closed,
    // for the moves to be allowed. The card belongs to the booted machine, hence the order.
    machine->card().set_input(conf_door_sensor_i(), 1);
  }
  CDlgNozzlePos& page_of(std::size_t index) {
    auto page = std::make_shared<CDlgNozzlePos>(windows, shown, boxes, zu_nozzles().at(index));
    page->Create();
    // The stored pointer keeps the page alive, so the returned reference stays good until
    // nozzle_pages is cleared. Growth of the vector moves the pointers, not the pages.
    nozzle_pages.push_back(page);
    return *page;
  }
  static zu_point_t offset_of(const CZuNozzle& nozzle) {
    // The cast only makes GetOffset callable on a const nozzle. The values are copied out and
    // nothing is written.
    const CSlot_p& offset = const_cast<CZuNozzle&>(nozzle).GetOffset();
    return {offset.x, offset.y, offset.z};
  }
  // Only x and y are compared; a wrong z would go unnoticed here.
  static void expect_point(const zu_point_t& point, double x, double y, const std::string& what) {
    EXPECT_NEAR(point.x, x, 1e-6) << what;
    EXPECT_NEAR(point.y, y, 1e-6) << what;
  }

  std::shared_ptr<CDlgNozzlePosGroup> group;
  std::vector<std::shared_ptr<CDlgNozzlePos>> nozzle_pages;
};

TEST_F(nozzle_pages_test, the_group_lays_out_the_pages_of_the_model) {
  // The rally_point flag stands for two pages: a model has the rally point and the NG corner
  // together or neither.
  struct model_case {
    const char* model;
    std::size_t nozzles;
    bool rally_point;
  };
  for (const model_case& c : {model_case{"tx50a", 4, true}, model_case{"tx20", 1, false}}) {
    SCOPED_TRACE(c.model);
    boot_model(c.model);
    group = std::make_shared<CDlgNozzlePosGroup>(windows, shown, boxes, zu_nozzles());
    group->Create();
    ASSERT_EQ(group->nozzle_pages().size(), c.nozzles);
    // The expected order from left to right: reference point, nozzles, then rally point and NG
    // corner where the model has them.
    std::vector<const dialog_window*> row = {group->ref_point_page()};
    for (const auto& page : group->nozzle_pages()) row.push_back(page.get());
    ASSERT_EQ(group->rally_point_page() != nullptr, c.rally_point);
    ASSERT_EQ(group->ng_corner_page() != nullptr, c.rally_point);
    if (c.rally_point) {
      row.push_back(group->rally_point_page());
      row.push_back(group->ng_corner_page());
    }
    int x = 0;
    for (const dialog_window* page : row) {
      EXPECT_EQ(page->data().parent_panel, group->window().id);
      EXPECT_EQ(page->data().at.x, x);
      EXPECT_EQ(page->data().at.y, 0);
      // Each page starts where the one before it ends, so x is the running sum of the widths and a
      // gap or an overlap shows up at the next page.
      x += page->pixel_size().x;
    }
    for (std::size_t n = 0; n < c.nozzles; ++n)
      EXPECT_EQ(group->nozzle_pages()[n]->control(CDlgNozzlePos::title_group).text, zu_nozzles()[n]->GetNozzleName());
    const CDlgNozzleCtrlGroup& controls = *group->control_group();
    EXPECT_EQ(controls.data().at.x, CDlgNozzlePosGroup::control_group_at.x);
    EXPECT_EQ(controls.data().at.y, CDlgNozzlePosGroup::control_group_at.y);
    EXPECT_EQ(controls.controls().size(), c.nozzles);
    EXPECT_EQ(group->pixel_size().x, CDlgNozzlePosGroup::group_size.x);
    EXPECT_EQ(group->pixel_size().y, CDlgNozzlePosGroup::group_size.y);
    group.reset();
  }
}

TEST_F(nozzle_pages_test, saving_nozzle1_far_from_before_places_the_others_on_the_grid_when_asked) {
  boot_model("tx50a");
  // This is the reference point for the offsets below. With the camera at (568, 239) Nozzle1 gets
  // 525 - 568 = -43 and 233 - 239 = -6.
  zu_head()->set_org(525, 233, 0);
  const zu_nozzle_list nozzles = zu_nozzles();
  for (const auto& nozzle : nozzles) nozzle->set_org(500, 200, 0);
  struct answer_case {
    box_answer answer;
    std::vector<zu_point_t> positions;
    std::vector<zu_point_t> offsets;
  };
  // With yes the others follow from Nozzle1 by 40 in x and -36 in y: the fourth lands at (568 +
  // 40, 239 - 36) = (608, 203), with the offset (525 - 608, 233 - 203) = (-83, 30). The no case
  // comes first, because after a yes the others would no longer stand at (500, 200).
  const answer_case cases[] = {
      {box_answer::no, {{568, 239, 0}, {500, 200, 0}, {500, 200, 0}, {500, 200, 0}}, {{-43, -6, 0}}},
      {box_answer::yes,
       {{568, 239, 0}, {608, 239, 0}, {568, 203, 0}, {608, 203, 0}},
       {{-43, -6, 0}, {-83, -6, 0}, {-43, 30, 0}, {-83, 30, 0}}},
  };
  for (const answer_case& c : cases) {
    // Nozzle1 goes back to its old place in each pass. Otherwise the second save would find it
    // already at (568, 239), with no far move to ask about.
    nozzles[0]->set_org(500, 200, 0);
    CDlgNozzlePos& page = page_of(0);
    camera_at(568, 239);
    // The answer is queued before the click, because the question comes up while the click is
    // being handled.
    presenter.answer_next(c.answer);
    const std::size_t asked = presenter.boxes().size();
    click(page, CDlgNozzlePos::save_pos_button);
    ASSERT_EQ(presenter.boxes().size(), asked + 1);
    EXPECT_EQ(presenter.boxes().back().box.text, "Recalculate all site?");
    for (std::size_t n = 0; n < c.positions.size(); ++n)
      expect_point(*nozzles[n], c.positions[n].x, c.positions[n].y, "position of " + nozzles[n]->GetNozzleName());
    for (std::size_t n = 0; n < c.offsets.size(); ++n)
      expect_point(offset_of(*nozzles[n]), c.offsets[n].x, c.offsets[n].y, "offset of " + nozzles[n]->GetNozzleName());
    // The fields are filled through messages, so they are read after a pump.
    windows.pump();
    EXPECT_EQ(page.control(CDlgNozzlePos::x_edit).text, "568.00");
    EXPECT_EQ(page.control(CDlgNozzlePos::offset_x_edit).text, "-43.00");
    EXPECT_FALSE(page.control(CDlgNozzlePos::save_pos_button).enabled);
  }
}

TEST_F(nozzle_pages_test, the_grid_is_offered_only_for_nozzle1_moved_over_two_millimetres_on_the_models_with_it) {
  struct move_case {
    const char* model;
    std::size_t nozzle;
    double dx;
    bool asks;
  };
  // The limit is exclusive: a move of exactly 2.0 does not ask and 2.01 does. A move of 50 does
  // not ask either for the second nozzle of tx30 or for the first of tx50x.
  const move_case cases[] = {{"tx30", 0, 2.0, false}, {"tx30", 0, 2.01, true}, {"tx30", 1, 50, false}, {"tx50x", 0, 50, false}};
  for (const move_case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " nozzle " + std::to_string(c.nozzle) + " by " + std::to_string(c.dx));
    boot_model(c.model);
    zu_nozzles().at(c.nozzle)->set_org(100, 100, 0);
    CDlgNozzlePos& page = page_of(c.nozzle);
    camera_at(100 + c.dx, 100);
    // Queued in every case, so that a question, even one that should not come, is answered at once
    // and shows up in the count.
    presenter.answer_next(box_answer::no);
    const std::size_t asked = presenter.boxes().size();
    click(page, CDlgNozzlePos::save_pos_button);
    EXPECT_EQ(presenter.boxes().size(), asked + (c.asks ? 1 : 0));
    // The page belongs to this pass's machine and goes before the next model is booted.
    nozzle_pages.clear();
  }
}

TEST_F(nozzle_pages_test, a_two_nozzle_head_gets_only_its_second_nozzle_placed) {
  boot_model("tx50e");
  zu_head()->set_org(180, 100, 0);
  const zu_nozzle_list nozzles = zu_nozzles();
  ASSERT_EQ(nozzles.size(), 2u);
  CDlgNozzlePos& page = page_of(0);
  camera_at(150, 90);
  presenter.answer_next(box_answer::yes);
  click(page, CDlgNozzlePos::save_pos_button);
  ASSERT_EQ(presenter.texts(), std::vector<std::string>{" | Recalculate all site?"});
  // The second nozzle stands 40 to the right of the first, 150 + 40 = 190 at the same y. Its
  // offset is (180 - 190, 100 - 90) = (-10, 10). The grid's other two places have no nozzle here
  // and must simply be skipped.
  expect_point(*nozzles[1], 190, 90, "second nozzle");
  expect_point(offset_of(*nozzles[1]), -10, 10, "second offset");
}

TEST_F(nozzle_pages_test, the_z_offset_field_shows_the_nozzles_entry_of_four_numbers) {
  boot_model("tx50a");
  // Index 2 reads the third number of the option, so "0 0.5 1.25 1.5" shows 1.25.
  CDlgNozzlePos& page = page_of(2);
  struct text_case {
    const char* offsets;
    const char* shown;
  };
  // Three numbers, a doubled space or an entry that is no number leave the field empty rather than
  // showing part of the list. A valid entry is shown with two decimals, so -0.3 becomes "-0.30".
  const text_case cases[] = {
      {"0 0.5 1.25 1.5", "1.25"}, {"0 0.5 1.25", ""}, {"0  0.5 1.25 1.5", ""}, {"0 0.5 x 1.5", ""}, {"0.1 0.2 -0.3 0.4", "-0.30"}};
  for (const text_case& c : cases) {
    // The option is changed on another thread and joined, so the change is complete before this
    // thread's pump brings it into the field.
    std::thread([&c] { option_nozzle_z_offsets_set(c.offsets); }).join();
    windows.pump();
    EXPECT_EQ(page.control(CDlgNozzlePos::z_offset_edit).text, c.shown) << c.offsets;
  }
}

TEST_F(nozzle_pages_test, the_moves_bring_the_nozzle_under_the_fixed_camera_and_its_deactivation_raises_it) {
  boot_model("tx50a");
  zu_head()->set_org(525, 233, 0);
  const std::shared_ptr<CZuNozzle> nozzle = zu_nozzles().at(1);
  nozzle->set_org(565, 240, 0);
  // The offset agrees with the position: 525 - 565 = -40 and 233 - 240 = -7. Both moves below
  // therefore end at the same point, one from the taught position and the other from the reference
  // point minus the offset.
  nozzle->SetOffset({-40, -7, 0});
  CDlgNozzlePos& page = page_of(1);
  EXPECT_EQ(page.control(CDlgNozzlePos::offset_y_edit).text, "-7.00");

  click(page, CDlgNozzlePos::to_ref_button);
  expect_point(where(), 565, 240, "the taught position");
  EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::bare_nozzle);
  // Each move enables only its own Save button, so a position cannot be saved after the offset
  // move nor an offset after the position move.
  EXPECT_TRUE(page.control(CDlgNozzlePos::save_pos_button).enabled);
  EXPECT_FALSE(page.control(CDlgNozzlePos::save_offset_button).enabled);

  click(page, CDlgNozzlePos::to_fixed_button);
  expect_point(where(), 565, 240, "the nozzle over the reference point by its offset");
  EXPECT_TRUE(nozzle->IsDown());
  EXPECT_TRUE(page.control(CDlgNozzlePos::save_offset_button).enabled);
  EXPECT_FALSE(page.control(CDlgNozzlePos::save_pos_button).enabled) << "the first move's page was deactivated";

  camera_at(566, 238);
  // Lowered again after the camera move, so that finding the nozzle up after the save shows that
  // the save raised it.
  nozzle->Down(true, false);
  click(page, CDlgNozzlePos::save_offset_button);
  // Taken from the camera's place at the click: 525 - 566 = -41 and 233 - 238 = -5. The taught
  // position is a separate value and must not move with it.
  expect_point(offset_of(*nozzle), -41, -5, "offset");
  expect_point(*nozzle, 565, 240, "position unchanged");
  EXPECT_FALSE(nozzle->IsDown());
  EXPECT_EQ(where().z, parse_position_conf(conf_zero_position())->z);
  windows.pump();
  EXPECT_EQ(page.control(CDlgNozzlePos::offset_y_edit).text, "-7.00") << "Save Off. tells nothing";
  EXPECT_FALSE(page.control(CDlgNozzlePos::save_offset_button).enabled);

  click(page, CDlgNozzlePos::to_fixed_button);
  // Suction is switched on by hand, so the release below has both a lowered nozzle to raise and an
  // open valve to shut.
  nozzle->Suck();
  zu_avatar()->release_active();
  EXPECT_FALSE(nozzle->IsDown());
  EXPECT_FALSE(nozzle->IsSucking());
  EXPECT_FALSE(page.control(CDlgNozzlePos::save_offset_button).enabled);
  EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::none);
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(nozzle_pages_test, a_deactivation_with_a_cylinder_not_up_reports_it_and_still_mutes) {
  boot_model("tx50a");
  CDlgNozzlePos& page = page_of(0);
  click(page, CDlgNozzlePos::to_ref_button);
  ASSERT_EQ(zu_vision()->CurrentScenario(), CZuVision::bare_nozzle);
  // The sensor belongs to another nozzle than the page's own, so the check on deactivation looks
  // beyond the nozzle being taught.
  machine->card().set_input(conf_nozzle3_cylinder_sensor_i(), 0);
  zu_avatar()->release_active();
  EXPECT_EQ(presenter.texts(), std::vector<std::string>{" | Found an abnormal sensor status."});
  // The scenario must end even though the sensor check failed; otherwise it would stay on with no
  // page active.
  EXPECT_EQ(zu_vision()->CurrentScenario(), CZuVision::none);
  machine->card().set_input(conf_nozzle3_cylinder_sensor_i(), 1);
}

TEST_F(nozzle_pages_test, the_moves_refuse_while_a_job_runs_and_a_deactivation_then_moves_nothing) {
  boot_model("tx50a");
  CDlgNozzlePos& page = page_of(0);
  // Done before the job starts, so the page is active with its Save button enabled, and the
  // release below has something to deactivate.
  click(page, CDlgNozzlePos::to_ref_button);
  const zu_point_t before = where();
  {
    held_job job;
    for (const int button : {CDlgNozzlePos::to_ref_button, CDlgNozzlePos::to_fixed_button, CDlgNozzlePos::save_offset_button}) {
      click(page, button);
      EXPECT_EQ(presenter.texts().back(), " | Machine is busy.") << button;
    }
    // Lowered directly through the head, as a running job might do it. A deactivation that raised
    // this nozzle would interfere with the job.
    zu_head()->NozzleDown(0);
    zu_avatar()->release_active();
    EXPECT_TRUE(zu_nozzles().front()->IsDown()) << "the job's nozzle is left alone";
    // The page's own state is still cleared; only the machine's motion is left out while the job
    // runs.
    EXPECT_FALSE(page.control(CDlgNozzlePos::save_pos_button).enabled);
  }
  // One box for each of the three clicks, so the deactivation itself stayed silent.
  EXPECT_EQ(presenter.boxes().size(), 3u);
  EXPECT_EQ(where().x, before.x);
  EXPECT_EQ(where().z, before.z);
}

}  // namespace
