// The programmer socket pages on the simulated machine, without a toolkit: a button per site with
// its tag, the page and title of the site chosen, the spot pages four a row, the clamp buttons where
// the socket layout puts them, and the two automatic positioning runs with the sockets they visit
// (refused while a job runs).
#include "base/locale.h"
#include "base/signals.h"
#include "machine/zio.h"
#include "options/options.h"
#include "run/bnw.h"
#include "site_pages_fixture.h"
#include "ui/positioning/device_pages.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Each test boots a homed machine first and only then opens a page through the base fixture's
// open, because the page is built from the sites of the booted machine. Input goes in as posted
// control values and clicks, and results are read back from the controls, the child pages and the
// machine's log. The two automatic runs are watched from outside, through the signal that hands
// over each measured socket.
class device_pages_test : public site_pages_fixture {
protected:
  CDlgDevicePosGroup& open_group(const sim_machine_setup& setup, const zu_device_map& sites) {
    boot_homed(setup);
    return open<CDlgDevicePosGroup>(sites);
  }
  // zu_devices() is called after boot_homed, so the page gets the sites of the machine just
  // booted. Passed as an argument to the other overload, it would be evaluated before that boot.
  CDlgDevicePosGroup& open_group(const sim_machine_setup& setup) {
    boot_homed(setup);
    return open<CDlgDevicePosGroup>(zu_devices());
  }
  void press_site(const CDlgDevicePosGroup& group, std::size_t index) {
    // at() throws for an index past the last button instead of posting to a wrong control.
    const int button = CDlgDevicePosGroup::site_buttons.at(index);
    // The checked state is posted ahead of the click, so the button already counts as chosen when
    // the page handles the command.
    windows.post(group.window(), wm_control_value, button, control_value{"", true, -1});
    click(group, button);
  }
  // The sockets the positioning run visits, "<site>:<socket>", once the run has ended.
  std::vector<std::string> visited_by(const CDlgDevicePosGroup& group, int button) {
    // A signals2 slot runs on the thread that emits the signal, so the list is guarded in case the
    // run measures on a thread of its own.
    std::mutex mutex;
    std::vector<std::string> visited;
    // The lambda holds references to the two locals above. The scoped connection is declared after
    // them, so it disconnects before they are destroyed.
    const boost::signals2::scoped_connection measured = sig_cali_result.connect([&](std::shared_ptr<CSlot> slot) {
      const std::lock_guard lock(mutex);
      visited.push_back(slot->GetZio().lock()->ZioTag() + ":" + slot->GetSlotName());
    });
    click(group, button);
    // This has to stand between the click and the read: a list read earlier could miss the sockets
    // the run has yet to reach.
    bnw::bnw_release();
    const std::lock_guard lock(mutex);
    return visited;
  }
  // The names come in the order of the slot map. The run tests compare whole vectors, so they
  // check the order of the visits as well as the set of sockets.
  static std::vector<std::string> sockets_of(const std::string& site) {
    std::vector<std::string> names;
    for (const auto& [name, socket] : zu_devices().at(site)->GetSlotMap()) names.push_back(site + ":" + name);
    return names;
  }
};

