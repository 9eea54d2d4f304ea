// The media base, its documents in table io and the fixtures, on real stores.
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine/zu_fixtures.h"
#include "machine_env.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "store/config.h"
#include "store/running.h"
#include "store/settings.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/serialization/string.hpp>

#include <sstream>

namespace {

// A medium with numbered cells, as the tube and tape feeders have, that counts what is posted.
class numbered_medium : public CZio {
public:
  // The name is fixed to "TubeIn1" whatever the tag, so two media made in one test share the same
  // stored keys, such as "TubeIn1.Pick_Next".
  numbered_medium(int cells, std::string tag = "TubeIn1") : CZio("TubeIn1", std::move(tag)), m_cells(cells) {}
  int GetCellNo() override { return m_cells; }
  // Records the text instead of sending it, so a test can check both how often a document was
  // posted and its exact wording.
  void post(const std::string& js) override { posted.push_back(js); }
  std::vector<std::string> posted;

private:
  int m_cells;
};

class zio_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    parcel_id_init();
    // Drops a job name source that an earlier test installed. Without one, job-bound values go
    // under "Fake", as in "TubeIn1.Fake.iocap".
    zio_set_job_name_source(nullptr);
  }

  // Loaded and reset: the running store outlives a test when the suite runs in one process.
  static std::shared_ptr<numbered_medium> loaded_medium(int cells) {
    // The shared pointer is required: conf_load throws std::bad_weak_ptr on a medium that none
    // holds.
    auto medium = std::make_shared<numbered_medium>(cells);
    medium->conf_load();
    medium->Reset();
    return medium;
  }

  // Builds the key for the label now selected, so a test must write such a setting before the
  // conf_load that is to read it.
  static std::string labeled(const std::string& stem) { return labeled_key(stem, option_machine_io_label_value()); }
};

TEST_F(zio_test, twelve_cells_are_ordered_by_name_and_the_cursor_wraps) {
  const auto medium = loaded_medium(12);
  std::vector<std::string> names;
  for (const auto& cell : medium->key_cells()) names.push_back(cell->GetSlotName());
  // Names sort as text, character by character, so "Cell10" comes before "Cell2". Cursor values
  // index this order: 0 is Cell1, 1 is Cell10, 2 is Cell11.
  EXPECT_EQ(names, (std::vector<std::string>{"Cell1", "Cell10", "Cell11", "Cell12", "Cell2", "Cell3", "Cell4",
                                             "Cell5", "Cell6", "Cell7", "Cell8", "Cell9"}));

  medium->Set_Pick_Next(2);
  EXPECT_EQ(medium->Pick_Current()->GetSlotName(), "Cell11");

  // Index 11 is the last of twelve, so the next pick wraps to 0, while the count simply goes from
  // 5 to 6.
  medium->Set_Pick_Next(11);
  medium->Set_Count(5);
  medium->Pick_Next(medium->Pick_Current());
  EXPECT_EQ(medium->Get_Pick_Next(), 0u);
  EXPECT_EQ(medium->Get_Count(), 6u);
  // The cursor is written through to the running store. The default of -1 tells a missing key from
  // a stored 0.
  EXPECT_EQ(running_get_int64("TubeIn1.Pick_Next", -1), 0);

  // Advancing takes a null slot too. The place cursor moves on its own, from 0 to 1, but placing
  // raises the same count as picking, here from 6 to 7.
  medium->Place_Next(nullptr);
  EXPECT_EQ(medium->Get_Place_Next(), 1u);
  EXPECT_EQ(medium->Get_Count(), 7u);
}

TEST_F(zio_test, cursors_fail_past_the_last_cell_and_on_cells_not_to_touch) {
  const auto empty = loaded_medium(0);
  EXPECT_EQ(botex_text_of([&] { empty->Pick_Current(); }), "logic error: [pick]");
  EXPECT_EQ(botex_text_of([&] { empty->Place_Current(); }), "logic error at zio (TubeIn1): [place]");
  // With no cells there is nothing to wrap around: the cursor stays at 0, yet the count still goes
  // up.
  empty->Pick_Next(nullptr);
  EXPECT_EQ(empty->Get_Pick_Next(), 0u);
  EXPECT_EQ(empty->Get_Count(), 1u);

  const auto medium = loaded_medium(3);
  // After the reset both cursors stand at index 0, so marking this one cell blocks picking and
  // placing alike.
  medium->key_cells()[0]->do_not_touch_set(true);
  EXPECT_EQ(botex_text_of([&] { medium->Pick_Current(); }), "do_not_touch logic error: [pick]");
  EXPECT_EQ(botex_text_of([&] { medium->Place_Current(); }), "do_not_touch logic error: [place]");
  EXPECT_EQ(botex_text_of([&] { medium->eXchng(); }), "eXchng");
}

