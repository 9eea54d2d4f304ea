// The tape feeders in on the simulated card: the one cell, the capacity document, the pneumatic
// and the electric steps, the kept failures of step jobs and the wait for posted steps; on the card
// library the electric feeder's wait after a step.
#include "media/zio_reelin.h"
#include "media/zio_reelin_ele.h"
#include "media_fixture.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Steps the air and electric tape feeders in and compares the recorded digital-output writes, the
// step signals and the raised texts with the expected ones. Step posts a job and returns 0; Wait
// comes back when the posted jobs have ended and throws a failure one of them kept, so the
// recorded calls and signals are read after it. put gives the text of one expected output write:
// put(5, 1) is "cmmDoPutOne(5, 1)". Two parameterised suites run the same body for both drives, to
// check the waiting and the order of steps between feeders that share a drive.
std::string put(std::int32_t channel, int state) {
  return "cmmDoPutOne(" + std::to_string(channel) + ", " + std::to_string(state) + ")";
}

TEST_F(media_test, a_tape_in_has_one_cell_and_is_replaced_by_hand) {
  const auto feeder = media<CTapeIn_air>("TapeIn1/air", "TapeIn1");
  ASSERT_EQ(feeder->key_cells().size(), 1u);
  EXPECT_EQ(feeder->key_cells()[0]->GetSlotName(), "Cell1");
  // With a single cell the next pick stays at index 0 after a pick, while the count still goes up
  // to 1.
  feeder->Set_Pick_Next(0);
  feeder->Pick_Next(feeder->Pick_Current());
  EXPECT_EQ(feeder->Get_Pick_Next(), 0u);
  EXPECT_EQ(feeder->Get_Count(), 1u);
  EXPECT_EQ(raised_by([&] { feeder->eXchng(); }), "1 Please replace the TapeIn1 with a new one.");
}

// Each document is posted to a feeder holding capacity 7 (not in use) and a count of 3; what it
// sets goes through the medium's Reset, which zeroes the count.
TEST_F(media_test, a_capacity_document_sets_the_capacity_and_the_reels_win) {
  const auto feeder = media<CTapeIn_air>("TapeIn1/air", "TapeIn1");
  struct post_case {
    const char* document;
    int capacity;
    bool in_use;
    int resets;
  };
  // Reel quantities are summed: 3000 + 2000 gives 5000, and an entry without a qty adds nothing.
  // With both keys the capacity is set first and the reels after it, so 100 then 50 ends at 50
  // with two resets. A qty of 3000000000 does not fit 32 bits and is passed over like the text "5"
  // and the null, which leaves 1. A capacity or a reel list of the wrong type, or an array at the
  // top, sets nothing and causes no reset; an empty reel list does set 0.
  const post_case cases[] = {
      {R"({"reels": [{"qty": 3000}, {"qty": 2000}, {"code": 1}]})", 5000, true, 1},
      {R"({"reels": [], "use_capacity": false})", 0, false, 1},
      {R"({"capacity": 100, "reels": [{"qty": 50}]})", 50, true, 2},
      {R"({"capacity": 100, "use_capacity": false})", 100, false, 1},
      {R"({"capacity": 100, "use_capacity": 0})", 100, true, 1},  // only a boolean counts here
      {R"({"reels": [{"qty": 3000000000}, {"qty": "5"}, null, {"qty": 1}]})", 1, true, 1},
      {R"({"capacity": "100"})", 7, false, 0},
      {R"({"capacity": null, "reels": {"qty": 5}})", 7, false, 0},
      {R"([{"capacity": 100}])", 7, false, 0},
  };
  for (const auto& c : cases) {
    // One feeder serves all the cases, so its state is put back before each. The recorder is
    // connected after that, and thus counts just the resets the document causes.
    feeder->iocap_set(7);
    feeder->use_iocap_set(false);
    feeder->Set_Count(3);
    signal_recorder<ZIO_SIG> signals(*feeder);
    feeder->post(c.document);
    EXPECT_EQ(feeder->iocap_get(), c.capacity) << c.document;
    EXPECT_EQ(feeder->use_iocap_get(), c.in_use) << c.document;
    EXPECT_EQ(feeder->Get_Count(), c.resets ? 0u : 3u) << c.document;
    const auto codes = signals.codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), ZIO_SIG_RESET), c.resets) << c.document;
  }
}

