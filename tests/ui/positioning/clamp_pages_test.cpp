// The clamp buttons on the simulated machine, without a toolkit: a page per clamp in two rows, the
// lamp set at the opening and by the page's own buttons only, a PLC that refuses the switch, and the
// refusal while a job runs.
#include "base/locale.h"
#include "site_pages_fixture.h"
#include "ui/panels/status_panel.h"
#include "ui/positioning/clamp_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class clamp_pages_test : public site_pages_fixture {
protected:
  CDlgClampPosGroup& open_group(const std::string& model) {
    boot({model, "Tray-to-Tray", {}, {}});
    boxes.gui_loop_started();
    return open<CDlgClampPosGroup>(zu_clamps());
  }
  // Finds a page by the name it shows, so a wrong label fails the test as well. The exception ends
  // a test that asks for a clamp without a page. The reference holds as long as the group does.
  static CDlgClampPos& page_of(const CDlgClampPosGroup& group, const std::string& clamp) {
    for (const auto& page : group.pages())
      if (page->control(CDlgClampPos::name_label).text == clamp) return *page;
    throw std::logic_error("no page for " + clamp);
  }
};

TEST_F(clamp_pages_test, the_clamps_stand_in_two_rows_a_column_per_site_letter) {
  struct model_case {
    const char* model;
    std::vector<std::string> top;
    std::vector<std::string> bottom;
  };
  const model_case cases[] = {
      {"tx50a", {"Clamp_A1", "Clamp_B1", "Clamp_C1", "Clamp_D1"}, {"Clamp_A2", "Clamp_B2", "Clamp_C2", "Clamp_D2"}},
      {"tx50x", {"Clamp_A1", "Clamp_B1", "Clamp_C1"}, {"Clamp_A2", "Clamp_B2", "Clamp_C2"}},
      {"tx50e", {"Clamp_A1", "Clamp_B1"}, {"Clamp_A2", "Clamp_B2"}},
  };
  for (const model_case& c : cases) {
    SCOPED_TRACE(c.model);
    const CDlgClampPosGroup& group = open_group(c.model);
    ASSERT_EQ(group.pages().size(), c.top.size() + c.bottom.size());
    // The first page serves as the unit of the grid; the positions of the others are divided by
    // its size to get column and row.
    const pixel_point size = group.pages().front()->pixel_size();
    std::vector<std::string> rows[2];
    for (const auto& clamp_page : group.pages()) {
      EXPECT_EQ(clamp_page->data().parent_panel, group.window().id);
      ASSERT_EQ(clamp_page->data().at.x % size.x, 0);
      const int row = clamp_page->data().at.y / size.y;
      // Checked with ASSERT because the row is used as an index into the two lists just below.
      ASSERT_LT(row, 2);
      // The column must equal the number of pages already found in that row: the third page of a
      // row stands at 2 * size.x. A gap, an overlap or another order breaks this.
      EXPECT_EQ(static_cast<std::size_t>(clamp_page->data().at.x / size.x), rows[row].size()) << "left to right";
      rows[row].push_back(clamp_page->control(CDlgClampPos::name_label).text);
      EXPECT_EQ(clamp_page->control(CDlgClampPos::on_button).text, "On");
      EXPECT_EQ(clamp_page->control(CDlgClampPos::off_button).text, "Off");
    }
    EXPECT_EQ(rows[0], c.top);
    EXPECT_EQ(rows[1], c.bottom);
    EXPECT_EQ(group.pixel_size().x, static_cast<int>(c.top.size()) * size.x);
    EXPECT_EQ(group.pixel_size().y, 2 * size.y);
    // Closes the group before the next round boots another model, as its pages belong to the
    // clamps of the present machine.
    page.reset();
  }
}