TEST_F(device_pages_test, a_button_per_site_with_its_tag_and_the_first_sites_page_on_show) {
  boot_homed({"tx50a", "Tray-to-Tray", {}, {{"machine_io_label", "S1"}}});
  zu_device_map three;
  // Three sites are fewer than the page has buttons, so the test also covers the buttons left
  // without a site.
  for (const char* site : {"A1", "A2", "B1"}) three.emplace(site, zu_devices().at(site));
  CDlgDevicePosGroup& group = open<CDlgDevicePosGroup>(three);
  ASSERT_EQ(group.pages().size(), 3u);
  const char* tags[] = {"A1", "A2", "B1"};
  // The first three buttons carry the site tags. The rest must be hidden, disabled and still have
  // their own text, counted from one: k = 3 gives "D4".
  for (std::size_t k = 0; k < CDlgDevicePosGroup::site_buttons.size(); ++k) {
    const control_state& button = group.control(CDlgDevicePosGroup::site_buttons[k]);
    EXPECT_EQ(button.shown, k < 3) << k;
    EXPECT_EQ(button.enabled, k < 3) << k;
    EXPECT_EQ(button.checked, k == 0) << k;
    EXPECT_EQ(button.text, k < 3 ? std::string(tags[k]) : "D" + std::to_string(k + 1)) << k;
  }
  // All the site pages lie at the same place in the group, so only the shown flag decides which
  // one is seen. Two shown at once would cover each other.
  for (const auto& site_page : group.pages()) {
    EXPECT_EQ(site_page->data().parent_panel, group.window().id);
    EXPECT_EQ(site_page->data().at.x, 0);
    EXPECT_EQ(site_page->data().at.y, 0);
    EXPECT_EQ(site_page->data().shown, site_page == group.pages().front());
  }
  EXPECT_EQ(group.current_page(), group.pages().front().get());
  // The title is the site's tag followed by the machine_io_label option in brackets, here A1 and
  // the S1 set at boot.
  EXPECT_EQ(group.control(CDlgDevicePosGroup::title_edit).text, "A1[S1]");
  EXPECT_EQ(group.control(CDlgDevicePosGroup::all_module_button).text, "All Modules Auto Pos.");
  EXPECT_EQ(group.pixel_size().x, CDlgDevicePosGroup::group_size.x);
  EXPECT_EQ(group.pixel_size().y, CDlgDevicePosGroup::group_size.y);

  press_site(group, 2);
  EXPECT_EQ(group.current_page(), group.pages()[2].get());
  EXPECT_FALSE(group.pages()[0]->data().shown);
  EXPECT_TRUE(group.pages()[2]->data().shown);
  EXPECT_EQ(group.control(CDlgDevicePosGroup::title_edit).text, "B1[S1]");
  EXPECT_TRUE(group.control(CDlgDevicePosGroup::site_buttons[2]).checked);
  EXPECT_FALSE(group.control(CDlgDevicePosGroup::site_buttons[0]).checked);

  // Changing the option alone must leave the title as it is. The new label appears with the next
  // site pressed, so index 1 gives "A2[S2]" and not "A2[S1]".
  option_machine_io_label_set("S2");
  EXPECT_EQ(group.control(CDlgDevicePosGroup::title_edit).text, "B1[S1]") << "read at the next switch";
  press_site(group, 1);
  EXPECT_EQ(group.control(CDlgDevicePosGroup::title_edit).text, "A2[S2]");
  EXPECT_EQ(machine->log_count("weird pointer"), 0u);
}

TEST_F(device_pages_test, a_site_shows_its_sockets_four_a_row_and_the_clamps_stand_where_the_layout_says) {
  // The rows follow from four sockets a row. An empty clamps_at means that the model's group has
  // no clamp page at all, not one at a default place.
  struct layout_case {
    const char* model;
    int rows;
    std::optional<pixel_point> clamps_at;
  };
  const layout_case cases[] = {
      {"tx50a", 1, CDlgDevicePosGroup::clamps_at_four},
      {"tx50x", 2, CDlgDevicePosGroup::clamps_at_eight},
      {"tx20", 2, std::nullopt},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.model);
    CDlgDevicePosGroup& group = open_group({c.model, "Tray-to-Tray", {}, {}});
    const CDlgDevicePos& first = *group.pages().front();
    // Held as a local value for the whole pass, so the iterator below stays valid while the pages
    // are compared with it.
    const CSlotFactory::slot_map sockets = first.site()->GetSlotMap();
    ASSERT_EQ(first.spot_pages().size(), sockets.size());
    const pixel_point spot = first.spot_pages().front()->pixel_size();
    // The iterator advances together with n, which ties the n-th spot page to the n-th socket in
    // map order. The size check above keeps it from running past the end.
    auto socket = sockets.begin();
    for (std::size_t n = 0; n < first.spot_pages().size(); ++n, ++socket) {
      const CDlgSpotPos& spot_page = *first.spot_pages()[n];
      EXPECT_EQ(spot_page.data().parent_panel, first.window().id);
      // Column is n % 4 and row is n / 4, in units of one spot page: socket 5 stands in column 1
      // of row 1, at (spot.x, spot.y).
      EXPECT_EQ(spot_page.data().at.x, spot.x * static_cast<int>(n % 4)) << n;
      EXPECT_EQ(spot_page.data().at.y, spot.y * static_cast<int>(n / 4)) << n;
      EXPECT_EQ(spot_page.control(CDlgSpotPos::title_group).text, first.site()->ZioName() + ":" + socket->first);
    }
    // The width is four columns plus 5 whatever the model, while the height grows with the rows: 2
    // * spot.y + 5 for tx50x.
    EXPECT_EQ(first.pixel_size().x, 4 * spot.x + 5);
    EXPECT_EQ(first.pixel_size().y, c.rows * spot.y + 5);
    // The sockets' rows stand whole in the group's page, clear of the clamps' row.
    EXPECT_LE(first.pixel_size().y, CDlgDevicePosGroup::group_size.y);
    if (group.clamps()) {
      const pixel_point clamps = group.clamps()->data().at;
      // Two rectangles are clear of each other as soon as they are apart on one axis, so ending
      // left of the clamps or ending above them is enough.
      EXPECT_TRUE(first.pixel_size().x <= clamps.x || first.pixel_size().y <= clamps.y)
          << first.pixel_size().x << " x " << first.pixel_size().y << " reaches the clamps at " << clamps.x << ", " << clamps.y;
      EXPECT_LE(clamps.y + group.clamps()->pixel_size().y, CDlgDevicePosGroup::group_size.y);
    }
    if (c.clamps_at) {
      ASSERT_NE(group.clamps(), nullptr);
      EXPECT_EQ(group.clamps()->data().parent_panel, group.window().id);
      EXPECT_EQ(group.clamps()->data().at.x, c.clamps_at->x);
      EXPECT_EQ(group.clamps()->data().at.y, c.clamps_at->y);
      EXPECT_EQ(group.clamps()->pages().size(), zu_clamps().size());
    } else {
      EXPECT_EQ(group.clamps(), nullptr);
    }
    // The page goes before the next pass boots another machine. The references group and first are
    // dead from here on, which is why they live inside the loop.
    page.reset();
  }
}

