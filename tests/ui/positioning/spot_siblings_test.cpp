// What Save of a spot page changes beside the spot, on the simulated machines: the other corners of
// a tray, the cells of tubes and tapes from their first cell, and the sockets of every programmer
// site from the first socket of the first site.
#include "machine/zu_registry.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "options/options.h"
#include "sites/zu_device.h"
#include "spot_page_fixture.h"
#include "ui/positioning/spot_siblings.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

// The tests stand the simulated camera over a point, click Save on a page for one spot and then
// read the coordinates of its neighbours. Each test boots a machine first, since trays, tubes,
// tapes and sites are looked up from it. It then puts the neighbours at known places, sets the
// reply a box will get, and saves. Boxes pile up in the presenter, so a question is proved by
// comparing counts before and after a click. Expected places are measured from the head position
// that camera_at returns, not from the camera coordinates passed in.
class spot_siblings_test : public spot_page_fixture {
protected:
  // Save on a new page of the spot with the camera over (x, y); where the head stood.
  zu_point_t save(const std::shared_ptr<CSlot>& spot, double x, double y) {
    const zu_point_t at = camera_at(x, y);
    click(make(spot), CDlgSpotPos::save_button);
    return at;
  }
  // Counts over everything shown so far, so callers take the number before a click and compare it
  // afterwards. Notices with other buttons are left out.
  std::size_t questions() {
    std::size_t asked = 0;
    for (const auto& shown_box : presenter.boxes())
      if (shown_box.box.buttons == box_buttons::yes_no) ++asked;
    return asked;
  }
  // Every cell of the medium back at "0 0 0", as a medium never taught.
  static void untaught(const CZio& medium) {
    // A place of 0, 0, 0 is what makes Save of the first cell ask for a distance, so one cell left
    // there is enough.
    for (const auto& [name, spot] : medium.GetSlotMap()) spot->set_org(0, 0, 0);
  }
  static std::shared_ptr<CSlot> cell(const CZio& medium, const std::string& name) { return medium.GetSlotMap().at(name); }
  static void expect_at(const CSlot& spot, double x, double y, double z, const std::string& what) {
    EXPECT_NEAR(spot.x, x, 1e-9) << what;
    EXPECT_NEAR(spot.y, y, 1e-9) << what;
    EXPECT_NEAR(spot.z, z, 1e-9) << what;
  }
};

TEST_F(spot_siblings_test, saving_a_trays_north_west_corner_asks_only_when_the_other_corners_lie_far_from_it) {
  boot_spots({"tx50a", "Tray-to-Tray", {}, {}});
  const std::shared_ptr<CManualTray> tray = zu_tray();
  const std::shared_ptr<CSlot> northwest = corner(*tray, 0);
  const std::shared_ptr<CSlot> northeast = corner(*tray, 1);
  const std::shared_ptr<CSlot> southeast = corner(*tray, 2);
  // Offsets of the north-east and south-east corners from the point being saved. The regular
  // layout is (-110, 0) and (-110, 260).
  struct corner_case {
    double ne_dx, ne_dy, se_dx, se_dy;
    bool asks;
  };
  // The first row strays by 10 mm in x and 40 mm in y and asks nothing. Each later row pushes a
  // single offset out: -131 is 21 mm past -110, 51 is off a y of 0, and 311 is 51 mm past 260.
  const corner_case cases[] = {
      {-120, 0, -110, 300, false}, {-131, 0, -110, 260, true}, {-110, 51, -110, 260, true},
      {-110, -51, -110, 260, true}, {-110, 0, 131, 260, true},  {-110, 0, -110, 311, true},
  };
  // The head stays here for the whole loop and the Yes case after it, so every offset refers to
  // the same p.
  const zu_point_t p = camera_at(300, 120);
  for (const corner_case& c : cases) {
    northeast->set_org(p.x + c.ne_dx, p.y + c.ne_dy, 1);
    southeast->set_org(p.x + c.se_dx, p.y + c.se_dy, 1);
    const std::size_t asked = questions();
    // No answer is queued here, so a question counts as No and the corners must keep their places.
    click(make(northwest), CDlgSpotPos::save_button);
    EXPECT_EQ(questions(), asked + (c.asks ? 1 : 0)) << c.ne_dx << " " << c.ne_dy << " " << c.se_dx << " " << c.se_dy;
    expect_at(*northeast, p.x + c.ne_dx, p.y + c.ne_dy, 1, "No leaves the corner");
  }
  EXPECT_EQ(presenter.texts().back(), " | Recalculate all site?");

  // The saved corner gets its x and y from the camera but keeps its own z. That z of 4 must then
  // replace the 1 of the other two corners.
  northwest->set_org(0, 0, 4);
  // 21 mm beyond the regular -110 makes the question certain; the Yes queued next is used up by
  // it.
  northeast->set_org(p.x - 131, p.y, 1);
  presenter.answer_next(box_answer::yes);
  click(make(northwest), CDlgSpotPos::save_button);
  expect_at(*northwest, p.x, p.y, 4, "north-west");
  expect_at(*northeast, p.x - 110, p.y, 4, "north-east");
  expect_at(*southeast, p.x - 110, p.y + 260, 4, "south-east");

  // Another corner saved: nothing asked.
  const std::size_t asked = questions();
  // The north-east corner moves far from its regular place here, which would have raised the
  // question for the north-west one.
  save(northeast, 100, 100);
  EXPECT_EQ(questions(), asked);
}