TEST_F(clamp_pages_test, the_lamp_shows_the_clamp_at_the_opening_and_then_follows_only_its_own_buttons) {
  boot({"tx50a", "Tray-to-Tray", {}, {}});
  boxes.gui_loop_started();
  const std::shared_ptr<CZuClamp> b1 = zu_clamps().at("B1");
  // Switched before the group is opened, so the green lamp can come only from reading the clamp at
  // the opening.
  b1->Switch(true);
  CDlgClampPosGroup& group = open<CDlgClampPosGroup>(zu_clamps());
  CDlgClampPos& a1 = page_of(group, "Clamp_A1");
  CDlgClampPos& on_page = page_of(group, "Clamp_B1");
  EXPECT_EQ(lamp(a1, CDlgClampPos::lamp), lamp_colour(lamp_bitmap::red));
  EXPECT_EQ(lamp(on_page, CDlgClampPos::lamp), lamp_colour(lamp_bitmap::green)) << "on before any press";

  // Counted after the opening, so the one extra frame expected below is due to the press.
  const std::size_t frames = machine->plc()->frame_texts().size();
  click(a1, CDlgClampPos::on_button);
  EXPECT_TRUE(zu_clamps().at("A1")->IsOn());
  EXPECT_EQ(lamp(a1, CDlgClampPos::lamp), lamp_colour(lamp_bitmap::green));
  EXPECT_EQ(machine->plc()->frame_texts().size(), frames + 1) << "the PLC got the switch";

  // The clamp is now off while its lamp stays green. The page's own Off button then turns the lamp
  // red, although the clamp was off already.
  b1->Switch(false);
  settle();
  EXPECT_EQ(lamp(on_page, CDlgClampPos::lamp), lamp_colour(lamp_bitmap::green)) << "a switch elsewhere is not followed";
  click(on_page, CDlgClampPos::off_button);
  EXPECT_EQ(lamp(on_page, CDlgClampPos::lamp), lamp_colour(lamp_bitmap::red));
  click(a1, CDlgClampPos::off_button);
  EXPECT_FALSE(zu_clamps().at("A1")->IsOn());
  // The text behind the check is evaluated only when the check fails, so front() is not called on
  // an empty list when all is well.
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(clamp_pages_test, a_switch_the_plc_refuses_is_shown_and_the_lamp_keeps_its_colour) {
  CDlgClampPosGroup& group = open_group("tx50a");
  CDlgClampPos& c2 = page_of(group, "Clamp_C2");
  // The simulator now answers with an error, so the press does reach the PLC, unlike the refusal
  // during a job, which sends no frame.
  machine->plc()->set_fault(plc_simulator::fault::error_reply);
  click(c2, CDlgClampPos::on_button);
  // ASSERT, since the next lines read the first box.
  ASSERT_EQ(presenter.boxes().size(), 1u);
  EXPECT_EQ(presenter.boxes().front().box.caption, translate_str("Machine exception found."));
  EXPECT_THAT(presenter.boxes().front().box.text, ::testing::HasSubstr("Failed to switch clamp: Clamp_C2"));
  // Lamp and clamp both stay off: neither may take the new state before the PLC has accepted it.
  EXPECT_EQ(lamp(c2, CDlgClampPos::lamp), lamp_colour(lamp_bitmap::red));
  EXPECT_FALSE(zu_clamps().at("C2")->IsOn());

  machine->plc()->set_fault(plc_simulator::fault::none);
  click(c2, CDlgClampPos::on_button);
  EXPECT_EQ(lamp(c2, CDlgClampPos::lamp), lamp_colour(lamp_bitmap::green)) << "the page goes on";
  // Still the one box from the refused press; the successful one adds none.
  EXPECT_EQ(presenter.boxes().size(), 1u);
}

TEST_F(clamp_pages_test, the_buttons_refuse_while_a_job_runs) {
  CDlgClampPosGroup& group = open_group("tx50a");
  CDlgClampPos& a2 = page_of(group, "Clamp_A2");
  const std::size_t frames = machine->plc()->frame_texts().size();
  {
    // The job lasts for this block only, so the press falls within it and the checks below run
    // after it has ended.
    const held_job job;
    click(a2, CDlgClampPos::on_button);
  }
  // Comparing the whole list also shows that the press raised a single box.
  EXPECT_EQ(presenter.texts(), std::vector<std::string>{" | " + translate_str("Machine is busy.")});
  EXPECT_FALSE(zu_clamps().at("A2")->IsOn());
  EXPECT_EQ(lamp(a2, CDlgClampPos::lamp), lamp_colour(lamp_bitmap::red));
  // The refusal comes before any traffic: the frame count is the same as before the press.
  EXPECT_EQ(machine->plc()->frame_texts().size(), frames);
}

}  // namespace