TEST_F(media_test, a_capacity_document_that_cannot_be_a_capacity_changes_nothing) {
  const auto feeder = media<CTapeIn_air>("TapeIn1/air", "TapeIn1");
  // The sum is judged, not the single reel: 10 and -11 make -1. Each quantity here fits 32 bits
  // and is counted, but the total is kept wider, so three times 2147483647 is reported as
  // 6442450941 instead of wrapping round.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"capacity": -1})", "1 TapeIn1 / a capacity of -1 is negative."},
      {R"({"reels": [{"qty": 10}, {"qty": -11}]})", "1 TapeIn1 / a capacity of -1 is negative."},
      {R"({"reels": [{"qty": 2147483647}, {"qty": 1}]})",
       "1 TapeIn1 / the reels hold 2147483648 parts, more than 2147483647."},
      // The capacity alone would pass; it is not set before the reels are refused.
      {R"({"capacity": 10, "reels": [{"qty": 2147483647}, {"qty": 2147483647}, {"qty": 2147483647}]})",
       "1 TapeIn1 / the reels hold 6442450941 parts, more than 2147483647."},
  };
  // Set once, before the loop, so a value that slipped through in one case would also show in
  // those after it.
  feeder->iocap_set(7);
  feeder->use_iocap_set(false);
  feeder->Set_Count(3);
  for (const auto& [document, refusal] : cases) {
    EXPECT_EQ(raised_by([&] { feeder->post(document); }), refusal) << document;
    EXPECT_EQ(feeder->iocap_get(), 7) << document;
    EXPECT_FALSE(feeder->use_iocap_get()) << document;
    EXPECT_EQ(feeder->Get_Count(), 3u) << document;
  }
  // Text that breaks off is not a document at all: parsing throws before anything can be set.
  EXPECT_THROW(feeder->post("{\"capacity\": "), std::runtime_error);
  EXPECT_EQ(feeder->iocap_get(), 7);
}

// The step output by tag: TapeIn1 and TapeIn2 have their own, any other tag none.
TEST_F(media_test, an_air_step_is_a_low_pulse_and_closing_leaves_the_output_low) {
  struct tag_case {
    const char* tag;
    std::optional<std::int32_t> channel;
  };
  const tag_case cases[] = {
      {"TapeIn1", conf_reelin1_air_step_o()}, {"TapeIn2", conf_reelin2_air_step_o()}, {"TapeIn3", std::nullopt}};
  for (const auto& c : cases) {
    const auto feeder = media<CTapeIn_air>(std::string(c.tag) + "/air", c.tag);
    signal_recorder<ZIO_SIG> signals(*feeder);
    sim().record_calls(true);
    // Calls recorded so far are dropped, so that what is read below belongs to this step.
    sim().take_calls();
    EXPECT_EQ(feeder->Step(), 0);
    feeder->Wait();
    // The air output rests high: the step writes 0 and then 1, which is why IsOn is 1 afterwards
    // and 0 once Close has run. A tag without an output writes nothing, yet its step is still
    // announced with a beginning and an end.
    const auto pulse = c.channel ? std::vector<std::string>{put(*c.channel, 0), put(*c.channel, 1)}
                                 : std::vector<std::string>{};
    EXPECT_EQ(calls_since("cmmDoPutOne"), pulse) << c.tag;
    EXPECT_EQ(signals.codes(), (std::vector<int>{ZIO_SIG_STEP_BEGIN, ZIO_SIG_STEP_END})) << c.tag;
    EXPECT_EQ(feeder->IsOn(), c.channel ? 1 : 0) << c.tag;
    feeder->Close();
    EXPECT_EQ(feeder->IsOn(), 0) << c.tag;
  }
}

TEST_F(media_test, an_electric_step_runs_the_step_text_on_the_step_output) {
  const std::int32_t out = conf_reelin1_ele_step_o();
  // H writes 1, L writes 0, in either case of letter, and digits between them are a pause that
  // writes nothing. Other characters are passed over, so "H,x L5H" gives 1, 0, 1. A text without H
  // or L makes a step with no output write, still announced by both signals.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"H100L", {put(out, 1), put(out, 0)}},
      {"h 20 l", {put(out, 1), put(out, 0)}},
      {"H20L", {put(out, 1), put(out, 0)}},
      {"H,x L5H", {put(out, 1), put(out, 0), put(out, 1)}},
      {"100", {}},
      {"", {}},
  };
  for (const auto& [text, puts] : cases) {
    configure_file(std::string("reelin_steps: \"") + text + "\"\n");
    const auto feeder = media<CTapeIn_ele>("TapeIn1/ele", "TapeIn1");
    signal_recorder<ZIO_SIG> signals(*feeder);
    sim().record_calls(true);
    EXPECT_EQ(feeder->Step(), 0);
    feeder->Wait();
    EXPECT_EQ(calls_since("cmmDoPutOne"), puts) << '"' << text << '"';
    EXPECT_EQ(signals.codes(), (std::vector<int>{ZIO_SIG_STEP_BEGIN, ZIO_SIG_STEP_END})) << '"' << text << '"';
    sim().record_calls(false);
  }
  // Closing changes nothing on the electric drive.
  configure({{"reelin_steps", "H"}});
  const auto feeder = media<CTapeIn_ele>("TapeIn1/ele", "TapeIn1");
  feeder->Step();
  feeder->Wait();
  feeder->Close();
  // The step text has no L, so the step ends with the output high, and it stays so after Close,
  // where the air feeder would have driven it low.
  EXPECT_TRUE(feeder->IsOn());
}