TEST_F(spot_siblings_test, the_first_cell_of_an_untaught_tube_lines_up_the_others_at_the_distance_entered) {
  boot_spots({"tx50a", "TubeIn-to-TubeOut", {}, {{"io_tubein_cell_number", "4"}, {"io_tubeout_cell_number", "8"}}});
  const std::shared_ptr<CTubeIn> in = zu_tubein();
  const std::shared_ptr<CTubeOut> out = zu_tubeout();
  ASSERT_TRUE(in && out);
  untaught(*in);
  untaught(*out);

  // The value stays set for later boxes. Saving Cell2 must not use it, although the other cells
  // are still untaught.
  distance_typed = "8";
  save(cell(*in, "Cell2"), 200, 100);
  EXPECT_TRUE(distance_asked.empty()) << "only the first cell asks";
  expect_at(*cell(*in, "Cell3"), 0, 0, 0, "untouched");

  // Cell2 has a place by now, but Cell3 and Cell4 do not, so the box still comes and Cell2 is
  // moved into the row as well.
  const zu_point_t p = save(cell(*in, "Cell1"), 210, 110);
  EXPECT_EQ(distance_asked, std::vector<std::string>{"Horizontal Distance: 8"});
  // The row runs towards smaller x: with 8 mm, Cell4 lies at p.x - 24. All share the y of Cell1.
  for (int i = 0; i < 4; ++i) expect_at(*cell(*in, fmt::format("Cell{}", i + 1)), p.x - 8 * i, p.y, 0, fmt::format("in {}", i));
  EXPECT_EQ(presenter.texts().back(), " | all sibling cells are calculated.");

  save(cell(*in, "Cell1"), 220, 110);
  EXPECT_EQ(distance_asked.size(), 1u) << "every cell taught: nothing asked";

  // The output tube asks with the same option.
  distance_typed.reset();
  // With no distance typed the box is cancelled. Cell1 is saved, yet the rest stay at zero, so the
  // next save asks again.
  save(cell(*out, "Cell1"), 230, 120);
  expect_at(*cell(*out, "Cell8"), 0, 0, 0, "Cancel changes nothing");
  distance_typed = "5";
  const zu_point_t q = save(cell(*out, "Cell1"), 240, 130);
  // The box still offers 8, because the 5 typed into it becomes the option only once it is
  // accepted.
  EXPECT_EQ(distance_asked.back(), "Horizontal Distance: 8");
  // Eight cells at 5 mm put Cell8 at q.x - 35.
  for (int i = 0; i < 8; ++i) expect_at(*cell(*out, fmt::format("Cell{}", i + 1)), q.x - 5 * i, q.y, 0, fmt::format("out {}", i));
  EXPECT_EQ(option_io_tubeout_cell_clearance_value(), 5);
}

