// The tube feeders in and out: the round-robin choice of their cells, blocks, settling waits,
// per-cell counters and capacity documents, on real settings and session databases.
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "media_fixture.h"
#include "store/running.h"

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using names = std::set<std::string>;

class tube_test : public media_test {
protected:
  std::shared_ptr<CTubeIn> tube_in(int cells) {
    set_option("io_tubein_cell_number", std::to_string(cells));
    return media<CTubeIn>("TubeIn1", "TubeIn1");
  }
  std::shared_ptr<CTubeOut> tube_out(int cells) {
    set_option("io_tubeout_cell_number", std::to_string(cells));
    return media<CTubeOut>("TubeOut1", "TubeOut1");
  }

  static void take_out_of_use(CZio& tube, const names& cells) {
    for (const auto& [name, cell] : tube.GetSlotMap()) {
      cell->Use(!cells.contains(name));
      cell->Sync_Used();
    }
  }
  static std::shared_ptr<CSlot> cell(CZio& tube, const std::string& name) { return tube.GetSlotMap().at(name); }
  static void block(CTubeIn& tube, const names& cells) {
    for (const auto& name : cells) tube.Pick_Skip(cell(tube, name));
  }
};

TEST_F(tube_test, parts_are_taken_round_robin_from_the_usable_cells) {
  const struct {
    names out_of_use;
    names blocked;
    int count;
    const char* expected;
  } cases[] = {
      {{"Cell2"}, {}, 5, "Cell4"},         // Cell1, Cell3, Cell4: 5 mod 3
      {{}, {"Cell1"}, 0, "Cell2"},
      {{"Cell2"}, {"Cell3"}, 1, "Cell4"},  // Cell1, Cell4
      {{}, {}, 9, "Cell2"},
      {{}, {}, 0, "Cell1"},
  };
  for (const auto& c : cases) {
    const auto tube = tube_in(4);
    take_out_of_use(*tube, c.out_of_use);
    block(*tube, c.blocked);
    tube->Set_Count(c.count);
    EXPECT_EQ(tube->Pick_Current()->GetSlotName(), c.expected) << c.count;
  }
}

TEST_F(tube_test, a_feeder_in_without_a_usable_cell_says_why) {
  const auto tube = tube_in(3);
  const std::string none = "1 All tube/in cell disabled, or blocked by pick failure.";
  take_out_of_use(*tube, {"Cell1", "Cell2", "Cell3"});
  EXPECT_EQ(refusal_of([&] { tube->Pick_Current(); }), none);
  take_out_of_use(*tube, {"Cell1"});
  block(*tube, {"Cell2", "Cell3"});
  EXPECT_EQ(refusal_of([&] { tube->Pick_Current(); }), none);
}

TEST_F(tube_test, a_block_lasts_until_it_expires_or_is_cleared) {
  const auto tube = tube_in(3);
  const auto blocked_after = [&](auto&& clear) {
    block(*tube, {"Cell2"});
    EXPECT_TRUE(tube->time_since_blocked("Cell2").has_value());
    clear();
    return tube->time_since_blocked("Cell2").has_value();
  };
  EXPECT_TRUE(blocked_after([&] { tube->BeginPick(); }));  // 120 s have not passed
  EXPECT_FALSE(blocked_after([&] { tube->Begin(); }));
  EXPECT_FALSE(blocked_after([&] { tube->End(); }));
  EXPECT_FALSE(blocked_after([&] { tube->Reset(); }));
  EXPECT_FALSE(blocked_after([&] { tube->unblock_cell("Cell2"); }));
  EXPECT_FALSE(tube->time_since_blocked("Cell1").has_value());

  configure("tubein_blocked_time", "0");
  block(*tube, {"Cell2"});
  // A block of no time ends as soon as any time has passed.
  for (int spins = 0; spins < 1000000 && tube->time_since_blocked("Cell2") == std::chrono::nanoseconds(0); ++spins) {
  }
  EXPECT_EQ(tube->BeginPick(), 0);
  EXPECT_FALSE(tube->time_since_blocked("Cell2").has_value());
}

TEST_F(tube_test, ending_a_block_tells_the_panels_even_when_there_was_none) {
  const auto tube = tube_in(2);
  signal_recorder<ZIO_SIG> signals(*tube);
  tube->unblock_cell("Cell1");
  tube->unblock_cell("Nowhere");
  EXPECT_EQ(signals.codes(), (std::vector<int>{ZIO_SIG_REFRESH, ZIO_SIG_REFRESH}));
}

