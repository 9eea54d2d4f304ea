// Slots and taught positions on real stores.
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine/zu_slot.h"
#include "machine_env.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "store/settings.h"

#include <boost/optional/optional_io.hpp>

#include <cmath>
#include <limits>

namespace {

// Drives plain slots (CSlot) and taught ones (CSlot_p) against the real stores and checks what
// each call leaves behind. A test usually builds a slot on the shared tray, attaches recorders to
// the slot and the tray, makes its calls, then compares the object's values, the text under the
// settings keys and the recorded signals. Recorders see only what happens after they are attached,
// so where they are declared decides which signals count. The fixture owns the tray, because a
// slot does not keep its owner alive.
class slot_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    parcel_id_init();
  }

  // The label is read at the moment of the call, so the key follows whichever label is in force
  // then.
  static std::string labeled(const std::string& stem) { return labeled_key(stem, option_machine_io_label_value()); }

  std::shared_ptr<CZio> tray = std::make_shared<CZio>("MT", "Tray");
};

// The two names treat a lost owner differently: the holder name keeps the owner's part, while the
// node name looks the owner up on each call and drops to the bare slot name once it is gone.
TEST_F(slot_test, names_follow_the_owner_and_fall_back_to_the_slot_name) {
  CSlot owned(tray, "Cell3");
  EXPECT_EQ(owned.GetHolderName(), "Tray$Cell3");
  EXPECT_EQ(owned.node_name(), "Tray_Cell3");

  CSlot alone(nullptr, "Corner1");
  EXPECT_EQ(alone.GetHolderName(), "Corner1");
  EXPECT_EQ(alone.node_name(), "Corner1");

  // The medium is a temporary held by nothing else, so it dies at the end of this statement and
  // leaves the slot with an expired owner.
  auto orphan = std::make_shared<CSlot>(std::make_shared<CZio>("NG1", "NG1"), "Cell1");
  EXPECT_EQ(orphan->GetHolderName(), "NG1$Cell1");
  EXPECT_EQ(orphan->node_name(), "Cell1");  // the medium is gone already
}

TEST_F(slot_test, load_and_unload_notify_the_owner_then_raise_the_payload_change) {
  const auto id = CParcel().id();
  auto cell = std::make_shared<CSlot>(tray, "Cell1");
  signal_recorder<ZIO_SIG> medium(*tray);
  signal_recorder<SLOT_SIG> slot(*cell);
  // Each recorder keeps its own list and cannot show which signal came first; these two handlers
  // write into one list, so the order across both objects can be checked.
  std::vector<std::string> order;
  tray->sig.connect([&](sig_s<ZIO_SIG>) { order.push_back("medium"); });
  cell->sig.connect([&](sig_s<SLOT_SIG>) { order.push_back("slot"); });

  cell->Load(id);
  EXPECT_EQ(cell->GetPayload()->id(), id);
  EXPECT_EQ(cell->Unload(), id);
  EXPECT_EQ(order, (std::vector<std::string>{"medium", "slot", "medium", "slot"}));
  EXPECT_EQ(slot.codes(), (std::vector<int>{1, 1}));
  ASSERT_EQ(medium.records.size(), 2u);
  EXPECT_EQ(medium.records[0].code, ZIO_SIG_SLOT);
  EXPECT_EQ(medium.records[0].param, SLOT_SIG_PAYLOAD);
  EXPECT_EQ(medium.records[0].text, std::optional<std::string>("Cell1"));

  // A failed unload announces nothing.
  EXPECT_NE(botex_text_of([&] { cell->Unload(); }), "");
  // Still the two records of the earlier Load and Unload: unloading an empty slot raises an error
  // before any signal goes out.
  EXPECT_EQ(slot.records.size(), 2u);
  EXPECT_EQ(medium.records.size(), 2u);
}

