// The tape feeder out with its digital-output drive on the simulated card: the pocket window as
// the run fills it, the pockets asked for, the ready input, the power and the failure report.
#include "media/zio_reelout_io.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "media_fixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace {

class tape_out_test : public media_test {
protected:
  std::shared_ptr<CTapeOut_io> make_tape_out(int cells = 4) {
    option_io_reelout_cell_number_set_value(cells);
    auto feeder = media<CTapeOut_io>("TapeOut1/io", "TapeOut1");
    feeder->Open();
    sim().record_calls(true);
    sim().take_calls();
    return feeder;
  }

  // The nozzles of the registry, the first `parts` of them carrying a new part each.
  static zu_nozzle_list loaded_nozzles(int parts) {
    zu_nozzle_list nozzles;
    for (int n = 0; n < 4; ++n) {
      auto nozzle = std::make_shared<CZuNozzle>("Nozzle" + std::to_string(n + 1), nullptr);
      if (nozzle->GetPayloadId() != k_no_parcel) nozzle->Unload();
      if (n < parts) nozzle->Load(new_part());
      nozzles.push_back(nozzle);
    }
    zu_nozzles_set(nozzles);
    return nozzles;
  }

  // One part from the nozzle into the window, in the order the run places it; the cell it went to.
  static std::string place_from(CTapeOut& feeder, CZuNozzle& nozzle) {
    const auto cell = feeder.Place_Current();
    feeder.BeginCellPlace(0, cell->GetSlotName());
    cell->Load(nozzle.Unload());
    feeder.Place_Next(cell);
    feeder.EndCellPlace(0, cell->GetSlotName());
    return cell->GetSlotName();
  }

  // The pockets pulsed since the last look.
  static std::size_t pockets() { return calls_since("cmmDoPutOne(" + std::to_string(conf_tapeout_io_step_o()) + ", 1)").size(); }

  // What each cell holds, in cell order; -1 for an empty one.
  static std::vector<std::int64_t> window(CTapeOut& feeder) {
    std::vector<std::int64_t> held;
    for (const auto& cell : feeder.key_cells()) held.push_back(cell->GetPayloadId());
    return held;
  }
};

TEST_F(tape_out_test, four_parts_fill_four_cells_and_the_end_of_the_pass_moves_them_all_out) {
  const auto feeder = make_tape_out(4);
  const auto nozzles = loaded_nozzles(4);
  std::vector<std::string> cells;
  for (const auto& nozzle : nozzles) cells.push_back(place_from(*feeder, *nozzle));
  EXPECT_EQ(cells, (std::vector<std::string>{"Cell1", "Cell2", "Cell3", "Cell4"}));
  EXPECT_EQ(pockets(), 0u);
  EXPECT_EQ(feeder->Get_Count(), 4u);

  feeder->EndPlace();
  EXPECT_TRUE(feeder->Wait());
  EXPECT_EQ(pockets(), 4u);
  EXPECT_EQ(window(*feeder), (std::vector<std::int64_t>{-1, -1, -1, -1}));
  EXPECT_EQ(feeder->Place_Current()->GetSlotName(), "Cell1");
  EXPECT_EQ(log->count("No payload found at first slot;"), 0u);
}

TEST_F(tape_out_test, a_full_window_with_parts_still_waiting_moves_one_pocket) {
  const auto feeder = make_tape_out(2);
  const auto nozzles = loaded_nozzles(3);
  const std::int64_t second = nozzles[1]->GetPayloadId();
  const std::int64_t third = nozzles[2]->GetPayloadId();

  EXPECT_EQ(place_from(*feeder, *nozzles[0]), "Cell1");
  EXPECT_EQ(place_from(*feeder, *nozzles[1]), "Cell2");
  EXPECT_EQ(place_from(*feeder, *nozzles[2]), "Cell2");
  EXPECT_EQ(pockets(), 1u);
  EXPECT_EQ(window(*feeder), (std::vector<std::int64_t>{second, third}));

  // No part waits any more: the window stays full until the pass ends.
  feeder->EndPlace();
  feeder->Wait();
  EXPECT_EQ(pockets(), 2u);
  EXPECT_EQ(window(*feeder), (std::vector<std::int64_t>{-1, -1}));
}

TEST_F(tape_out_test, the_window_never_runs_past_its_last_cell) {
  const auto feeder = make_tape_out(4);
  loaded_nozzles(0);
  for (int i = 0; i < 4; ++i) feeder->Place_Next(feeder->Place_Current());
  // Full, but nothing waits on the nozzles: no pocket.
  feeder->EndCellPlace(0, "Cell4");
  feeder->Wait();
  EXPECT_EQ(pockets(), 0u);
  EXPECT_EQ(raised_by([&] { feeder->Place_Current(); }), "1 Logic Error @ reelout, left(4) for slots(4).");
}