TEST_F(zio_test, cells_load_their_taught_positions_per_label) {
  settings_set_string(labeled("TubeIn1_Cell2.ord"), "1.5 2 3");
  const auto medium = loaded_medium(2);
  const auto cell = medium->GetSlotMap().at("Cell2");
  EXPECT_EQ(cell->x, 1.5);
  EXPECT_EQ(cell->GetHolderName(), "TubeIn1$Cell2");
}

TEST_F(zio_test, capacity_and_remnant_follow_the_job) {
  const auto medium = loaded_medium(1);
  // A job without a stored capacity has no remnant, so picking and placing both report their end
  // at once.
  EXPECT_EQ(medium->Remnant(), 0);
  EXPECT_TRUE(medium->Pick_Endp());
  EXPECT_TRUE(medium->Place_Endp());

  // Attached after loading and resetting, so the signals of that preparation are not among the
  // recorded ones.
  signal_recorder<ZIO_SIG> changes(*medium);
  medium->iocap_set(10);
  medium->use_iocap_set(true);
  medium->Set_Count(3);
  EXPECT_EQ(running_get_int64("TubeIn1.Fake.iocap", 0), 10);
  // Capacity less count: 10 - 3 = 7.
  EXPECT_EQ(medium->Remnant(), 7);
  EXPECT_EQ(medium->Unoccupied(), 7);
  EXPECT_FALSE(medium->Pick_Endp());
  EXPECT_EQ(changes.codes(), (std::vector<int>{ZIO_SIG_COUNTER, ZIO_SIG_COUNTER}));

  // The job name becomes part of the key without its dot, "Batch.7" giving "TubeIn1.Batch7.iocap".
  // The 10 stored for the previous job is therefore not seen, and the new job starts at 0 with the
  // capacity switched off.
  zio_set_job_name_source([] { return std::optional<std::string>("Batch.7"); });
  EXPECT_EQ(medium->iocap_get(), 0);
  EXPECT_FALSE(medium->use_iocap_get());
  medium->iocap_set(50);
  EXPECT_EQ(running_get_int64("TubeIn1.Batch7.iocap", 0), 50);
}

TEST_F(zio_test, reset_unloads_only_held_parcels_and_zeroes_the_cursors) {
  const auto medium = loaded_medium(3);
  const auto cells = medium->key_cells();
  cells[1]->Load(CParcel().id());
  medium->Set_Count(9);
  medium->Set_Pick_Next(2);
  medium->Set_Place_Next(1);
  // A finished part leaves memory at the books; its cell is emptied by its id alone, also when
  // the row it left behind is gone.
  const auto finished = CParcel().id();
  CParcel(finished).place_at(boost::posix_time::time_from_string("2026-01-01 00:00:00"));
  CParcel(finished).set_out_cell("TubeIn1_Cell3");
  cells[2]->Load(finished);
  // The order matters: the parcels are written first and the rows deleted after, which leaves
  // Cell3 holding an id that no row backs.
  parcels_persist();
  exec("delete from parcel;");

  signal_recorder<ZIO_SIG> changes(*medium);

  medium->Reset();
  EXPECT_FALSE(cells[1]->GetPayload());
  // The id is checked here rather than the payload, because a payload could be null merely since
  // its row is gone, which would not show that the cell was emptied.
  EXPECT_EQ(cells[2]->GetPayloadId(), k_no_parcel);
  EXPECT_EQ(medium->Get_Count(), 0u);
  EXPECT_EQ(medium->Get_Pick_Next(), 0u);
  EXPECT_EQ(medium->Get_Place_Next(), 0u);
  // One slot signal for each of the two loaded cells, none for the empty Cell1, and the reset
  // signal last.
  EXPECT_EQ(changes.codes(), (std::vector<int>{ZIO_SIG_SLOT, ZIO_SIG_SLOT, ZIO_SIG_RESET}));
  EXPECT_FALSE(medium->Wait_Reset());
}

TEST_F(zio_test, the_used_flag_is_stored_per_label_and_acts_at_the_next_sync) {
  const auto medium = loaded_medium(0);
  EXPECT_TRUE(medium->Used());
  medium->Use(false);
  // Both spellings of the key read the same stored 0; the default of 1 would show if nothing had
  // been written.
  EXPECT_EQ(settings_get_int64("TubeIn1.Used&*", 1), 0);
  EXPECT_EQ(settings_get_int64(labeled("TubeIn1.Used"), 1), 0);
  // Use changes only the stored setting. IsUsed keeps answering the old state until Sync_Used
  // takes the setting over.
  EXPECT_TRUE(medium->IsUsed());
  medium->Sync_Used();
  EXPECT_FALSE(medium->IsUsed());
}