TEST_F(media_test, an_electric_feeder_without_a_step_output_says_so_at_every_switch) {
  const auto feeder = media<CTapeIn_ele>("TapeIn3/ele", "TapeIn3");
  sim().record_calls(true);
  feeder->Step();
  feeder->Wait();
  EXPECT_TRUE(calls_since("cmmDoPutOne").empty());
  // The step switches on once and off once, and each switch logs the missing output, which makes
  // two. Wait did not throw, so a missing output is a log record and not a failed step.
  EXPECT_EQ(log->count("reelin_ele_fatal"), 2u);
  EXPECT_EQ(log->count("reelin_ele_on"), 1u);
  EXPECT_EQ(log->count("reelin_ele_off"), 1u);
  EXPECT_FALSE(feeder->IsOn());
}

// A step job that fails ends its step (7 follows 6), and the next call reports the failure once.
TEST_F(media_test, a_failed_step_is_reported_once_by_the_next_wait) {
  const std::int32_t out = conf_reelin1_ele_step_o();
  struct failure_case {
    const char* what;
    const char* steps;
    bool card_bound;
    std::vector<std::string> puts;
    const char* report;
  };
  // In the first case H is written before the pause is converted; stoi then refuses 99999999999,
  // which is above 2147483647, and the job ends without reaching L, so one write is recorded. In
  // the second the card's entry is unbound, so the very first write fails and nothing is recorded.
  const failure_case cases[] = {
      {"a pause beyond 32 bits", "H99999999999L", true, {put(out, 1)},
       "1 TapeIn1 / Found a stepping in error!\nstoi argument out of range"},
      {"a card entry that is not bound", "H100L", false, {},
       "1 TapeIn1 / Found a stepping in error!\nFound an error with message:\n_cmmDoPutOne == 0"},
  };
  for (const auto& c : cases) {
    configure({{"reelin_steps", c.steps}});
    if (!c.card_bound) comizoa_uninit();
    const auto feeder = media<CTapeIn_ele>("TapeIn1/ele", "TapeIn1");
    signal_recorder<ZIO_SIG> signals(*feeder);
    sim().record_calls(true);
    EXPECT_EQ(feeder->Step(), 0) << c.what;
    // The first Wait throws the kept failure and takes it away; the second one below finds nothing
    // left to report.
    EXPECT_EQ(raised_by([&] { feeder->Wait(); }), c.report) << c.what;
    EXPECT_EQ(calls_since("cmmDoPutOne"), c.puts) << c.what;
    EXPECT_EQ(signals.codes(), (std::vector<int>{ZIO_SIG_STEP_BEGIN, ZIO_SIG_STEP_END})) << c.what;
    EXPECT_EQ(raised_by([&] { feeder->Wait(); }), "accepted") << c.what;
    sim().record_calls(false);
    // The card is bound again here, because later tests use the same entries.
    if (!c.card_bound) comizoa_init();
  }
}

// The first job holds its step open until the test lets it go; the second waits behind it. Wait,
// called meanwhile, must come back after both have ended.
class tape_in_wait_test : public media_test, public testing::WithParamInterface<const char*> {};