TEST_F(tape_out_test, pockets_left_by_a_stopped_run_are_moved_out_before_the_next_pass) {
  const auto feeder = make_tape_out(4);
  EXPECT_EQ(feeder->BeginPlace(), 0);
  EXPECT_EQ(log->count("Extra reelout steps"), 0u);
  feeder->Place_Next(feeder->Place_Current());
  feeder->Place_Next(feeder->Place_Current());

  EXPECT_EQ(feeder->BeginPlace(), 0);
  feeder->Wait();
  EXPECT_EQ(pockets(), 2u);
  EXPECT_EQ(log->count("Extra reelout steps: 2"), 1u);
  EXPECT_EQ(feeder->Place_Current()->GetSlotName(), "Cell1");
}

// The job of two pockets gives up after the first, still settles and moves the parts; the failure
// waits for the next place, and Step refuses until it has been taken.
TEST_F(tape_out_test, a_ready_input_that_never_comes_fails_the_next_place) {
  const auto feeder = make_tape_out(4);
  const auto first = feeder->key_cells()[0];
  first->Load(new_part());
  sim().set_input(conf_tapeout_io_ready_i(), 0);
  feeder->Step(2);
  EXPECT_TRUE(feeder->Wait());
  EXPECT_EQ(pockets(), 1u);
  EXPECT_EQ(first->GetPayloadId(), k_no_parcel);

  EXPECT_EQ(raised_by([&] { feeder->Step(0); }), "1 TapeOut1 / Found a stepping error!\nReelout I/O is not ready.");
  EXPECT_EQ(raised_by([&] { feeder->BeginCellPlace(0, "Cell1"); }),
            "1 TapeOut1 / Found an error during last step operation: Reelout I/O is not ready.");
  EXPECT_EQ(feeder->Last_Error(), (std::pair<std::string, bool>{"", true}));
  EXPECT_EQ(raised_by([&] { feeder->Step(0); }), "accepted");
  EXPECT_EQ(raised_by([&] { feeder->Begin(); }), "1 Tape Out Not IoReady: TapeOut1");
  sim().set_input(conf_tapeout_io_ready_i(), 1);
  EXPECT_EQ(raised_by([&] { feeder->Begin(); }), "accepted");
}

// Each step job is announced as it begins and as it ends, a failed one too; the parts' moves come
// between the two.
TEST_F(tape_out_test, a_step_job_comes_between_the_notices_of_its_beginning_and_its_end) {
  const auto feeder = make_tape_out(4);
  feeder->key_cells()[0]->Load(new_part());
  std::mutex mutex;
  std::vector<int> codes;
  const boost::signals2::scoped_connection notices = feeder->sig.connect([&](sig_s<ZIO_SIG> s) {
    const std::lock_guard lock(mutex);
    codes.push_back(s.code);
  });
  const auto seen = [&] {
    const std::lock_guard lock(mutex);
    return std::exchange(codes, {});
  };
  feeder->Step(2);
  feeder->Step(0);
  feeder->Wait();
  EXPECT_EQ(seen(), (std::vector<int>{ZIO_SIG_STEP_BEGIN, ZIO_SIG_SLOT, ZIO_SIG_STEP_END})) << "no job, no notice";
  comizoa_uninit();
  feeder->Step(1);
  feeder->Wait();
  comizoa_init();
  EXPECT_EQ(seen(), (std::vector<int>{ZIO_SIG_STEP_BEGIN, ZIO_SIG_STEP_END}));
  EXPECT_FALSE(feeder->Last_Error().second);
}

// A step job holds the drive until its parts have moved: another feeder of the drive, asked to step
// while the first one's parts move, steps only once they have.
TEST_F(tape_out_test, a_step_job_holds_the_drive_until_its_parts_have_moved) {
  const auto first = make_tape_out(2);
  const auto second = media<CTapeOut_io>("TapeOut2/io", "TapeOut2");
  second->Open();
  first->key_cells()[0]->Load(new_part());
  second->key_cells()[0]->Load(new_part());

  std::mutex events_mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  const auto note = [&](const char* event) {
    const std::lock_guard lock(events_mutex);
    events.emplace_back(event);
    changed.notify_all();
  };
  const boost::signals2::scoped_connection moving_first = first->sig.connect([&](sig_s<ZIO_SIG> s) {
    if (s.code != ZIO_SIG_SLOT) return;
    note("first moving");
    second->Step(1);
    std::unique_lock lock(events_mutex);
    changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return events.size() > 1; });
    events.emplace_back("first moved");
  });
  const boost::signals2::scoped_connection moving_second = second->sig.connect([&](sig_s<ZIO_SIG> s) {
    if (s.code == ZIO_SIG_SLOT) note("second moved");
  });

  first->Step(1);
  EXPECT_TRUE(first->Wait());
  EXPECT_TRUE(second->Wait());
  const std::lock_guard lock(events_mutex);
  EXPECT_EQ(events, (std::vector<std::string>{"first moving", "first moved", "second moved"}));
}