TEST_F(spot_siblings_test, the_first_cell_of_a_tape_out_lines_up_the_others_at_the_distance_entered) {
  boot_spots({"tx50a", "TapeIn-to-TapeOut", {}, {{"io_reelout_cell_number", "3"}}});
  const std::shared_ptr<CTapeIn> in = zu_reelin1();
  const std::shared_ptr<CTapeOut> out = zu_reelout();
  ASSERT_TRUE(in && out);
  untaught(*out);

  // A tape in has one cell: nothing beside it to line up.
  distance_typed = "4";
  save(cell(*in, "Cell1"), 210, 110);
  EXPECT_TRUE(distance_asked.empty());
  EXPECT_TRUE(presenter.boxes().empty()) << presenter.texts().front();

  // Cell2 counts as taught and has a z of its own, while Cell3 is left at zero so that the
  // question still comes.
  cell(*out, "Cell2")->set_org(5, 5, 2);
  const zu_point_t q = save(cell(*out, "Cell1"), 220, 120);
  EXPECT_EQ(distance_asked, std::vector<std::string>{"Vertical Distance: 8"});
  // A tape output is lined up along y, not x as the tubes are. Only x and y are rewritten, so
  // Cell2 keeps its z of 2.
  expect_at(*cell(*out, "Cell2"), q.x, q.y - 4, 2, "out 1, its own z");
  expect_at(*cell(*out, "Cell3"), q.x, q.y - 8, 0, "out 2");
  EXPECT_EQ(option_io_reelout_cell_clearance_value(), 4);
}

// Adds saving the first socket of site A1 from a chosen distance. It needs a booted machine with a
// site A1.
class spot_site_test : public spot_siblings_test {
protected:
  // Saves the first socket of A1 with the camera over (x, y), the socket `moved` mm away before.
  zu_point_t save_first_socket(double x, double y, double moved) {
    const std::shared_ptr<CSlot> first = cell(*zu_devices().at("A1"), first_socket());
    // The head position must be known before the socket is placed, because the old place is
    // measured from it. The shift is in x alone, so `moved` is the whole distance.
    const zu_point_t at = camera_at(x, y);
    first->set_org(at.x - moved, at.y, first->z);
    click(make(first), CDlgSpotPos::save_button);
    return at;
  }
  // Read from the slot map instead of being written out, since the tests boot several I/O models.
  static std::string first_socket() { return zu_devices().at("A1")->GetSlotMap().begin()->first; }
};

struct site_offset {
  const char* site;
  double dx, dy;
};
// Offsets from A1: each letter goes 120 mm down in x, and the second number adds 180 mm in y. The
// order matters, because a model with fewer sites is checked against the first rows only.
constexpr site_offset grid[] = {{"A1", 0, 0},    {"A2", 0, 180},    {"B1", -120, 0}, {"B2", -120, 180},
                                {"C1", -240, 0}, {"C2", -240, 180}, {"D1", -360, 0}, {"D2", -360, 180}};
// Offsets inside a site, added to those of the site. Socket S4 of D2 thus lies at -360 - 40 = -400
// in x and 180 + 36 = 216 in y.
constexpr site_offset s4[] = {{"S1", 0, 0}, {"S2", -40, 0}, {"S3", 0, 36}, {"S4", -40, 36}};

