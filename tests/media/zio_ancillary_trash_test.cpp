// The ancillary tray beside the main tray and the reject tray laid out from its origin and size:
// their derived corners as the settings file holds them, their angles and exchanges.
#include "media/zio_ancillary_tray.h"
#include "media/zio_trash_tray.h"
#include "media_fixture.h"

#include <boost/lexical_cast.hpp>

#include <string>
#include <vector>

namespace {

class derived_tray_test : public media_test {
protected:
  // The stored texts of the tray's three corners, for all labels.
  std::vector<std::string> stored_corners(const std::string& tag) {
    std::vector<std::string> texts;
    for (const char* corner : CManualTray::corner_names) texts.push_back(stored(tag + "_" + corner + ".ord&*"));
    return texts;
  }
};

// ---- the reject tray ------------------------------------------------------------------------------

class trash_tray_test : public derived_tray_test {
protected:
  void SetUp() override {
    derived_tray_test::SetUp();
    set_option("ng_corner_ord", "-30 0 0");
    configure_text("ng_tray_size", "10 220");
    set_option("io_trashtray_cols", "5");
    set_option("io_trashtray_rows", "15");
  }
};

TEST_F(trash_tray_test, its_corners_follow_from_origin_size_and_counts_and_are_stored) {
  const auto tray = media<CTrashTray>("NG1", "NG1");
  EXPECT_EQ(stored_corners("NG1"),
            (std::vector<std::string>{"-31.667 13.750 0.000", "-38.333 13.750 0.000", "-38.333 206.250 0.000"}));
  EXPECT_EQ(tray->Row(), 15);
  EXPECT_EQ(tray->Col(), 5);
  EXPECT_EQ(log->count("NG1/ng/row: 15"), 1u);
  EXPECT_EQ(log->count("NG1/ng/col 5"), 1u);

  // Opened, cell r:c lies one pitch further from the origin per column and row.
  tray->Open();
  const auto cell = tray->GetSlotMap().at("14:04");
  EXPECT_NEAR(cell->x, -30 - 5 * 10.0 / 6, 1e-3);
  EXPECT_NEAR(cell->y, 15 * 13.75, 1e-3);
  EXPECT_EQ(tray->CellCount(), 75);
}

TEST_F(trash_tray_test, the_size_is_two_numbers_separated_by_one_blank_or_tab) {
  const auto tray = media<CTrashTray>("NG1", "NG1");
  const auto before = stored_corners("NG1");
  configure_text("ng_tray_size", "10\t220");
  tray->conf_load();
  EXPECT_EQ(stored_corners("NG1"), before);

  set_option("io_trashtray_rows", "3");
  for (const char* size : {"10  220", "10", "10 220 5", " 10 220", "", "inf 220", "nan 220"}) {
    configure_text("ng_tray_size", size);
    EXPECT_EQ(refusal_of([&] { tray->conf_load(); }), "1 not a proper conf string.") << '"' << size << '"';
  }
  configure_text("ng_tray_size", "10mm 220");
  EXPECT_THROW(tray->conf_load(), boost::bad_lexical_cast);
  EXPECT_EQ(tray->Row(), 15);
  EXPECT_EQ(stored_corners("NG1"), before);
}

TEST_F(trash_tray_test, a_run_start_reloads_and_rebuilds_the_whole_tray) {
  const auto tray = media<CTrashTray>("NG1", "NG1");
  tray->Open();
  tray->Set_Place_Next(3);
  set_option("io_trashtray_rows", "2");
  tray->Begin();
  EXPECT_EQ(tray->CellCount(), 10);
  EXPECT_EQ(tray->Get_Place_Next(), 3u);
  EXPECT_EQ(tray->Place_Current()->GetSlotName(), "00:03");

  configure_text("ng_tray_size", "10");
  EXPECT_EQ(refusal_of([&] { tray->Begin(); }), "1 not a proper conf string.");
  EXPECT_EQ(tray->CellCount(), 10);
}

TEST_F(trash_tray_test, the_models_whose_table_says_so_take_the_origin_from_the_configuration) {
  for (const char* model : {"tx20", "tx20m", "tx30", "tx50a"}) {
    select_model(model);
    configure_text("ng_tray_ord", "-50 5 1");
    const bool from_configuration = std::string(model).starts_with("tx20");
    media<CTrashTray>("NG1", "NG1");
    EXPECT_EQ(get_labeled_string("NG1_UpperLeftCell.ord", ""),
              from_configuration ? "-51.667 18.750 1.000" : "-31.667 13.750 0.000")
        << model;
  }
}

TEST_F(trash_tray_test, a_full_reject_tray_asks_for_replacement_unless_unattended) {
  const auto tray = media<CTrashTray>("NG1", "NG1");
  tray->Open();
  tray->Set_Place_Next(75);
  configure("ng_unattended", "true");
  EXPECT_EQ(refusal_of([&] { tray->eXchng(); }), "accepted");
  configure("ng_unattended", "false");
  EXPECT_EQ(refusal_of([&] { tray->eXchng(); }), "1 Please replace the NG1 with a new one.");
  EXPECT_EQ(tray->Get_Place_Next(), 75u);
}

TEST_F(trash_tray_test, it_has_no_gaps_or_pick_angle_and_its_own_place_angle) {
  set_option("motion_pp_place_gap_at_slot", "-2");
  set_option("motion_pp_pick_gap_at_slot", "2");
  set_option("io_pick_angle", "30");
  set_option("io_place_angle", "40");
  set_option("io_place_angle_at_ng", "45");
  const auto tray = media<CTrashTray>("NG1", "NG1");
  EXPECT_EQ(tray->z_place_gap(), 0.0);
  EXPECT_EQ(tray->z_pick_gap(), 0.0);
  EXPECT_EQ(tray->Pick_Angle(), 0.0);
  EXPECT_EQ(tray->Place_Angle(), 45.0);
  EXPECT_EQ(tray->Dir(), "code/5");

  tray->Open();
  signal_recorder<ZIO_SIG> signals(*tray);
  EXPECT_EQ(tray->EndPlace(), 0);
  EXPECT_EQ(signals.codes(), std::vector<int>{});
}

// ---- the ancillary tray ---------------------------------------------------------------------------

class ancillary_tray_test : public derived_tray_test {
protected:
  void SetUp() override {
    derived_tray_test::SetUp();
    set_labeled_string("Tray_UpperLeftCell.ord", "0 0 0");
    set_labeled_string("Tray_UpperRightCell.ord", "90 0 0");
    set_labeled_string("Tray_LowerRightCell.ord", "90 190 0");
    set_option("io_tray_cols", "10");
    set_option("io_ancillary_tray_rows", "4");
    set_labeled_string("AncTray_UpperLeftCell.ord", "300 50 2");
  }

