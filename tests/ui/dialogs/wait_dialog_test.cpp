// The wait dialog: its work on a worker thread, the message in the page's "info" element, the
// dialog closing itself, and what a failing work shows once the dialog has closed.
#include "base/botex.h"
#include "motion/zu_motion.h"
#include "ui/dialogs/wait_dialog.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

Json::Value info_of(const char* text) {
  Json::Value info;
  info["info"] = text;
  return info;
}

class wait_dialog_test : public ::testing::Test {
protected:
  wait_dialog_test() {
    // Boxes go into the renderer's own event list, so that one list tells whether a box came
    // before or after the dialog's closing.
    presenter.on_present = [this](const prompt& box) { shown.events.push_back("box " + box.caption); };
    boxes.gui_loop_started();
  }

  // Runs the dialog with the work; what the renderer and the presenter saw, in order.
  std::vector<std::string> run(CHtmlWaitDlg::work_t work) {
    {
      // The inner scope separates two moments: "returned" is noted when DoModal() is back,
      // "joined" only after the destructor, which waits for the worker.
      CHtmlWaitDlg dialog(windows, boxes, shown);
      dialog.set_message("Machine is probing HOME position ...");
      dialog.set_work(std::move(work));
      dialog.DoModal();
      // Copied while the dialog still exists; the tests read it after the destruction.
      last = dialog.data();
      shown.events.push_back("returned");
    }
    shown.events.push_back("joined");
    return shown.events;
  }

  // `shown` and `boxes` are built from the members above them, so the order of declaration counts.
  window_system windows;
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
  dialog_data last;
};

TEST_F(wait_dialog_test, the_work_runs_on_a_worker_and_the_dialog_closes_itself_with_the_message_shown) {
  // Written by the worker and read after run(), when the dialog's destruction has waited for the
  // work.
  std::thread::id worker;
  const auto events = run([&](const std::function<void()>&) { worker = std::this_thread::get_id(); });
  EXPECT_NE(worker, std::this_thread::get_id());
  // The whole list is compared, so one more or one fewer rendering of the dialog fails here as
  // well as a wrong order.
  EXPECT_EQ(events, (std::vector<std::string>{"shown Working, please wait a moment.", "shown Working, please wait a moment.",
                                              "shown Working, please wait a moment.", "closed Working, please wait a moment.",
                                              "returned", "joined"}));
  EXPECT_EQ(last.caption, "Working, please wait a moment.");
  EXPECT_EQ(last.size.width, 449);
  EXPECT_EQ(last.size.height, 233);
  EXPECT_TRUE(last.topmost);
  EXPECT_FALSE(last.close_box) << "the operator cannot close it";
  EXPECT_TRUE(last.keys_to_tab) << "Enter and Escape do not end it";
  const control_state& page = last.controls.at(CHtmlWaitDlg::page_control);
  EXPECT_EQ(page.kind, control_kind::page);
  EXPECT_NE(page.page.find(R"(<body id="CHtmlWaitDlg" style="background-color: lightgray;">)"), std::string::npos);
  EXPECT_NE(page.page.find("/* Machine is probing HOME position. */"), std::string::npos);
  // The message is looked up in the element's value, not in the page's source: the source has its
  // own text with one full stop, the message ends in three.
  EXPECT_EQ(page.elements.at("info"), "Machine is probing HOME position ...");
  EXPECT_TRUE(presenter.boxes().empty());
}

// One way for the work to fail and what must follow. A null `text` leaves the box's text
// unchecked, an empty `work` runs the dialog without any.
struct failing_work {
  const char* name;
  std::function<void()> work;
  const char* caption;
  const char* text;
  bool machine_safe_after;
};

TEST_F(wait_dialog_test, a_failing_work_is_shown_after_the_dialog_has_closed_and_the_caller_goes_on_after_the_box) {
  // Only the botex leaves the machine marked safe; the other three clear the mark. In the last row
  // the worker calls an empty std::function, which throws std::bad_function_call.
  const failing_work cases[] = {
      {"botex", [] { throw botex(BE_MOVE, info_of("homing failed"), "head.cpp", 3); }, "Bot Exception caught.",
       nullptr, true},
      {"std", [] { throw std::runtime_error("axis lost"); }, "C++ Exception caught.", "axis lost", false},
      {"other", [] { throw 7; }, "C++ Exception caught.", "Unknown", false},
      {"no work", nullptr, "C++ Exception caught.", "bad_function_call", false},
  };
  for (const failing_work& c : cases) {
    // The cases share one fixture: events left from the case before would be found first by the
    // search below.
    shown.events.clear();
    // Set again for each case, so that a cleared mark is the doing of this case.
    set_machine_safe(true);
    // The presenter's boxes are not cleared between the cases, so the test counts from here.
    const std::size_t before = presenter.boxes().size();
    const auto events = c.work ? run([&](const std::function<void()>&) { c.work(); }) : run(nullptr);
    // The position of an event, or the list's size when it is missing. With "joined" last in a
    // list of seven, a missing box gives 7, which is not below 6, and the second comparison fails.
    const auto at = [&](const std::string& event) { return std::find(events.begin(), events.end(), event) - events.begin(); };
    EXPECT_LT(at("closed Working, please wait a moment."), at(std::string("box ") + c.caption)) << c.name;
    EXPECT_LT(at(std::string("box ") + c.caption), at("joined")) << c.name;
    EXPECT_EQ(events.back(), "joined") << c.name;
    ASSERT_EQ(presenter.boxes().size(), before + 1) << c.name;
    const prompt box = presenter.boxes().back().box;
    if (c.text) {
      EXPECT_EQ(box.text, c.text) << c.name;
    }
    EXPECT_EQ(is_machine_safe(), c.machine_safe_after) << c.name;
  }
  // The mark is not part of the fixture and would outlast this test.
  set_machine_safe(false);
}

TEST_F(wait_dialog_test, a_work_that_closes_the_dialog_goes_on_and_the_destruction_waits_for_it) {
  // Declared outside the dialog's scope, because the work uses both flags until the destructor has
  // waited for it.
  std::atomic<bool> release{false};
  std::atomic<bool> ended{false};
  std::thread releaser;
  {
    CHtmlWaitDlg dialog(windows, boxes, shown);
    dialog.set_work([&](const std::function<void()>& close) {
      // Ends the modal loop from the worker while the work itself goes on in the loop below.
      close();
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ended = true;
    });
    dialog.DoModal();
    // Certain at this point: the work cannot pass its loop before `release` is set, which happens
    // only in the next statement.
    EXPECT_FALSE(ended) << "the dialog closed while the work still ran";
    releaser = std::thread([&] { release = true; });
  }
  // Holds only because the destructor at the end of the scope waited for the work.
  EXPECT_TRUE(ended);
  releaser.join();
}

}  // namespace