TEST_P(tape_in_wait_test, wait_returns_only_after_every_step_posted_before_it) {
  const std::string drive = GetParam();
  std::shared_ptr<CTapeIn> feeder;
  if (drive == "air") feeder = media<CTapeIn_air>("TapeIn1/air", "TapeIn1");
  else feeder = media<CTapeIn_ele>("TapeIn1/ele", "TapeIn1");

  std::mutex events_mutex;
  std::vector<std::string> events;
  const auto note = [&](const char* event) {
    const std::lock_guard lock(events_mutex);
    events.emplace_back(event);
  };
  std::promise<void> started;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  bool first = true;
  const boost::signals2::scoped_connection watching = feeder->sig.connect([&](sig_s<ZIO_SIG> s) {
    if (s.code == ZIO_SIG_STEP_BEGIN) {
      note("begin");
      // A promise may be set once; a second set_value would throw inside the second step's signal,
      // so only the first step sets it. The steps run one after the other, which is why the flag
      // needs no lock.
      if (std::exchange(first, false)) started.set_value();
      // note has let go of its mutex by now. Waiting with it held would block the releaser at its
      // own note, and the release would never come. Once released, the second step passes straight
      // through here.
      released.wait();
    }
    if (s.code == ZIO_SIG_STEP_END) note("end");
  });

  feeder->Step();
  feeder->Step();
  std::thread releaser([&] {
    started.get_future().wait();
    // Time for a Wait that does not wait to come back first.
    std::this_thread::sleep_for(50ms);
    // Noted before the promise is set; the other way round, the first step's "end" could get into
    // the list ahead of it.
    note("released");
    release.set_value();
  });
  // BeginCellPick does the waiting here, so "waited" must come after the end of the second step
  // too, which had not even begun when the first was held.
  feeder->BeginCellPick(0, "Cell1");
  note("waited");
  // After the join no thread adds to the list any more, so it can be read without the lock.
  releaser.join();
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "released", "end", "begin", "end", "waited"}));
}

INSTANTIATE_TEST_SUITE_P(drives, tape_in_wait_test, testing::Values("air", "ele"));

TEST_F(real_card_test, an_electric_feeder_is_picked_no_earlier_than_its_wait_time_after_the_step_was_asked_for) {
  set_option("reelin_ele_wait_time", "400");
  configure("reelin_steps", "H50L");
  const auto feeder = media<CTapeIn_ele>("TapeIn1/ele", "TapeIn1");
  // Taken before Step, so the measured span starts no later than the feeder's own; a time taken
  // afterwards could make a correct wait look shorter than 400 ms.
  const auto asked = std::chrono::steady_clock::now();
  feeder->Step();
  EXPECT_EQ(feeder->BeginCellPick(0, "Cell1"), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 400ms);
}

// Both feeders of a drive step one at a time, and each step is announced inside it: the first step
// to begin holds its announcement open a while, and the other feeder's step may not begin meanwhile.
class tape_in_drive_test : public media_test, public testing::WithParamInterface<const char*> {};

TEST_P(tape_in_drive_test, the_steps_of_two_feeders_of_one_drive_are_announced_one_after_the_other) {
  const std::string drive = GetParam();
  std::vector<std::shared_ptr<CTapeIn>> feeders;
  for (const char* tag : {"TapeIn1", "TapeIn2"}) {
    if (drive == "air") feeders.push_back(media<CTapeIn_air>(std::string(tag) + "/air", tag));
    else feeders.push_back(media<CTapeIn_ele>(std::string(tag) + "/ele", tag));
  }

  std::mutex events_mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, int>> events;
  // Declared after the mutex, the condition and the list, so the connections are cut before the
  // things their slots refer to are destroyed.
  std::vector<boost::signals2::scoped_connection> watching;
  for (const auto& feeder : feeders) {
    watching.emplace_back(feeder->sig.connect([&, tag = feeder->ZioTag()](sig_s<ZIO_SIG> s) {
      if (s.code != ZIO_SIG_STEP_BEGIN && s.code != ZIO_SIG_STEP_END) return;
      std::unique_lock lock(events_mutex);
      events.emplace_back(tag, s.code);
      changed.notify_all();
      // Only the first event waits. wait_for gives up the lock meanwhile, so the other feeder
      // could record its beginning if the drive let it in, and that would land at index 1, where
      // the end of the first step belongs. When the steps are kept apart, nothing comes and the
      // wait runs its full 300 ms.
      if (events.size() == 1)
        changed.wait_for(lock, 300ms, [&] { return events.size() > 1; });
    }));
  }
  // Both steps are posted before either is waited for; waiting in between would keep them apart
  // whatever the drive does.
  for (const auto& feeder : feeders) feeder->Step();
  for (const auto& feeder : feeders) feeder->Wait();

  const std::lock_guard lock(events_mutex);
  ASSERT_EQ(events.size(), 4u);
  // Events are read in pairs, 0 with 1 and 2 with 3: a beginning, then the end of the same
  // feeder's step.
  for (std::size_t i = 0; i < events.size(); i += 2) {
    EXPECT_EQ(events[i].second, ZIO_SIG_STEP_BEGIN) << i;
    EXPECT_EQ(events[i + 1], std::make_pair(events[i].first, int{ZIO_SIG_STEP_END})) << i;
  }
  // Which feeder goes first is left open; the two pairs just have to come from different ones.
  EXPECT_NE(events[0].first, events[2].first);
}

INSTANTIATE_TEST_SUITE_P(drives, tape_in_drive_test, testing::Values("air", "ele"));

}  // namespace