TEST_F(spot_site_test, the_first_socket_moved_more_than_4_mm_lays_out_every_site_of_the_model) {
  struct model_case {
    const char* model;
    std::size_t sites;
  };
  for (const model_case c : {model_case{"tx50e", 4}, model_case{"tx50x", 6}, model_case{"tx50a", 8}}) {
    boot_spots({c.model, "Tray-to-Tray", {}, {{"machine_io_model", "S4"}}});
    ASSERT_EQ(zu_devices().size(), c.sites) << c.model;
    std::map<std::string, double> own_z;
    for (const auto& [name, site] : zu_devices())
      for (const auto& [socket, slot] : site->GetSlotMap()) {
        // Every socket starts at the same wrong place, so a socket the layout skipped would show
        // up. The z of 2.5 must survive.
        slot->set_org(1, 1, 2.5);
        own_z[name + socket] = 2.5;
      }
    const std::size_t asked = questions();
    // A move of 3 mm stays under the limit: the socket is saved alone and A2 keeps its place.
    save_first_socket(300, 100, 3);
    EXPECT_EQ(questions(), asked) << c.model << ": 3 mm ask nothing";
    expect_at(*cell(*zu_devices().at("A2"), "S1"), 1, 1, 2.5, c.model);

    // Queued only now, so that the 3 mm save before it could not have used the answer.
    presenter.answer_next(box_answer::yes);
    const zu_point_t p = save_first_socket(300, 100, 5);
    EXPECT_EQ(questions(), asked + 1) << c.model;
    // Takes 4, 6 or 8 rows of the grid, so a smaller model is never asked for a site it lacks.
    for (const site_offset& site : std::span(grid).first(c.sites))
      for (const site_offset& socket : s4)
        expect_at(*cell(*zu_devices().at(site.site), socket.site), p.x + site.dx + socket.dx, p.y + site.dy + socket.dy,
                  2.5, fmt::format("{} {} {}", c.model, site.site, socket.site));
    pages.clear();
  }
}

TEST_F(spot_site_test, only_the_first_socket_of_the_first_site_asks) {
  boot_spots({"tx50a", "Tray-to-Tray", {}, {}});
  // The first pair has the right site but another socket, the second the right socket name but
  // another site. Both start hundreds of millimetres from the camera, so distance alone would have
  // asked.
  for (const auto& [site, socket] : {std::pair{"A1", "S2"}, std::pair{"A2", "S1"}}) {
    const std::shared_ptr<CSlot> spot = cell(*zu_devices().at(site), socket);
    spot->set_org(1, 1, 0);
    save(spot, 300, 100);
  }
  EXPECT_EQ(questions(), 0u);
}

TEST_F(spot_site_test, the_one_socket_layout_places_s1_and_the_others_are_not_supported) {
  struct layout_case {
    const char* io_model;
    const char* told;
    bool s1_moved;
  };
  // A null `told` means that the question itself is the last box, with no notice after it.
  for (const layout_case c : {layout_case{"M8", "This model is not supported yet.", false},
                              layout_case{"S1", nullptr, true}}) {
    boot_spots({"tx50a", "Tray-to-Tray", {}, {{"machine_io_model", c.io_model}}});
    // B1 is watched because its place differs from that of A1 by 120 mm in x, so a layout that
    // ignored the site would be noticed.
    const std::shared_ptr<CSlot> other = zu_devices().at("B1")->GetSlotMap().begin()->second;
    other->set_org(1, 1, 3);
    presenter.answer_next(box_answer::yes);
    // The 10 mm move raises the question for both models, and Yes is given each time. Only what
    // follows differs.
    const zu_point_t p = save_first_socket(300, 100, 10);
    if (c.told) {
      EXPECT_EQ(presenter.texts().back(), std::string(" | ") + c.told) << c.io_model;
    } else {
      EXPECT_EQ(presenter.texts().back(), " | Recalculate all site?") << c.io_model;
    }
    if (c.s1_moved) {
      expect_at(*other, p.x - 120, p.y, 3, c.io_model);
    } else {
      expect_at(*other, 1, 1, 3, c.io_model);
    }
    pages.clear();
  }
}

TEST_F(spot_site_test, a_site_without_all_four_sockets_keeps_them_under_the_four_socket_layout) {
  boot_spots({"tx50x", "Tray-to-Tray", {}, {{"machine_io_model", "M8"}}});
  const std::shared_ptr<CZuDevice> site = zu_devices().at("A1");
  for (const auto& [name, socket] : site->GetSlotMap()) socket->set_org(1, 2, 3);
  // Called directly, because saving a page under this I/O model ends at the notice that it is not
  // supported. Neither layout may touch a socket here.
  layout_site_s4(*site, 100, 100);
  layout_site_s1(*site, 100, 100);
  for (const auto& [name, socket] : site->GetSlotMap()) expect_at(*socket, 1, 2, 3, name);
}

}  // namespace