TEST_F(tube_test, each_pick_counts_at_its_cell_and_a_reset_clears_the_counts) {
  const auto tube = tube_in(3);
  tube->Pick_Next(cell(*tube, "Cell3"));
  tube->Pick_Next(cell(*tube, "Cell3"));
  tube->Pick_Next(cell(*tube, "Cell1"));
  EXPECT_EQ(running_get_int64("TubeIn1.Cell3.count", -1), 2);
  EXPECT_EQ(tube->get_cell_counters(), (std::map<std::string, std::int64_t>{{"Cell1", 1}, {"Cell2", 0}, {"Cell3", 2}}));
  EXPECT_EQ(tube->Taken(), 3);

  tube->Reset();
  EXPECT_EQ(tube->get_cell_counters(), (std::map<std::string, std::int64_t>{{"Cell1", 0}, {"Cell2", 0}, {"Cell3", 0}}));
  EXPECT_EQ(tube->Taken(), 0);
}

TEST_F(tube_test, what_is_left_is_the_capacity_less_every_cell_count) {
  constexpr std::int64_t most = INT64_MAX;
  constexpr std::int64_t least = INT64_MIN;
  const struct {
    std::vector<std::int64_t> counts;
    int remnant;
  } cases[] = {
      {{10, 0, 5}, 85},
      {{100, 0, 0}, 0},
      {{60, 50, 0}, -10},
      {{most, most, 0}, INT_MIN},  // held at the limits, never wrapped round to room left
      {{least, least, 0}, INT_MAX},
      {{most, least, 100}, 1},
  };
  for (const auto& c : cases) {
    const auto tube = tube_in(3);
    take_out_of_use(*tube, {"Cell3"});  // a cell out of use still counts
    tube->iocap_set(100);
    for (std::size_t i = 0; i < c.counts.size(); ++i)
      tube->tube_cell_count_set("Cell" + std::to_string(i + 1), c.counts[i]);
    EXPECT_EQ(tube->Remnant(), c.remnant) << c.counts[0] << " " << c.counts[1] << " " << c.counts[2];
    EXPECT_EQ(tube->Pick_Endp(), c.remnant < 1);
  }
}

TEST_F(tube_test, a_posted_capacity_resets_the_feeder) {
  const auto tube = tube_in(2);
  tube->tube_cell_count_set("Cell1", 7);
  tube->Set_Count(7);
  signal_recorder<ZIO_SIG> signals(*tube);
  tube->post(R"({"capacity": 50})");
  EXPECT_EQ(tube->iocap_get(), 50);
  EXPECT_TRUE(tube->use_iocap_get());
  EXPECT_EQ(tube->tube_cell_count("Cell1"), 0);
  EXPECT_EQ(tube->Taken(), 0);
  const auto codes = signals.codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), ZIO_SIG_RESET), codes.end());
  EXPECT_EQ(codes.back(), ZIO_SIG_COUNTER);

  tube->post(R"({"capacity": 60, "use_capacity": false})");
  EXPECT_EQ(tube->iocap_get(), 60);
  EXPECT_FALSE(tube->use_iocap_get());
}

TEST_F(tube_test, a_post_without_a_usable_capacity_only_signals) {
  for (const char* text : {R"({"use_capacity": false})", R"({"capacity": "50"})", R"({"capacity": null})",
                           R"({"capacity": 1.5})", "[1]", "7"}) {
    const auto tube = tube_in(2);
    tube->iocap_set(100);
    tube->tube_cell_count_set("Cell1", 7);
    signal_recorder<ZIO_SIG> signals(*tube);
    tube->post(text);
    EXPECT_EQ(signals.codes(), std::vector<int>{ZIO_SIG_COUNTER}) << text;
    EXPECT_EQ(tube->iocap_get(), 100) << text;
    EXPECT_FALSE(tube->use_iocap_get()) << text;
    EXPECT_EQ(tube->tube_cell_count("Cell1"), 7) << text;
  }
}