TEST_F(tape_out_test, a_step_job_that_cannot_reach_the_card_keeps_its_failure) {
  const auto feeder = make_tape_out(4);
  comizoa_uninit();
  feeder->Step(1);
  EXPECT_EQ(raised_by([&] { feeder->BeginCellPlace(0, "Cell1"); }),
            "1 TapeOut1 / Found an error during last step operation: Found an error with message:\n_cmmDoPutOne == 0");
  comizoa_init();
  feeder->Step(1);
  EXPECT_EQ(raised_by([&] { feeder->BeginCellPlace(0, "Cell1"); }), "accepted");
}

// A subscriber of the window's cells (the laser marker's, say) that refuses a part moving on: the
// job keeps the failure as a marking failure and moves no further pocket.
TEST_F(tape_out_test, a_part_that_cannot_move_on_is_a_marking_failure_and_ends_the_job) {
  const struct {
    const char* thrown;
    std::function<void()> refuse;
    std::string text;
  } cases[] = {
      {"botex", [] { BOT_THROW(BE_GENERIC, "marker busy"); }, "Found a marking failure: Found an error with message:\nmarker busy"},
      {"standard exception", [] { throw std::runtime_error("no ink"); }, "Found a marking failure: no ink"},
      {"anything else", [] { throw 7; }, "Found a marking failure: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thrown);
    const auto feeder = make_tape_out(4);
    const auto cells = feeder->key_cells();
    cells[0]->Load(new_part());
    cells[1]->Load(new_part());
    const boost::signals2::scoped_connection marker = cells[0]->sig.connect([&](sig_s<SLOT_SIG> s) {
      if (s.code == SLOT_SIG_PAYLOAD && cells[0]->GetPayloadId() != k_no_parcel) c.refuse();
    });
    feeder->Step(3);
    EXPECT_TRUE(feeder->Wait());
    EXPECT_EQ(pockets(), 1u);
    EXPECT_EQ(raised_by([&] { feeder->Step(0); }), "1 TapeOut1 / Found a stepping error!\n" + c.text);
    EXPECT_EQ(feeder->Last_Error(), (std::pair<std::string, bool>{c.text, false}));
    for (const auto& cell : cells)
      if (cell->GetPayloadId() != k_no_parcel) cell->Unload();
  }
}

TEST_F(tape_out_test, open_powers_the_feeder_and_close_switches_it_off_only_when_told_exactly) {
  const auto feeder = make_tape_out(4);
  const std::int32_t power = conf_tapeout_io_pwr_o();
  const std::pair<const char*, std::int32_t> cases[] = {{"auto", 0}, {"Auto", 1}, {"auto1", 1}, {"off", 1}};
  for (const auto& [poweroff, left] : cases) {
    configure({{"reelout_poweroff", poweroff}});
    api_comizoa._cmmDoPutOne(power, 0);
    EXPECT_EQ(feeder->Open(), 0);
    EXPECT_EQ(output(power), 1) << poweroff;
    sim().take_calls();
    feeder->Open();
    EXPECT_TRUE(calls_since("cmmDoPutOne").empty()) << "a powered feeder is left alone";
    feeder->Close();
    EXPECT_EQ(output(power), left) << poweroff;
  }
}

TEST_F(tape_out_test, close_clears_the_failure_but_keeps_its_text) {
  const auto feeder = make_tape_out(4);
  comizoa_uninit();
  feeder->Step(1);
  feeder->Wait();
  comizoa_init();
  feeder->Close();
  EXPECT_EQ(raised_by([&] { feeder->Step(0); }), "accepted");
  EXPECT_EQ(feeder->Last_Error(),
            (std::pair<std::string, bool>{"Found an error with message:\n_cmmDoPutOne == 0", true}));
}

TEST_F(tape_out_test, a_capacity_document_ends_with_the_counter_signal) {
  const auto feeder = make_tape_out(4);
  struct post_case {
    const char* document;
    int capacity;
    bool in_use;
  };
  const post_case cases[] = {
      {R"({"use_capacity": 1})", 7, true},
      {R"({"use_capacity": true})", 7, false},
      {R"({"capacity": 100, "use_capacity": 0, "reels": [{"qty": 40}]})", 40, true},
      {R"({"capacity": 100, "use_capacity": false})", 100, false},
  };
  for (const auto& c : cases) {
    feeder->iocap_set(7);
    feeder->use_iocap_set(false);
    signal_recorder<ZIO_SIG> signals(*feeder);
    feeder->post(c.document);
    EXPECT_EQ(feeder->iocap_get(), c.capacity) << c.document;
    EXPECT_EQ(feeder->use_iocap_get(), c.in_use) << c.document;
    ASSERT_FALSE(signals.codes().empty()) << c.document;
    EXPECT_EQ(signals.codes().back(), ZIO_SIG_COUNTER) << c.document;
  }
  EXPECT_EQ(raised_by([&] { feeder->post(R"({"reels": [{"qty": -3}]})"); }), "1 TapeOut1 / a capacity of -3 is negative.");
  EXPECT_EQ(raised_by([&] { feeder->eXchng(); }), "1 Please replace the TapeOut1 with a new one.");
}

}  // namespace
