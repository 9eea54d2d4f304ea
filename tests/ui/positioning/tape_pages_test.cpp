// The tape feeder pages on the simulated machine, without a toolkit: a spot page per cell in one
// row, the feeder in stepped and stopped ("Shut Air" only for a feeder with air), the tape output
// stepped by the count chosen after its last failure was shown once, a count that is no whole
// number of at least 1, the stepping lamp, and the refusal while a job runs.
#include "base/botex.h"
#include "base/locale.h"
#include "machine/Parcel.h"
#include "site_pages_fixture.h"
#include "store/config.h"
#include "ui/panels/status_panel.h"
#include "ui/positioning/tape_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The tests open a feeder page on a booted machine, click its buttons and read the result from the
// lamp, the boxes shown and the calls recorded by the simulated I/O card. A step goes on after the
// click has returned, so a test waits for the feeder and then settles the page before it looks.
// Helpers count the output's pulses, make a step fail and count the end notices of a feeder in.
// Reading the card's calls also empties its record, so each count covers only what came after the
// last one.
class tape_pages_test : public site_pages_fixture {
protected:
  // The caller's settings choose, for example, the feeder drive. The output gets four cells, which
  // the test of the page row relies on.
  void boot_tapes(std::vector<std::pair<std::string, std::string>> config = {}) {
    boot_homed({"tx50a", "TapeIn-to-TapeOut", std::move(config), {{"io_reelout_cell_number", "4"}}});
  }
  // The pockets the tape output pulsed since the last look.
  std::size_t pockets() const {
    const std::string pulse = "cmmDoPutOne(" + std::to_string(conf_tapeout_io_step_o()) + ", 1)";
    std::size_t count = 0;
    // take_calls hands over the record and clears it, so calls of other kinds are dropped here
    // too. Only pulses that switch the step output with a 1 are counted.
    for (const std::string& call : machine->card().take_calls()) count += call == pulse;
    return count;
  }
  CDlgTapeOutPos& open_tape_out() {
    boot_tapes();
    CDlgTapeOutPos& tape_page = open<CDlgTapeOutPos>(zu_reelout());
    // Recording starts after the page has opened, and whatever is already recorded is thrown away,
    // so the first pockets() starts from zero.
    machine->card().record_calls(true);
    machine->card().take_calls();
    return tape_page;
  }
  void step_out(const CDlgTapeOutPos& tape_page) {
    click(tape_page, CDlgTapeOutPos::step_button);
    // Wait lets the feeder finish, and settle then lets the page take in its notices. Looking at
    // the lamp without the second could still find the old colour.
    zu_reelout()->Wait();
    settle();
  }
  void choose_count(const CDlgTapeOutPos& tape_page, const std::string& count) {
    type(tape_page, CDlgTapeOutPos::count_combo, count);
  }
  // The tape output's next step fails: a part moving on into Cell1 is refused, as a laser marker
  // refuses it.
  static void fail_a_step(CTapeOut& tape) {
    const std::vector<std::shared_ptr<CSlot>> cells = tape.key_cells();
    // With parts in the first two cells, the step has one to move on into Cell1.
    cells[0]->Load(CParcel().id());
    cells[1]->Load(CParcel().id());
    const std::shared_ptr<CSlot> first = cells[0];
    // Connected after both loads so that only the step meets the refusal. The check for a payload
    // lets Cell1 be emptied and throws only when a part arrives.
    const boost::signals2::scoped_connection refusing = first->sig.connect([first](sig_s<SLOT_SIG> s) {
      if (s.code == SLOT_SIG_PAYLOAD && first->GetPayloadId() != k_no_parcel) BOT_THROW(BE_GENERIC, "marker busy");
    });
    tape.Step(1);
    // The step must end while the refusing connection still exists and before the cells are
    // emptied.
    tape.Wait();
    for (const auto& cell : cells)
      if (cell->GetPayloadId() != k_no_parcel) cell->Unload();
  }
  // The notices of stepping ended that the feeder in raised.
  struct step_ends {
    // Notices can come from the thread that steps while the test reads the count, so both sides
    // take the lock.
    explicit step_ends(CTapeIn& tape)
        : connection(tape.sig.connect([this](sig_s<ZIO_SIG> s) {
            const std::lock_guard lock(mutex);
            count += s.code == ZIO_SIG_STEP_END;
          })) {}
    int seen() {
      const std::lock_guard lock(mutex);
      return count;
    }
    std::mutex mutex;
    int count = 0;
    // Declared last on purpose: it is made after the mutex and the count it uses, and it is cut
    // before they are destroyed.
    boost::signals2::scoped_connection connection;
  };
};

