// The tube pages on the simulated machine, without a toolkit: a spot page per cell of the tube,
// four a row in slot-map order, and the empty page of a tube that is gone.
#include "site_pages_fixture.h"
#include "ui/positioning/tube_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Opens the pages of the input and output tubes on a homed machine and compares each spot page
// with the cell at the same place in the tube's slot map. One helper serves both page types,
// walking the pages and the map side by side. A second test opens the pages with no tube behind
// them.
class tube_pages_test : public site_pages_fixture {
protected:
  template <typename PAGE>
  static void expect_cells_four_a_row(const PAGE& tube_page, const CZio& tube, std::size_t cells) {
    // Has to come first: front() and the indexing below rely on this count.
    ASSERT_EQ(tube_page.spot_pages().size(), cells);
    const pixel_point spot = tube_page.spot_pages().front()->pixel_size();
    const CSlotFactory::slot_map slots = tube.GetSlotMap();
    auto cell = slots.begin();
    for (std::size_t n = 0; n < cells; ++n, ++cell) {
      const CDlgSpotPos& spot_page = *tube_page.spot_pages()[n];
      EXPECT_EQ(spot_page.data().parent_panel, tube_page.window().id);
      // Column and row come from the remainder and the quotient by 4, so cell 5 of eight lies at
      // one width and one height.
      EXPECT_EQ(spot_page.data().at.x, spot.x * static_cast<int>(n % 4)) << n;
      EXPECT_EQ(spot_page.data().at.y, spot.y * static_cast<int>(n / 4)) << n;
      EXPECT_EQ(spot_page.control(CDlgSpotPos::title_group).text, tube.ZioName() + ":" + cell->first) << n;
    }
    EXPECT_EQ(tube_page.pixel_size().x, 1000);
    EXPECT_EQ(tube_page.pixel_size().y, 400);
  }
};

TEST_F(tube_pages_test, each_tube_shows_its_cells_four_a_row) {
  for (const char* cells : {"3", "8"}) {
    SCOPED_TRACE(cells);
    boot_homed({"tx50a", "TubeIn-to-TubeOut", {}, {{"io_tubein_cell_number", cells}, {"io_tubeout_cell_number", cells}}});
    const std::size_t count = std::stoul(cells);
    expect_cells_four_a_row(open<CDlgTubeInPos>(zu_tubein()), *zu_tubein(), count);
    expect_cells_four_a_row(open<CDlgTubeOutPos>(zu_tubeout()), *zu_tubeout(), count);
  }
}

TEST_F(tube_pages_test, a_tube_gone_before_its_page_opens_gives_an_empty_page) {
  boot_homed({"tx50a", "TubeIn-to-TubeOut", {}, {}});
  // An empty weak pointer locks to null, just as one does whose tube has been destroyed.
  const CDlgTubeInPos& in = open<CDlgTubeInPos>(std::weak_ptr<CTubeIn>());
  EXPECT_TRUE(in.spot_pages().empty());
  EXPECT_EQ(in.pixel_size().x, 1000);
  EXPECT_EQ(in.pixel_size().y, 400);
  const CDlgTubeOutPos& out = open<CDlgTubeOutPos>(std::weak_ptr<CTubeOut>());
  EXPECT_TRUE(out.spot_pages().empty());
}

}  // namespace