TEST_F(zio_test, a_colour_change_carries_the_slot_name_and_colour_in_an_archive) {
  const auto medium = loaded_medium(2);
  signal_recorder<ZIO_SIG> changes(*medium);
  medium->sig_color_update(medium->key_cells()[1], 7);
  // An assertion that ends the test, since the next lines index the first record.
  ASSERT_EQ(changes.records.size(), 1u);
  EXPECT_EQ(changes.records[0].code, ZIO_SIG_COLOR);
  std::istringstream archived(*changes.records[0].text);
  boost::archive::text_iarchive archive(archived);
  std::string name;
  int colour = 0;
  // A text archive has no field names, so the values must be read in the order they were written:
  // name, then colour.
  archive >> name >> colour;
  EXPECT_EQ(name, "Cell2");
  EXPECT_EQ(colour, 7);

  // This medium has the same name and its own Cell1, so the refusal must go by the slot object and
  // not by its name.
  const auto other = loaded_medium(1);
  EXPECT_EQ(botex_text_of([&] { medium->sig_color_update(other->key_cells()[0], 3); }),
            "invalid slot: Cell1 @ TubeIn1");
  // A null slot is refused with an empty name, hence the two blanks in the text.
  EXPECT_EQ(botex_text_of([&] { medium->sig_color_update(nullptr, 3); }), "invalid slot:  @ TubeIn1");
  EXPECT_EQ(changes.records.size(), 1u);
}

TEST_F(zio_test, an_unwatched_medium_still_refuses_a_colour_of_a_slot_not_its_own) {
  const auto medium = loaded_medium(2);
  const auto other = loaded_medium(1);
  // No recorder is attached in this test: the slot is checked even when nobody listens for the
  // signal.
  EXPECT_NO_THROW(medium->sig_color_update(medium->key_cells()[0], 5));
  EXPECT_EQ(botex_text_of([&] { medium->sig_color_update(other->key_cells()[0], 3); }),
            "invalid slot: Cell1 @ TubeIn1");
  EXPECT_EQ(botex_text_of([&] { medium->sig_color_update(nullptr, 3); }), "invalid slot:  @ TubeIn1");
}

TEST_F(zio_test, a_medium_not_held_by_a_shared_pointer_makes_no_cells) {
  numbered_medium medium(3);
  EXPECT_THROW(medium.conf_load(), std::bad_weak_ptr);
  EXPECT_TRUE(medium.GetSlotMap().empty());
}

TEST_F(zio_test, the_default_document_is_made_once_and_posted) {
  const auto medium = loaded_medium(0);
  // The first call to id() makes the row, stores its id and posts the document. The second finds
  // the stored id, so there is one row and one posting.
  const auto first = medium->id();
  EXPECT_EQ(medium->id(), first);
  EXPECT_EQ(settings_get_int64("TubeIn1.io_id", -1), first);
  EXPECT_EQ(medium->posted, std::vector<std::string>{"{\"capacity\":2147483647}"});
  EXPECT_EQ(rows("select rowid, js from io;"),
            std::vector<std::string>{std::to_string(first) + "|{\"capacity\":2147483647}"});
  EXPECT_EQ(medium->js_get(), "{\"capacity\":2147483647}");
}

TEST_F(zio_test, posted_documents_add_rows_and_the_last_is_current) {
  // A foreign row shows that the table is shared. The count of 3 is this row plus the two posted
  // ones, so js_post adds no default document first.
  exec("insert into io (js) values ('someone else');");
  const auto medium = loaded_medium(0);
  medium->js_post("{\"capacity\": 5}");
  medium->js_post("{\"capacity\": 6, \"use_capacity\": true}");
  EXPECT_EQ(rows("select count(*) from io;"), std::vector<std::string>{"3"});
  // The text comes back as it was posted, blanks included, and is not written anew from the parsed
  // JSON.
  EXPECT_EQ(medium->js_get(), "{\"capacity\": 6, \"use_capacity\": true}");
  EXPECT_EQ(medium->posted.size(), 2u);
  EXPECT_EQ(rows("select rowid from io where js like '%use_capacity%';"),
            std::vector<std::string>{std::to_string(medium->id())});
}