// A missing key counts as used, and neither Used() nor Sync_Used() may create the key while
// reading it.
TEST_F(slot_test, a_fresh_slot_reads_as_used) {
  struct fresh_case {
    const char* what;
    std::shared_ptr<CSlot> slot;
  };
  const fresh_case cases[] = {
      {"a cell of a medium", std::make_shared<CSlot>(tray, "Cell7")},
      {"a slot without owner", std::make_shared<CSlot>(nullptr, "Corner9")},
      {"a taught cell", std::make_shared<CSlot_p>(tray, "Corner8")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.slot->IsUsed());
    EXPECT_TRUE(c.slot->Used());
    c.slot->Sync_Used();
    EXPECT_TRUE(c.slot->IsUsed());
    EXPECT_FALSE(settings_has(c.slot->node_name() + ".Used")) << "reading the flag writes nothing";
  }
}

// Used() reads the store, while IsUsed() and is_bad() give the state taken at the last sync. After
// Use(false) the two disagree until Sync_Used() runs, so a change cannot take hold between two
// syncs.
TEST_F(slot_test, use_and_mark_bad_store_and_announce_at_once_but_act_at_the_next_sync) {
  CSlot cell(tray, "Cell2");
  signal_recorder<SLOT_SIG> slot(cell);
  signal_recorder<ZIO_SIG> medium(*tray);

  cell.Use(false);
  EXPECT_EQ(settings_get_int64("Tray_Cell2.Used", 1), 0);
  EXPECT_FALSE(cell.Used());
  EXPECT_TRUE(cell.IsUsed());
  cell.Sync_Used();
  EXPECT_FALSE(cell.IsUsed());

  cell.mark_bad(true);
  EXPECT_FALSE(cell.is_bad());
  cell.sync_bad();
  EXPECT_TRUE(cell.is_bad());

  // One signal for Use and one for mark_bad, both with code 4; the two syncs in between add none.
  EXPECT_EQ(slot.codes(), (std::vector<int>{4, 4}));
  EXPECT_EQ(medium.codes(), (std::vector<int>{ZIO_SIG_SLOT, ZIO_SIG_SLOT}));
  EXPECT_EQ(medium.records[1].param, SLOT_SIG_USABLE);
}

// The error comes before any coordinate is touched, so x is still 0 after the refused set_org(1,
// 2, 3).
TEST_F(slot_test, a_plain_slot_has_no_stored_position) {
  CSlot cell(tray, "Cell1");
  EXPECT_EQ(botex_text_of([&] { cell.set_org(1, 2, 3); }), "SLOT / DO NOT CALL THIS.");
  EXPECT_EQ(botex_text_of([&] { cell.persist(); }), "SLOT / DO NOT CALL THIS.");
  EXPECT_EQ(cell.x, 0);
}

TEST_F(slot_test, taught_positions_are_stored_per_label_with_three_decimals) {
  settings_set_string("Tray_Cell1.ord&*", "1.5 2 3");
  CSlot_p cell(tray, "Cell1");
  cell.load_from_db();
  EXPECT_EQ(cell.x, 1.5);
  EXPECT_EQ(cell.y, 2);
  EXPECT_EQ(cell.z, 3);

  cell.persist();
  EXPECT_EQ(settings_get_string(labeled("Tray_Cell1.ord"), ""), "1.500 2.000 3.000");
  // A key ending in "&*" reaches the same entry as the labeled key: both read back the rewritten
  // text, and the plain key without a label is not created.
  EXPECT_EQ(settings_get_string("Tray_Cell1.ord&*", ""), "1.500 2.000 3.000");
  EXPECT_FALSE(settings_has("Tray_Cell1.ord"));
}

TEST_F(slot_test, a_slot_without_owner_uses_the_plain_key) {
  CSlot_p corner(nullptr, "Corner1");
  corner.set_org(4, 5.25, -6);
  EXPECT_EQ(settings_get_string("Corner1.ord", ""), "4.000 5.250 -6.000");
  EXPECT_FALSE(settings_has("Corner1.ord&*"));

  // A second object with the same name has only the store to learn from, so 5.25 proves that
  // set_org saved the position without a call to persist.
  CSlot_p again(nullptr, "Corner1");
  again.load_from_db();
  EXPECT_EQ(again.y, 5.25);
}