TEST_F(device_pages_test, the_runs_visit_the_shown_sites_sockets_or_every_socket_site_by_site) {
  CDlgDevicePosGroup& group = open_group({"tx50a", "Tray-to-Tray", {}, {}});
  machine->vision_service().offsets("x=0");
  // The buttons count from zero, so index 3 picks the fourth site, B2. A site other than the first
  // shows that the run follows the page on show.
  press_site(group, 3);
  EXPECT_EQ(visited_by(group, CDlgDevicePosGroup::socket_button), sockets_of("B2"));
  std::vector<std::string> every;
  // Sites in registry order and each site's sockets in map order give the exact sequence expected
  // of the full run. The count of 32 keeps an empty registry from passing.
  for (const auto& [name, site] : zu_devices())
    for (const std::string& socket : sockets_of(name)) every.push_back(socket);
  EXPECT_EQ(every.size(), 32u);
  EXPECT_EQ(visited_by(group, CDlgDevicePosGroup::all_module_button), every);
  // GoogleTest evaluates the streamed text only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();
}

TEST_F(device_pages_test, the_runs_refuse_while_a_job_runs) {
  CDlgDevicePosGroup& group = open_group({"tx50a", "Tray-to-Tray", {}, {}});
  std::vector<std::string> visited;
  const boost::signals2::scoped_connection measured =
      sig_cali_result.connect([&](std::shared_ptr<CSlot> slot) { visited.push_back(slot->GetSlotName()); });
  {
    // The job lives only in this block, so both clicks meet a busy machine and the job is gone
    // before bnw_release is called.
    const held_job job;
    click(group, CDlgDevicePosGroup::socket_button);
    click(group, CDlgDevicePosGroup::all_module_button);
  }
  // Called before the checks, so that a run started in spite of the job would have left its
  // sockets in the list.
  bnw::bnw_release();
  // The recorded text is the box's title and its message joined by " | ". These boxes have no
  // title, hence the leading separator, and each of the two clicks brings one box.
  const std::string busy = " | " + translate_str("Machine is busy.");
  EXPECT_EQ(presenter.texts(), (std::vector<std::string>{busy, busy}));
  EXPECT_TRUE(visited.empty());
  EXPECT_EQ(machine->log_count("fancy_auto_pos"), 0u) << "no run was asked for";
}

TEST_F(device_pages_test, a_site_gone_before_its_page_opens_leaves_the_page_empty) {
  boot_homed({"tx50a", "Tray-to-Tray", {}, {}});
  // An empty weak pointer behaves like one whose site has been destroyed: lock() gives null. The
  // page must open without sockets and log the fault exactly once.
  CDlgDevicePos& empty = open<CDlgDevicePos>(std::weak_ptr<CZuDevice>());
  EXPECT_TRUE(empty.spot_pages().empty());
  EXPECT_EQ(machine->log_count("weird pointer : CDlgDevicePos::OnInitDialog"), 1u);
}

}  // namespace