TEST_F(zio_test, a_document_that_is_not_json_is_refused_before_anything_is_stored) {
  const auto medium = loaded_medium(0);
  // The last three begin with a complete document, so parsing has to go on to the end of the text
  // to refuse them.
  for (const char* text : {"{\"capacity\": ", "", "{\"capacity\": 5} }", "{\"capacity\": 5} {\"capacity\": 6}",
                           "{\"capacity\": 5} trailing"}) {
    EXPECT_NE(botex_text_of([&] { medium->js_post(text); }), "") << text;
  }
  EXPECT_TRUE(medium->posted.empty());
  EXPECT_EQ(rows("select count(*) from io;"), std::vector<std::string>{"0"});
  EXPECT_FALSE(settings_has("TubeIn1.io_id"));
}

TEST_F(zio_test, a_stored_row_id_without_row_reads_as_an_empty_document) {
  // Set before the medium is made. The stored id is taken as it stands, and the lookup that finds
  // no row gives an empty text, not an exception.
  settings_set_int64("TubeIn1.io_id", 99);
  EXPECT_EQ(loaded_medium(0)->js_get(), "");
}

TEST_F(zio_test, the_fixer_mirrors_the_socket_layout) {
  auto fixer = std::make_shared<CZuFixer>();
  // The model decides the cells, "M8" giving M1 to M8, so it has to be set before conf_load.
  option_machine_io_model_set_value("M8");
  settings_set_string(labeled("Fixer_M1.ord"), "1 2 3");
  fixer->conf_load();
  const auto cells = fixer->key_cells();
  ASSERT_EQ(cells.size(), 8u);
  EXPECT_EQ(cells.front()->GetSlotName(), "M1");
  EXPECT_EQ(cells.back()->GetSlotName(), "M8");
  EXPECT_EQ(cells.front()->z, 3);

  // A model without a known layout leaves no cells, and loading again also drops the eight made
  // before.
  option_machine_io_model_set_value("Q9");
  fixer->conf_load();
  EXPECT_TRUE(fixer->key_cells().empty());
  EXPECT_EQ(botex_text_of([&] { fixer->Pick_Current(); }), "logic error: [pick]");
}

TEST_F(zio_test, the_gate_guard_has_one_checkpoint_that_keeps_its_position) {
  auto guard = std::make_shared<CZuGateguard>();
  guard->conf_load();
  const auto before = guard->key_cells();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]->GetSlotName(), "checkpoint");
  std::dynamic_pointer_cast<CSlot_p>(before[0])->set_org(5, 6, 7);

  // Loading makes a new slot object, and the position survives through the setting that set_org
  // wrote. The old slot is still held in before, so comparing the pointers is meaningful.
  guard->conf_load();
  const auto after = guard->key_cells();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(after[0]->y, 6);
  EXPECT_EQ(settings_get_string(labeled("Gateguard_checkpoint.ord"), ""), "5.000 6.000 7.000");

  // A gap other than zero is set so that the zero from z_pick_gap shows that the guard does not
  // follow this option.
  option_set_text(*option_find("motion_pp_pick_gap_at_slot"), "1.5");
  for (const double value : {guard->z_limit(), guard->z_place_wait(), guard->z_pick_wait(), guard->z_place_gap(),
                             guard->z_pick_gap(), guard->Pick_Angle(), guard->Place_Angle()}) {
    EXPECT_EQ(value, 0.0);
  }
}

TEST_F(zio_test, the_capability_mark_reads_its_plain_key) {
  CCpkMark mark;
  mark.load();
  EXPECT_EQ(mark.x, 0);
  settings_set_string("cpk_mark.ord", "1.25 -2 30");
  mark.load();
  EXPECT_EQ(mark.x, 1.25);
  EXPECT_EQ(mark.z, 30);
  // A text that cannot be read raises and leaves the mark as last loaded, so y is still -2.
  settings_set_string("cpk_mark.ord", "bad");
  EXPECT_EQ(botex_text_of([&] { mark.load(); }), "unexpected position conf");
  EXPECT_EQ(mark.y, -2);
}

TEST_F(zio_test, heights_and_waits_of_the_base_come_from_the_options_and_configuration) {
  const auto medium = loaded_medium(0);
  option_set_text(*option_find("motion_pp_place_wait_at_slot"), "250");
  option_set_text(*option_find("io_pick_angle"), "90");
  EXPECT_EQ(medium->z_place_wait(), 250.0);
  EXPECT_EQ(medium->Angle(), 90.0);
  // Loads the configuration that z_limit reads; the limit is the third number of its text.
  conf_init();
  EXPECT_EQ(medium->z_limit(), 50.0);  // the built-in "1000 1000 50"
}

}  // namespace
