// The views of the frame: a switch swaps the pane id, drops the panels of the view leaving the
// screen and builds those of the view coming on (a page reloads instead); the active view again is
// no switch.
#include "ui/window/view_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class view_table_test : public ::testing::Test {
protected:
  void SetUp() override {
    std::vector<view_state> views;
    const std::pair<const char*, view_kind> rows[] = {
        {"Information", view_kind::page},      {"Settings", view_kind::page},
        {"Positioning", view_kind::positioning}, {"Automatic", view_kind::automatic},
        {"Package Conversion", view_kind::package_conversion}, {"Reports", view_kind::page},
        {"About", view_kind::page}};
    for (const auto& [name, kind] : rows) {
      view_state view;
      view.name = name;
      view.kind = kind;
      views.push_back(view);
    }
    table.build(std::move(views));
    // Only these three kinds get panels; a page shows its coming on screen through its loads count
    // instead.
    for (const view_kind kind : {view_kind::positioning, view_kind::automatic, view_kind::package_conversion}) {
      const std::string name = kind == view_kind::positioning ? "positioning"
                               : kind == view_kind::automatic ? "automatic"
                                                              : "packconv";
      // The name is captured by value: it ends with this turn of the loop, while the table calls
      // these functions later, during the tests.
      table.set_panels(kind, {[this, name] { panels.push_back("create " + name); },
                              [this, name] { panels.push_back("destroy " + name); },
                              {}});
    }
    // View 0 is a page, so the start records nothing in panels and the lists expected below begin
    // with the first switch.
    table.activate(0);
  }

  // Adds each comparison as 0 or 1; the rule the tests check is a result of exactly 1.
  int panes_with_first_id() const {
    int count = 0;
    for (const view_state& view : table.views()) count += view.window_id == pane_first_id;
    return count;
  }

  view_table table;
  std::vector<std::string> panels;
};

TEST_F(view_table_test, a_switch_swaps_the_ids_so_that_the_view_on_screen_has_the_pane_id) {
  // The result is the view that was active before the call, here 0.
  EXPECT_EQ(table.select(3), 0u);
  EXPECT_EQ(table.views()[3].window_id, pane_first_id);
  EXPECT_EQ(table.views()[0].window_id, pane_first_id + 3);
  EXPECT_TRUE(table.views()[3].shown);
  EXPECT_FALSE(table.views()[0].shown);
  EXPECT_EQ(table.current(), 3);
  // Each switch trades two ids, so they drift from the order of the views: after 5, view 3 holds
  // pane_first_id + 5, and after 2, view 5 holds pane_first_id + 2. The second 3 in a row covers a
  // repeated choice.
  for (const int n : {5, 2, 6, 1, 4, 0, 3, 3, 6})
    table.select(n);
  EXPECT_EQ(panes_with_first_id(), 1);
  EXPECT_EQ(table.views()[6].window_id, pane_first_id);
  std::vector<int> ids;
  for (const view_state& view : table.views()) ids.push_back(view.window_id);
  // Sorted because the ids are shuffled by now; seven consecutive values then prove that none was
  // lost or given twice.
  std::sort(ids.begin(), ids.end());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], pane_first_id + i);
}

TEST_F(view_table_test, panels_live_only_while_their_view_is_on_screen_and_pages_reload_when_shown) {
  table.select(3);
  table.select(5);
  table.select(3);
  table.select(2);
  // The panels leaving go before those coming: going from 3 to 2 destroys automatic first, then
  // creates positioning. View 5 in between adds no entry of its own.
  EXPECT_EQ(panels, (std::vector<std::string>{"create automatic", "destroy automatic", "create automatic",
                                              "destroy automatic", "create positioning"}));
  EXPECT_EQ(table.views()[5].loads, 1u);
  // View 2 is active, so a refresh drops its panels and builds them again, in that order.
  table.refresh_active();
  EXPECT_EQ(panels.back(), "create positioning");
  EXPECT_EQ(panels[panels.size() - 2], "destroy positioning");
  table.select(5);
  table.refresh_active();
  // One load from the first select, one from the second and one from the refresh make 3.
  EXPECT_EQ(table.views()[5].loads, 3u);
}

TEST_F(view_table_test, the_view_on_screen_again_is_no_switch) {
  table.select(3);
  // Drops the entry of the first switch, so that anything found below comes from the second
  // select.
  panels.clear();
  EXPECT_EQ(table.select(3), 3u);
  EXPECT_TRUE(panels.empty());
  EXPECT_EQ(table.current(), 3);
}

// With no views every call must cope with an empty list. The current index is 0 here as well, so
// it is active() that tells whether there is a view at all.
TEST(view_table_empty_test, before_the_build_nothing_switches_refreshes_or_titles) {
  view_table table;
  EXPECT_FALSE(table.select(0));
  table.refresh_active();
  table.enable_active(false);
  EXPECT_FALSE(table.title());
  EXPECT_EQ(table.current(), 0);
  EXPECT_FALSE(table.active());
}

}  // namespace