TEST_F(tape_pages_test, a_feeder_in_steps_and_only_one_with_air_can_shut_it) {
  struct drive_case {
    const char* drive;
    bool shut_air;
  };
  // The electric drive hides the button, the air drive shows it. Its text is the same for both.
  for (const drive_case c : {drive_case{"ele", false}, drive_case{"air", true}}) {
    SCOPED_TRACE(c.drive);
    boot_tapes({{"reelin_if", c.drive}});
    const std::shared_ptr<CTapeIn> tape = zu_reelin1();
    CDlgTapeInPos& tape_page = open<CDlgTapeInPos>(tape);
    EXPECT_EQ(tape_page.control(CDlgTapeInPos::stop_button).shown, c.shut_air);
    EXPECT_EQ(tape_page.control(CDlgTapeInPos::stop_button).text, "Shut Air");
    EXPECT_EQ(tape_page.control(CDlgTapeInPos::step_button).text, "Step");
    ASSERT_EQ(tape_page.spot_pages().size(), tape->GetSlotMap().size());
    EXPECT_EQ(tape_page.spot_pages().front()->control(CDlgSpotPos::title_group).text, tape->ZioName() + ":Cell1");
    EXPECT_EQ(tape_page.pixel_size().x, 1000);
    EXPECT_EQ(tape_page.pixel_size().y, 400);

    // The presenter keeps its boxes from one pass to the next, so the refusal is counted from
    // here.
    const std::size_t boxes_before = presenter.boxes().size();
    // Connected before the click, or a quick step could end unseen.
    step_ends ends(*tape);
    click(tape_page, CDlgTapeInPos::step_button);
    tape->Wait();
    EXPECT_EQ(ends.seen(), 1);
    // The cast gives null for the electric drive, which skips the check of the air.
    if (const auto air = std::dynamic_pointer_cast<CTapeIn_air>(tape)) {
      EXPECT_EQ(air->IsOn(), 1) << "the pusher rests out between steps";
      click(tape_page, CDlgTapeInPos::stop_button);
      EXPECT_EQ(air->IsOn(), 0) << "shut";
    }
    {
      // The job is held just for the click, as the refusal is decided there. The Wait that follows
      // would let a step started by mistake finish and be counted.
      const held_job job;
      click(tape_page, CDlgTapeInPos::step_button);
    }
    tape->Wait();
    EXPECT_EQ(ends.seen(), 1) << "no step while a job runs";
    ASSERT_EQ(presenter.boxes().size(), boxes_before + 1);
    EXPECT_EQ(presenter.texts().back(), " | " + translate_str("Machine is busy."));
    // The page is closed before the next pass boots another machine.
    page.reset();
  }
}

TEST_F(tape_pages_test, a_feeder_gone_before_its_page_opens_leaves_the_page_empty_and_its_buttons_do_nothing) {
  boot_tapes();
  // An empty weak pointer stands for a feeder that has already gone. The page still opens, but
  // finds nothing to build from.
  CDlgTapeInPos& tape_page = open<CDlgTapeInPos>(std::weak_ptr<CTapeIn>());
  EXPECT_TRUE(tape_page.spot_pages().empty());
  EXPECT_FALSE(tape_page.data().pixels.has_value()) << "not resized";
  click(tape_page, CDlgTapeInPos::step_button);
  click(tape_page, CDlgTapeInPos::stop_button);
  // One record comes from opening and one from each click; the user sees no box.
  for (const char* record : {"weird pointer : CDlgTapeInPos::OnInitDialog", "weird pointer : CDlgTapeInPos::Step",
                             "weird pointer : CDlgTapeInPos::Stop"})
    EXPECT_EQ(machine->log_count(record), 1u) << record;
  EXPECT_TRUE(presenter.boxes().empty());
}

TEST_F(tape_pages_test, the_tape_output_shows_its_last_failure_once_and_then_steps_by_the_count_chosen) {
  CDlgTapeOutPos& tape_page = open_tape_out();
  const std::shared_ptr<CTapeOut> tape = zu_reelout();
  ASSERT_EQ(tape_page.spot_pages().size(), 4u);
  const pixel_point spot = tape_page.spot_pages().front()->pixel_size();
  for (std::size_t n = 0; n < 4; ++n) {
    // Pages stand side by side without gaps: the third starts at twice the width of one page.
    EXPECT_EQ(tape_page.spot_pages()[n]->data().at.x, static_cast<int>(n) * spot.x);
    EXPECT_EQ(tape_page.spot_pages()[n]->data().at.y, 0);
  }
  EXPECT_EQ(tape_page.control(CDlgTapeOutPos::count_combo).text, "1");
  EXPECT_EQ(lamp(tape_page, CDlgTapeOutPos::step_lamp), lamp_colour(lamp_bitmap::dark));

  // The failure is made on the feeder itself, not through the page, so the page has yet to show
  // it.
  fail_a_step(*tape);
  // The count is ignored; the call only clears any pulses the failed step left in the record.
  pockets();
  // This click shows the stored failure in place of stepping, hence no pulse. The same click
  // repeated then steps.
  step_out(tape_page);
  ASSERT_EQ(presenter.boxes().size(), 1u);
  EXPECT_EQ(presenter.boxes().front().box.text,
            "Found an error during last step operation: " + translate_str("Found a marking failure: ") +
                "Found an error with message:\nmarker busy");
  EXPECT_EQ(presenter.boxes().front().box.icon, box_icon::error);
  EXPECT_EQ(pockets(), 0u);
  step_out(tape_page);
  EXPECT_EQ(pockets(), 1u) << "the failure was shown once";
  EXPECT_EQ(lamp(tape_page, CDlgTapeOutPos::step_lamp), lamp_colour(lamp_bitmap::cyan));

  choose_count(tape_page, "3");
  step_out(tape_page);
  // One pulse for each pocket, so a count of 3 gives three, and the box shown earlier stays the
  // only one.
  EXPECT_EQ(pockets(), 3u);
  EXPECT_EQ(presenter.boxes().size(), 1u);
}

