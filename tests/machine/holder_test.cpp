// Holders in the running store, the change signal and the slot colour table.
#include "machine/Parcel.h"
#include "machine/backend.h"
#include "machine/holder.h"
#include "machine_env.h"
#include "store/running.h"

#include <optional>
#include <vector>

namespace {

class holder_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    // Takes the next id from the rows in table parcel, so the base class has to set up first.
    parcel_id_init();
  }
};

TEST_F(holder_test, a_new_holder_is_empty) {
  CHolder holder("Tray$Cell1");
  EXPECT_FALSE(holder.GetPayload());
  EXPECT_EQ(holder.GetLastPayload(), -1);
  // Unloading an empty holder raises, and the -1 in the text is the content that stands for empty.
  EXPECT_EQ(botex_text_of([&] { holder.Unload(); }),
            "holder(Tray$Cell1) with name (Tray$Cell1.payload) contains (-1) which should NOT be empty.");
}

TEST_F(holder_test, a_holder_carries_a_part_or_lacks_one_never_both) {
  CHolder holder("A1$M1");
  EXPECT_FALSE(payload_inside_p(holder));
  EXPECT_TRUE(payload_absent_p(holder));
  // The first id on an empty table is 0, so presence has to be told by -1 and not by zero.
  holder.Load(CParcel().id());
  EXPECT_TRUE(payload_inside_p(holder));
  EXPECT_FALSE(payload_absent_p(holder));
}

TEST_F(holder_test, load_refuses_an_occupied_holder_and_unload_keeps_the_last_payload) {
  CHolder holder("Nozzle1");
  // A bare number with no parcel behind it will do here, as these calls work on the id alone.
  holder.Load(7);
  EXPECT_EQ(botex_text_of([&] { holder.Load(8); }),
            "holder(Nozzle1) with name (Nozzle1.payload) contains (7) which should be empty.");
  EXPECT_EQ(running_get_int64("Nozzle1.payload", -1), 7);
  EXPECT_EQ(holder.GetLastPayload(), 7);

  EXPECT_EQ(holder.Unload(), 7);
  // The default differs from the expected value here and above (0 against -1, -1 against 7), so a
  // missing entry cannot pass for a stored one.
  EXPECT_EQ(running_get_int64("Nozzle1.payload", 0), -1);
  EXPECT_EQ(holder.GetLastPayload(), 7);
}

// The content lives in the running store under the holder's name, not in the object, so what
// loader puts in reader finds.
TEST_F(holder_test, holders_of_one_name_share_one_content_and_its_parcel) {
  const auto id = CParcel().id();
  CHolder loader("A1$S1");
  CHolder reader("A1$S1");
  loader.Load(id);
  const auto parcel = reader.GetPayload();
  ASSERT_TRUE(parcel);
  EXPECT_EQ(parcel->id(), id);
}

TEST(change_signal_test, subscribers_get_the_values_in_connection_order) {
  CBackEnd<SLOT_SIG> slot;
  std::vector<std::pair<int, sig_s<SLOT_SIG>>> seen;
  slot.sig.connect([&](sig_s<SLOT_SIG> record) { seen.emplace_back(1, record); });
  slot.sig.connect([&](sig_s<SLOT_SIG> record) { seen.emplace_back(2, record); });
  // The subscribers have run by the time this call returns; the checks below read seen without
  // waiting.
  slot.sig(make_sig(SLOT_SIG_COLOR, SLOT_COLOR_RED));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 1);
  EXPECT_EQ(seen[1].first, 2);
  EXPECT_EQ(seen[1].second.code, SLOT_SIG_COLOR);
  EXPECT_EQ(seen[1].second.param, 7);
  EXPECT_EQ(seen[1].second.text, std::optional<std::string>(""));
}

// Code 0 means no colour and 1 to 7 have their own; codes outside the table, tried with 8 and -1,
// give magenta instead of failing.
TEST(change_signal_test, colour_codes_map_to_the_panel_colours) {
  struct row {
    int code;
    std::optional<std::array<int, 3>> rgb;
  };
  const row rows[] = {
      {0, std::nullopt},      {1, {{148, 0, 211}}}, {2, {{75, 0, 130}}},  {3, {{0, 0, 255}}},
      {4, {{0, 255, 0}}},     {5, {{255, 255, 0}}}, {6, {{255, 127, 0}}}, {7, {{255, 0, 0}}},
      {8, {{255, 0, 255}}},   {-1, {{255, 0, 255}}},
  };
  for (const auto& [code, rgb] : rows) {
    const auto colour = slot_color_rgb(code);
    ASSERT_EQ(colour.has_value(), rgb.has_value()) << code;
    // Code 0 ends here: both sides are empty, and reading either would be undefined.
    if (!rgb) continue;
    EXPECT_EQ((std::array<int, 3>{colour->red, colour->green, colour->blue}), *rgb) << code;
  }
}

}  // namespace
