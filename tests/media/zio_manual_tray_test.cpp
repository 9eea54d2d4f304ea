// The manual tray's grid (cells, positions, fill orders, start cells) and its operation in a run
// (cursors, exchange, angles), on real settings and session databases.
#include "media/zio_manual_tray.h"
#include "media_fixture.h"
#include "store/running.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

struct corner_texts {
  const char* upper_left;
  const char* upper_right;
  const char* lower_right;
};

class manual_tray_test : public media_test {
protected:
  // The main tray "MT" of rows x columns with the corners taught, opened and reset.
  std::shared_ptr<CManualTray> open_tray(int rows, int columns,
                                         const corner_texts& corners = {"0 0 5", "20 0 5", "20 30 5"}) {
    set_option("io_tray_rows", std::to_string(rows));
    set_option("io_tray_cols", std::to_string(columns));
    teach(corners);
    auto tray = std::make_shared<CManualTray>("MT", "Tray");
    tray->Open();
    tray->Reset();
    return tray;
  }

  static void teach(const corner_texts& corners) {
    set_labeled_string("Tray_UpperLeftCell.ord", corners.upper_left);
    set_labeled_string("Tray_UpperRightCell.ord", corners.upper_right);
    set_labeled_string("Tray_LowerRightCell.ord", corners.lower_right);
  }

  // The cells in the order of the fill sequence, read through the pick cursor up to the first
  // position the sequence does not have.
  static std::vector<std::string> sequence(CManualTray& tray) {
    std::vector<std::string> names;
    for (int position = 0; position <= tray.CellCount(); ++position) {
      tray.Set_Pick_Next(position);
      try {
        names.push_back(tray.Pick_Current()->GetSlotName());
      } catch (const botex&) {
        break;
      }
    }
    tray.Set_Pick_Next(0);
    return names;
  }

  static std::shared_ptr<CSlot> cell(CManualTray& tray, const std::string& name) { return tray.GetSlotMap().at(name); }
};

using names = std::vector<std::string>;

TEST_F(manual_tray_test, each_direction_code_gives_its_fill_order) {
  const struct {
    const char* code;
    names order;
    const char* text;
  } cases[] = {
      {"code/1", {"00:02", "01:02", "00:01", "01:01", "00:00", "01:00"}, "from right to left, from top to bottom"},
      {"code/2", {"01:02", "00:02", "01:01", "00:01", "01:00", "00:00"}, "from right to left, from bottom to top"},
      {"code/3", {"00:00", "01:00", "00:01", "01:01", "00:02", "01:02"}, "from left to right, from top to bottom"},
      {"code/4", {"01:00", "00:00", "01:01", "00:01", "01:02", "00:02"}, "from left to right, from bottom to top"},
      {"code/5", {"00:00", "00:01", "00:02", "01:00", "01:01", "01:02"}, "from top to bottom, from left to right"},
      {"code/6", {"00:02", "00:01", "00:00", "01:02", "01:01", "01:00"}, "from top to bottom, from right to left"},
      {"code/7", {"01:00", "01:01", "01:02", "00:00", "00:01", "00:02"}, "from bottom to top, from left to right"},
      {"code/8", {"01:02", "01:01", "01:00", "00:02", "00:01", "00:00"}, "from bottom to top, from right to left"},
      // Codes are matched exactly; anything else fills as code/5.
      {"CODE/8", {"00:00", "00:01", "00:02", "01:00", "01:01", "01:02"}, "from top to bottom, from left to right"},
      {"code/9", {"00:00", "00:01", "00:02", "01:00", "01:01", "01:02"}, "from top to bottom, from left to right"},
  };
  const auto tray = open_tray(2, 3);
  for (const auto& c : cases) {
    configure("tray_direction", c.code);
    tray->rehash();
    EXPECT_EQ(tray->Dir(), c.code);
    EXPECT_EQ(sequence(*tray), c.order) << c.code;
    const auto logged = log->text();
    EXPECT_NE(logged.find(std::string("found tray dir/code: ") + c.code), std::string::npos) << c.code;
    EXPECT_NE(logged.find(std::string(c.text)), std::string::npos) << c.code;
  }
  EXPECT_EQ(log->count("Tray seq: 01:02\t01:01\t01:00\t00:02\t00:01\t00:00\t"), 1u);
}