TEST_F(tape_pages_test, the_lamp_is_grey_while_the_output_steps_and_cyan_once_it_has_finished) {
  CDlgTapeOutPos& tape_page = open_tape_out();
  const std::shared_ptr<CTapeOut> tape = zu_reelout();
  step_out(tape_page);
  // The lamp must be cyan first, otherwise finding it dark during the next step would prove
  // nothing.
  ASSERT_EQ(lamp(tape_page, CDlgTapeOutPos::step_lamp), lamp_colour(lamp_bitmap::cyan));
  // The step is held at its beginning until the test has looked, after the page was told.
  std::promise<void> begun;
  std::promise<void> looked;
  std::shared_future<void> go_on = looked.get_future().share();
  const boost::signals2::scoped_connection notices = tape->sig.connect([&](sig_s<ZIO_SIG> s) {
    if (s.code != ZIO_SIG_STEP_BEGIN) return;
    // A promise can be set only once, which holds because the single click raises one beginning.
    begun.set_value();
    // The limit keeps a failed test from holding the feeder for ever.
    go_on.wait_for(std::chrono::seconds(5));
  });
  click(tape_page, CDlgTapeOutPos::step_button);
  ASSERT_EQ(begun.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Only the page is settled here. Waiting for the feeder would block, since its step is still
  // held.
  settle();
  EXPECT_EQ(lamp(tape_page, CDlgTapeOutPos::step_lamp), lamp_colour(lamp_bitmap::dark));
  // Must come before Wait, which would otherwise last until the five seconds run out.
  looked.set_value();
  tape->Wait();
  settle();
  EXPECT_EQ(lamp(tape_page, CDlgTapeOutPos::step_lamp), lamp_colour(lamp_bitmap::cyan));
  EXPECT_TRUE(tape->Last_Error().second);
}

TEST_F(tape_pages_test, a_count_that_is_no_whole_number_of_at_least_one_takes_no_step) {
  CDlgTapeOutPos& tape_page = open_tape_out();
  // Covers zero, a sign, a fraction, a word, nothing typed, a leading blank, and 2147483648, which
  // is one more than a 32-bit int can hold.
  for (const char* typed : {"0", "-1", "2.5", "two", "", " 2", "2147483648"}) {
    SCOPED_TRACE(typed);
    choose_count(tape_page, typed);
    step_out(tape_page);
    EXPECT_EQ(pockets(), 0u);
    ASSERT_FALSE(presenter.boxes().empty());
    // The message repeats the text exactly as typed, the blank and the empty one included.
    EXPECT_EQ(presenter.boxes().back().box.text,
              translate_format("The step count must be a whole number of at least 1: {1}", {typed}));
  }
  const std::size_t boxes_so_far = presenter.boxes().size();
  // A leading plus is accepted: "+2" steps two pockets and adds no box.
  choose_count(tape_page, "+2");
  step_out(tape_page);
  EXPECT_EQ(pockets(), 2u);
  EXPECT_EQ(presenter.boxes().size(), boxes_so_far);
}

TEST_F(tape_pages_test, the_tape_output_takes_no_step_while_it_is_not_ready_or_a_job_runs) {
  CDlgTapeOutPos& tape_page = open_tape_out();
  machine->card().set_input(conf_tapeout_io_ready_i(), 0);
  step_out(tape_page);
  // Ready again, so the second refusal can come from the running job alone.
  machine->card().set_input(conf_tapeout_io_ready_i(), 1);
  {
    const held_job job;
    step_out(tape_page);
  }
  // Read once after both tries, so zero covers the two of them.
  EXPECT_EQ(pockets(), 0u);
  EXPECT_EQ(presenter.texts(),
            (std::vector<std::string>{" | " + translate_format("reelout I/O ready/signal is not ok.: {1}", {"TapeOut1"}),
                                      " | " + translate_str("Machine is busy.")}));
}

}  // namespace