// Three calls give three signals but only two writes. A fresh slot stands at 0 0 0, so the first
// call changes nothing and creates no key; the second stores "1.000 2.000 3.000".
TEST_F(slot_test, set_org_writes_only_a_change_and_always_announces_it) {
  CSlot_p cell(tray, "Cell4");
  signal_recorder<SLOT_SIG> slot(cell);
  signal_recorder<ZIO_SIG> medium(*tray);

  cell.set_org(0, 0, 0);
  EXPECT_FALSE(settings_has(labeled("Tray_Cell4.ord")));
  cell.set_org(zu_point_t(1, 2, 3));
  EXPECT_EQ(settings_get_string(labeled("Tray_Cell4.ord"), ""), "1.000 2.000 3.000");
  // NaN compares unequal to every number, so replacing z = 3 with it counts as a change and is
  // written as "nan".
  cell.set_org(1, 2, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(settings_get_string(labeled("Tray_Cell4.ord"), ""), "1.000 2.000 nan");

  EXPECT_EQ(slot.codes(), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(medium.records.size(), 3u);
  EXPECT_EQ(medium.records[0].param, SLOT_SIG_POSITION);
}

TEST_F(slot_test, a_position_that_does_not_parse_leaves_the_slot_where_it_was) {
  CSlot_p cell(tray, "Cell5");
  cell.set_org(7, 8, 9);
  // Overwrites the "7.000 8.000 9.000" just stored with two numbers instead of three; loading must
  // fail without moving the slot.
  settings_set_string(labeled("Tray_Cell5.ord"), "1 2");
  EXPECT_EQ(botex_text_of([&] { cell.load_from_db(); }), "unexpected position conf");
  EXPECT_EQ(cell.x, 7);
}

TEST_F(slot_test, a_watcher_follows_the_height_one_step_only) {
  auto first = std::make_shared<CSlot_p>(tray, "Corner1");
  auto second = std::make_shared<CSlot_p>(tray, "Corner2");
  auto third = std::make_shared<CSlot_p>(tray, "Corner3");
  // The result is an empty optional while nobody watches; with a watcher connected it holds the
  // watcher's answer, 0 below.
  EXPECT_FALSE(first->update_height());

  first->set_org(1, 1, 4.5);
  second->set_org(2, 2, 0);
  second->height_watch(first);
  third->height_watch(second);
  signal_recorder<SLOT_SIG> follower(*second);

  // Only z is copied: second goes from 2 2 0 to 2 2 4.5, stores that and announces it once. Third
  // watches second but stays at 0, because a height that was followed is not passed on.
  EXPECT_EQ(first->update_height(), boost::optional<int>(0));
  EXPECT_EQ(second->z, 4.5);
  EXPECT_EQ(second->x, 2);
  EXPECT_EQ(settings_get_string(labeled("Tray_Corner2.ord"), ""), "2.000 2.000 4.500");
  EXPECT_EQ(follower.codes(), std::vector<int>{3});
  EXPECT_EQ(third->z, 0);

  second.reset();  // its connection to the first ends with it
  EXPECT_FALSE(first->update_height());
}

TEST_F(slot_test, a_plain_slot_cannot_follow_heights) {
  auto first = std::make_shared<CSlot_p>(tray, "Corner1");
  auto plain = std::make_shared<CSlot>(tray, "Cell1");
  // Connecting a plain slot succeeds. The error appears only when a height arrives, and it comes
  // out of update_height() on the watched slot.
  plain->height_watch(first);
  EXPECT_EQ(botex_text_of([&] { first->update_height(); }), "SLOT / DO NOT CALL THIS.");
}

}  // namespace