  void open_main_tray() {
    auto main_tray = std::make_shared<CManualTray>("MT", "Tray");
    main_tray->Open();
    zu_tray_set(main_tray);
  }
};

TEST_F(ancillary_tray_test, its_corners_span_the_main_trays_rows_at_its_column_pitch) {
  open_main_tray();
  const auto tray = std::make_shared<CAncillaryTray>("AncTray", "AncTray");
  EXPECT_EQ(tray->Open(), 0);
  EXPECT_EQ(stored_corners("AncTray"),
            (std::vector<std::string>{"300.000 50.000 2.000", "110.000 50.000 2.000", "110.000 20.000 2.000"}));
  EXPECT_EQ(tray->retrieve_southeast()->x, 110);
  EXPECT_EQ(tray->retrieve_southeast()->y, 20);

  EXPECT_TRUE(tray->retrieve_northwest()->camera_reachable_get());
  EXPECT_FALSE(tray->retrieve_northeast()->camera_reachable_get());
  EXPECT_FALSE(tray->retrieve_southeast()->camera_reachable_get());
}

TEST_F(ancillary_tray_test, its_grid_and_angles_are_its_own) {
  open_main_tray();
  set_option("io_ancillary_tray_cols", "19");
  const auto tray = std::make_shared<CAncillaryTray>("AncTray", "AncTray");
  tray->Open();
  EXPECT_EQ(tray->CellCount(), 4 * 19);
  EXPECT_EQ(tray->Dir(), "code/1");
  set_option("io_ancillary_tray_rows", "5");
  EXPECT_EQ(tray->Row(), 5);

  EXPECT_EQ(tray->Pick_Angle(), 90.0);
  set_option("io_pick_angle", "15");
  set_option("io_place_angle", "-10");
  EXPECT_EQ(tray->Pick_Angle(), 105.0);
  EXPECT_EQ(tray->Place_Angle(), 80.0);
  set_option("machine_io", "TubeIn-to-TubeOut");  // also while the main tray takes the rejects
  EXPECT_EQ(tray->Place_Angle(), 80.0);

  signal_recorder<ZIO_SIG> signals(*tray);
  EXPECT_EQ(tray->EndPlace(), 0);
  EXPECT_EQ(signals.codes(), std::vector<int>{});
  EXPECT_EQ(refusal_of([&] { tray->eXchng(); }), "1 Please replace the AncTray with a new one.");
}

TEST_F(ancillary_tray_test, without_a_pitch_or_main_corners_to_take_nothing_is_derived) {
  const auto tray = std::make_shared<CAncillaryTray>("AncTray", "AncTray");
  EXPECT_EQ(refusal_of([&] { tray->Open(); }), "1 the ancillary tray needs the main tray, and there is none.");

  auto closed = std::make_shared<CManualTray>("MT", "Tray");
  zu_tray_set(closed);
  EXPECT_EQ(refusal_of([&] { tray->Open(); }),
            "1 the ancillary tray needs the corners of the main tray, which is closed.");

  set_option("io_tray_cols", "1");
  open_main_tray();
  EXPECT_EQ(refusal_of([&] { tray->Open(); }),
            "1 the ancillary tray takes its pitch from a main tray of two columns at least.");
  for (const auto& text : stored_corners("AncTray")) EXPECT_NE(text, "300.000 50.000 2.000");
  EXPECT_EQ(stored("AncTray_LowerRightCell.ord&*"), "");

  // A closed ancillary tray, as the machine loads every configuration before it opens anything,
  // only reads its counts.
  const auto unopened = std::make_shared<CAncillaryTray>("AncTray", "AncTray");
  EXPECT_EQ(refusal_of([&] { unopened->conf_load(); }), "accepted");
}

}  // namespace