TEST_F(tube_test, a_post_that_cannot_be_taken_changes_nothing) {
  const auto tube = tube_in(2);
  tube->iocap_set(100);
  tube->tube_cell_count_set("Cell1", 7);
  signal_recorder<ZIO_SIG> signals(*tube);
  EXPECT_EQ(refusal_of([&] { tube->post(R"({"capacity": -1, "use_capacity": true})"); }),
            "1 TubeIn1: a capacity cannot be negative (-1).");
  EXPECT_THROW(tube->post("{capacity"), std::runtime_error);
  EXPECT_EQ(signals.codes(), std::vector<int>{});
  EXPECT_EQ(tube->iocap_get(), 100);
  EXPECT_FALSE(tube->use_iocap_get());
  EXPECT_EQ(tube->tube_cell_count("Cell1"), 7);
}

TEST_F(tube_test, a_cell_used_again_at_once_waits_out_its_settling_time) {
  const auto tube = tube_in(2);
  const auto out = tube_out(2);
  const auto waits = [&] { return log->count("cell: Cell1, wait: "); };
  EXPECT_EQ(tube->BeginCellPick(0, "Cell1"), 0);  // never picked
  EXPECT_EQ(waits(), 0u);
  EXPECT_EQ(tube->BeginCellPick(0, "Cell1"), 0);  // on the simulated card the wait is not slept
  EXPECT_EQ(waits(), 1u);
  EXPECT_EQ(tube->BeginCellPick(0, "Cell2"), 0);
  EXPECT_EQ(log->count("cell: Cell1, tick: "), 2u);
  const std::size_t records = log->count("cell: ");
  EXPECT_EQ(out->BeginCellPlace(0, "Cell1"), 0);
  EXPECT_EQ(out->BeginCellPlace(0, "Cell1"), 0);
  EXPECT_EQ(log->count("cell: "), records) << "the feeder out keeps no record of its settling";

  set_option("tube_in_cell_wait", "0");
  tube->BeginCellPick(0, "Cell1");
  EXPECT_EQ(waits(), 1u);
}

TEST_F(tube_test, tube_feeders_cannot_be_exchanged_by_the_machine) {
  EXPECT_EQ(refusal_of([&] { tube_in(2)->eXchng(); }), "1 Please replace the TubeIn1 with a new one.");
  EXPECT_EQ(refusal_of([&] { tube_out(2)->eXchng(); }), "1 Please replace the TubeOut1 with a new ones.");
}

TEST_F(tube_test, parts_are_placed_round_robin_into_the_cells_in_use) {
  const auto tube = tube_out(4);
  std::vector<std::string> placed;
  for (int count = 0; count <= 4; ++count) {
    tube->Set_Count(count);
    placed.push_back(tube->Place_Current()->GetSlotName());
  }
  EXPECT_EQ(placed, (std::vector<std::string>{"Cell1", "Cell2", "Cell3", "Cell4", "Cell1"}));

  take_out_of_use(*tube, {"Cell2"});
  tube->Set_Count(1);
  EXPECT_EQ(tube->Place_Current()->GetSlotName(), "Cell3");

  take_out_of_use(*tube, {"Cell1", "Cell2", "Cell3", "Cell4"});
  EXPECT_EQ(refusal_of([&] { tube->Place_Current(); }), "1 All tube/out cell disabled.");
}

TEST_F(tube_test, a_placed_part_leaves_its_cell_and_counts_there) {
  const auto tube = tube_out(4);
  tube->iocap_set(100);
  const auto into = cell(*tube, "Cell3");
  into->Load(CParcel().id());
  tube->Place_Next(into);
  cell(*tube, "Cell1")->Load(CParcel().id());
  EXPECT_EQ(tube->EndCellPlace(0, "Cell3"), 0);
  for (const auto& [name, slot] : tube->GetSlotMap()) EXPECT_EQ(slot->GetPayload(), nullptr) << name;
  EXPECT_EQ(running_get_int64("TubeOut1.Cell3.count", -1), 1);
  EXPECT_EQ(tube->Unoccupied(), 99);
  EXPECT_EQ(tube->Remnant(), 99);

  for (const auto& [name, count] : {std::pair{"Cell1", 20}, {"Cell2", 30}, {"Cell3", 50}})
    tube->tube_cell_count_set(name, count);
  EXPECT_EQ(tube->Unoccupied(), 0);
  EXPECT_TRUE(tube->Place_Endp());

  tube->Reset();
  EXPECT_EQ(tube->Unoccupied(), 100);
  EXPECT_EQ(tube->get_cell_counters().at("Cell3"), 0);
}

}  // namespace