TEST_F(manual_tray_test, a_start_cell_sets_both_cursors_to_its_place_in_the_fill_order) {
  configure("tray_direction", "code/1");
  const auto tray = open_tray(2, 3);
  tray->start_cell({1, 1});
  EXPECT_EQ(tray->Get_Pick_Next(), 3u);
  EXPECT_EQ(tray->Get_Place_Next(), 3u);
  EXPECT_EQ(tray->Pick_Current()->GetSlotName(), "01:01");

  // Pairs outside the grid change nothing.
  for (const auto& outside : {std::pair{2, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
    tray->start_cell(outside);
    EXPECT_EQ(tray->Get_Pick_Next(), 3u) << outside.first << ":" << outside.second;
    EXPECT_EQ(tray->Get_Place_Next(), 3u) << outside.first << ":" << outside.second;
  }

  // The pair is (row, column).
  configure("tray_direction", "code/5");
  const auto tall = open_tray(3, 2);
  tall->start_cell({0, 1});
  EXPECT_EQ(tall->Pick_Current()->GetSlotName(), "00:01");
  EXPECT_EQ(tall->Place_Current()->GetSlotName(), "00:01");
}

TEST_F(manual_tray_test, cells_lie_between_the_taught_corners) {
  struct cell_at {
    const char* name;
    double x, y, z;
  };
  const struct {
    const char* what;
    int rows, columns;
    corner_texts corners;
    std::vector<cell_at> cells;
  } cases[] = {
      {"a level tray", 4, 3, {"0 0 5", "20 0 5", "20 30 5"},
       {{"00:00", 0, 0, 5}, {"00:02", 20, 0, 5}, {"01:01", 10, 10, 5}, {"02:00", 0, 20, 5}, {"03:02", 20, 30, 5}}},
      {"a tilted tray rises with the row", 4, 3, {"0 0 0", "20 0 0", "20 30 3"},
       {{"00:00", 0, 0, 0}, {"01:02", 20, 10, 1}, {"02:01", 10, 20, 2}, {"03:00", 0, 30, 3}}},
      {"a skewed tray is a parallelogram", 4, 3, {"0 0 5", "20 0 5", "25 30 5"},
       {{"00:02", 20, 0, 5}, {"03:00", 5, 30, 5}, {"03:02", 25, 30, 5}}},
      {"one cell takes the upper left x and y and the upper right z", 1, 1, {"3 4 1", "9 9 7", "9 20 2"},
       {{"00:00", 3, 4, 7}}},
      {"one row runs from upper left to upper right", 1, 4, {"0 0 1", "30 0 2", "30 40 3"},
       {{"00:00", 0, 0, 2}, {"00:01", 10, 0, 2}, {"00:03", 30, 0, 2}}},
      {"one column steps along the right edge", 4, 1, {"5 0 1", "5 0 2", "5 30 3"},
       {{"00:00", 5, 0, 2}, {"02:00", 5, 20, 2}, {"03:00", 5, 30, 2}}},
      {"corners on one line give the upper right z", 3, 3, {"0 0 0", "20 0 1", "40 0 2"},
       {{"00:00", 0, 0, 1}, {"02:02", 40, 0, 1}}},
      {"coinciding corners of a fresh machine", 3, 3, {"0 0 0", "0 0 0", "0 0 0"}, {{"01:01", 0, 0, 0}}},
      {"two coinciding corners", 3, 3, {"0 0 4", "0 0 4", "20 30 6"}, {{"02:02", 20, 30, 4}}},
  };
  for (const auto& c : cases) {
    const auto tray = open_tray(c.rows, c.columns, c.corners);
    for (const auto& expected : c.cells) {
      const auto at = cell(*tray, expected.name);
      EXPECT_NEAR(at->x, expected.x, 1e-9) << c.what << ", " << expected.name;
      EXPECT_NEAR(at->y, expected.y, 1e-9) << c.what << ", " << expected.name;
      EXPECT_NEAR(at->z, expected.z, 1e-9) << c.what << ", " << expected.name;
    }
    for (const auto& [name, slot] : tray->GetSlotMap())
      EXPECT_TRUE(std::isfinite(slot->x) && std::isfinite(slot->y) && std::isfinite(slot->z)) << c.what << ", " << name;
  }
}

TEST_F(manual_tray_test, corners_off_a_right_angle_are_reported_and_still_used) {
  open_tray(4, 3);
  EXPECT_EQ(log->count("Not a right triangle"), 0u);

  const auto skewed = open_tray(4, 3, {"0 0 5", "20 0 5", "25 30 5"});
  EXPECT_EQ(log->count("Tray Not a right triangle: 20\t30.4138\t39.0512"), 1u);
  EXPECT_NEAR(cell(*skewed, "03:02")->x, 25.0, 1e-9);
}

TEST_F(manual_tray_test, the_dump_lists_the_corners_and_a_line_of_cells_per_row) {
  open_tray(2, 2, {"0 0 5", "30 0 5", "30 40 5"});
  EXPECT_EQ(log->count("\n*** Tray ***\ncol x row: 2 x 2\nfirst:  0\t0\t5\ncorner: 30\t0\t5\nlast:   30\t40\t5\n"
                      "a^2 = 900\nb^2 = 1600\nc^2 = 2500\nc2 - (a2 + b2) = 0\nabs(c2 - (a2 + b2)) = 0\n"
                      "(00:00|  0.00:  0.00:  5.00)\t(00:01| 30.00:  0.00:  5.00)\t\n"
                      "(01:00|  0.00: 40.00:  5.00)\t(01:01| 30.00: 40.00:  5.00)\t\n"),
            1u);
  EXPECT_EQ(log->count("map size:4"), 1u);
}

TEST_F(manual_tray_test, a_fresh_machine_opens_its_tray_with_finite_positions) {
  auto tray = std::make_shared<CManualTray>("MT", "Tray");
  EXPECT_EQ(tray->Open(), 0);
  EXPECT_EQ(tray->Row(), 20);
  EXPECT_EQ(tray->Col(), 10);
  EXPECT_EQ(tray->CellCount(), 200);
  for (const auto& [name, slot] : tray->GetSlotMap())
    EXPECT_TRUE(std::isfinite(slot->x) && std::isfinite(slot->y) && std::isfinite(slot->z)) << name;
}

TEST_F(manual_tray_test, the_other_corners_follow_the_height_of_the_upper_left_corner) {
  const auto tray = open_tray(2, 2);
  const auto upper_left = tray->retrieve_northwest();
  const auto upper_right = tray->retrieve_northeast();
  const auto lower_right = tray->retrieve_southeast();
  upper_left->z = 7;
  upper_left->update_height();
  EXPECT_EQ(upper_right->z, 7);
  EXPECT_EQ(lower_right->z, 7);
  EXPECT_EQ(get_labeled_string("Tray_LowerRightCell.ord", ""), "20.000 30.000 7.000");

  upper_right->z = 9;
  upper_right->update_height();
  EXPECT_EQ(lower_right->z, 9);
  EXPECT_EQ(upper_left->z, 7);
}

TEST_F(manual_tray_test, a_closed_tray_keeps_its_cells_and_reopens_with_the_stored_corners) {
  const auto tray = open_tray(2, 2);
  tray->Close();
  EXPECT_EQ(tray->key_cells(), (std::vector<std::shared_ptr<CSlot>>{nullptr, nullptr, nullptr}));
  EXPECT_EQ(tray->retrieve_southeast(), nullptr);

  // Without corners conf_load only reads the counts, and calc leaves the cells where they were.
  teach({"100 100 1", "120 100 1", "120 130 1"});
  tray->conf_load();
  tray->calc();
  tray->Begin();
  EXPECT_EQ(cell(*tray, "01:01")->x, 20);
  EXPECT_EQ(tray->CellCount(), 4);

  tray->Open();
  EXPECT_EQ(cell(*tray, "01:01")->x, 120);
  EXPECT_EQ(tray->retrieve_northwest()->x, 100);
}

TEST_F(manual_tray_test, counts_changed_without_a_build_touch_only_the_cells_made) {
  const auto tray = open_tray(2, 2);
  set_option("io_tray_rows", "3");
  set_option("io_tray_cols", "4");
  tray->conf_load();
  tray->calc();
  tray->rehash();
  EXPECT_EQ(tray->Row(), 3);
  EXPECT_EQ(tray->CellCount(), 4);
  EXPECT_EQ(sequence(*tray), (names{"00:00", "00:01", "01:00", "01:01"}));
  tray->Set_Pick_Next(4);
  EXPECT_EQ(botex_text_of([&] { tray->Pick_Current(); }), "logic error from tray: [pick]");

  set_option("io_tray_rows", "1");
  tray->conf_load();
  tray->rehash();
  EXPECT_EQ(sequence(*tray), (names{"00:00", "00:01"}));

  tray->build();
  tray->calc();
  tray->rehash();
  EXPECT_EQ(tray->CellCount(), 4);
  EXPECT_EQ(sequence(*tray), (names{"00:00", "00:01", "00:02", "00:03"}));
}

TEST_F(manual_tray_test, a_stored_count_out_of_range_stops_the_configuration_load) {
  const auto tray = open_tray(2, 3);
  set_labeled_int("io_tray_cols", 121);
  teach({"50 50 5", "70 50 5", "70 80 5"});
  set_option("io_tray_rows", "4");
  EXPECT_EQ(refusal_of([&] { tray->conf_load(); }), "1 bad arguments.");
  EXPECT_EQ(tray->Row(), 4);  // rows are read before columns
  EXPECT_EQ(tray->Col(), 3);
  EXPECT_EQ(tray->retrieve_northwest()->x, 0);
}

TEST_F(manual_tray_test, picks_and_places_walk_the_fill_order_without_wrapping) {
  const auto tray = open_tray(2, 2);
  names picked;
  std::vector<int> remnants{tray->Remnant()};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(tray->Pick_Endp());
    const auto slot = tray->Pick_Current();
    picked.push_back(slot->GetSlotName());
    tray->Pick_Next(slot);
    remnants.push_back(tray->Remnant());
  }
  EXPECT_EQ(picked, (names{"00:00", "00:01", "01:00", "01:01"}));
  EXPECT_EQ(remnants, (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_TRUE(tray->Pick_Endp());
  EXPECT_EQ(refusal_of([&] { tray->Pick_Current(); }), "1 logic error from tray: [pick]");
  EXPECT_EQ(tray->Get_Pick_Next(), 4u);
  EXPECT_EQ(running_get_int64("Tray.Pick_Next", -1), 4);

  tray->Place_Next(tray->Place_Current());
  EXPECT_EQ(tray->Unoccupied(), 3);
  EXPECT_EQ(tray->Taken(), 5);
  EXPECT_EQ(tray->Occupied(), 5);
  tray->Set_Place_Next(4);
  EXPECT_TRUE(tray->Place_Endp());
  EXPECT_EQ(refusal_of([&] { tray->Place_Current(); }), "1 logic error at m/tray: (MT): [place]");

  // A cursor far out, as a damaged store could hold it, reads as used up, never as room left.
  tray->Set_Pick_Next(-1);
  EXPECT_LT(tray->Remnant(), 0);
  EXPECT_TRUE(tray->Pick_Endp());

  tray->Reset();
  EXPECT_EQ(tray->Pick_Current()->GetSlotName(), "00:00");
  EXPECT_EQ(tray->Unoccupied(), tray->CellCount());
  EXPECT_EQ(tray->Taken(), 0);
}

TEST_F(manual_tray_test, an_exchange_asks_for_a_new_tray_and_keeps_the_cursors) {
  const auto tray = open_tray(2, 2);
  tray->Set_Pick_Next(3);
  EXPECT_EQ(refusal_of([&] { tray->eXchng(); }), "1 Please replace the Tray with a new one.");
  EXPECT_EQ(tray->Get_Pick_Next(), 3u);
}

TEST_F(manual_tray_test, a_place_tells_the_panels_and_the_capacity_is_never_used) {
  const auto tray = open_tray(2, 2);
  signal_recorder<ZIO_SIG> signals(*tray);
  EXPECT_EQ(tray->EndPlace(), 0);
  ASSERT_EQ(signals.codes(), (std::vector<int>{ZIO_SIG_REFRESH}));
  EXPECT_EQ(signals.records[0].text, std::optional<std::string>(""));
  EXPECT_EQ(tray->BeginPick(), 0);

  tray->use_iocap_set(true);
  EXPECT_FALSE(tray->use_iocap_get());
}

TEST_F(manual_tray_test, parts_go_in_at_the_reject_angle_only_while_the_main_tray_takes_the_rejects) {
  set_option("io_place_angle", "10");
  set_option("io_place_angle_at_ng", "20");
  set_option("io_pick_angle", "5");
  const auto tray = open_tray(2, 2);
  const struct {
    const char* flow;
    bool in_registry;
    bool as_trash;
  } cases[] = {
      {"Tray-to-Tray", true, false},     {"Tray-to-TubeOut", true, false},  {"TapeIn-to-Tray", true, false},
      {"TubeIn-to-TubeOut", true, true}, {"TapeIn-to-TapeOut", true, true}, {"TubeIn-to-TubeOut", false, false},
  };
  for (const auto& c : cases) {
    set_option("machine_io", c.flow);
    zu_tray_set(c.in_registry ? tray : nullptr);
    EXPECT_EQ(is_tray_as_trash(), c.as_trash) << c.flow << " " << c.in_registry;
    EXPECT_EQ(tray->Place_Angle(), c.as_trash ? 20.0 : 10.0) << c.flow << " " << c.in_registry;
    EXPECT_EQ(tray->Pick_Angle(), 5.0) << c.flow << " " << c.in_registry;
  }
}

TEST_F(manual_tray_test, a_tray_not_held_by_a_shared_pointer_cannot_make_its_corners) {
  CManualTray tray("MT", "Tray");
  EXPECT_THROW(tray.Open(), std::bad_weak_ptr);
}

}  // namespace
