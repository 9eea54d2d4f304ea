// The prompter: a box asked on any thread is shown on the GUI thread while the GUI loop runs, the
// asking thread waiting for its answer; outside the loop another thread shows its own box; the
// notifier's boxes come through it; the program's close ends a box that waits as the answer that
// changes nothing, and after it such a box is not shown.
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace {

class prompter_test : public ::testing::Test {
protected:
  window_system windows;
  scripted_presenter gui;
  scripted_presenter fallback;
  prompter boxes{windows, gui, fallback};
};

TEST_F(prompter_test, a_question_from_a_worker_is_answered_on_the_gui_thread_while_the_worker_waits) {
  boxes.gui_loop_started();
  gui.answer_next(box_answer::yes);
  std::atomic<bool> answered{false};
  bool yes = false;
  std::thread worker([&] {
    yes = boxes.ask_yes_no("", "Really quit?");
    answered = true;
    windows.wake();
  });
  windows.run_until([&] { return answered.load(); });
  worker.join();
  EXPECT_TRUE(yes);
  const auto shown = gui.boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].thread, std::this_thread::get_id());
  EXPECT_EQ(shown[0].box.buttons, box_buttons::yes_no);
  EXPECT_TRUE(fallback.boxes().empty());
}

TEST_F(prompter_test, on_the_gui_thread_the_box_is_shown_at_once) {
  boxes.box(message_kind::error, "Caption", "Text");
  const auto shown = gui.boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].box.icon, box_icon::error);
  EXPECT_EQ(gui.texts(), std::vector<std::string>{"Caption | Text"});
}

TEST_F(prompter_test, outside_the_gui_loop_another_thread_shows_its_box_itself) {
  std::thread::id worker_id;
  std::thread worker([&] {
    worker_id = std::this_thread::get_id();
    boxes.box(message_kind::information, "", "before the loop");
  });
  worker.join();
  boxes.gui_loop_started();
  boxes.gui_loop_ended();
  std::thread after([&] { boxes.box(message_kind::information, "", "after the loop"); });
  after.join();
  EXPECT_TRUE(gui.boxes().empty());
  const auto shown = fallback.boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].thread, worker_id);
  EXPECT_EQ(shown[1].box.text, "after the loop");
}

TEST_F(prompter_test, a_box_still_carried_when_the_loop_ends_is_shown_by_its_own_thread) {
  boxes.gui_loop_started();
  std::future<bool> answer = std::async(std::launch::async, [&] { return boxes.ask_yes_no("", "still there?"); });
  // Nobody pumps: the end of the loop drops the queued request (or, had it not been posted yet,
  // the worker finds no loop); either way the worker shows the box itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  boxes.gui_loop_ended();
  EXPECT_FALSE(answer.get());
  EXPECT_TRUE(gui.boxes().empty());
  EXPECT_EQ(fallback.texts(), std::vector<std::string>{" | still there?"});
}

TEST_F(prompter_test, installed_as_the_notifier_it_shows_the_notifiers_boxes_until_it_goes) {
  {
    scripted_presenter presenter;
    prompter installed(windows, presenter, fallback);
    installed.install_as_notifier();
    notify_message(message_kind::error, "Error", "Busy.");
    EXPECT_EQ(presenter.texts(), std::vector<std::string>{"Error | Busy."});
    EXPECT_EQ(presenter.boxes()[0].box.icon, box_icon::error);
  }
  testing::internal::CaptureStdout();
  notify_message(message_kind::information, "", "default again");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "default again\n");
}

TEST(text_presenter_test, boxes_go_to_the_streams_and_a_question_is_answered_no) {
  text_presenter text;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(text.present({"Caption", "Text", box_icon::error, box_buttons::ok}), box_answer::ok);
  EXPECT_EQ(text.present({"", "Really quit?", box_icon::none, box_buttons::yes_no}), box_answer::no);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption\nText\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Really quit?\n");
}

// Shows each box until it is answered, the GUI loop served meanwhile, as the toolkit's box does; a
// box that closes itself closes after one pump. `on_up` runs once the box is up.
class waiting_presenter : public prompt_presenter {
public:
  explicit waiting_presenter(window_system& windows) : m_windows(windows) {}
  box_answer present(const prompt& box) override {
    m_up = &box;
    m_ended.reset();
    if (on_up) on_up();
    if (box.closes_after.count() > 0) {
      m_windows.pump();
      return box_answer::ok;
    }
    // An end that never comes answers Yes, which no close gives, instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    m_windows.run_until([&] { return m_ended.has_value() || std::chrono::steady_clock::now() > deadline; });
    return m_ended.value_or(box_answer::yes);
  }
  void end(const prompt& box, box_answer answer) override {
    if (&box != m_up) return;
    m_ended = answer;
    ended.push_back(box.text);
  }
  std::function<void()> on_up;
  std::vector<std::string> ended;

private:
  window_system& m_windows;
  const prompt* m_up = nullptr;
  std::optional<box_answer> m_ended;
};

TEST(prompter_close_test, the_close_ends_a_waiting_box_as_ok_and_a_question_as_no_and_leaves_a_box_that_closes_itself) {
  struct row {
    prompt box;
    box_answer answer;
    bool ended_by_the_close;
  };
  const row rows[] = {
      {{"", "Machine is busy.", box_icon::error, box_buttons::ok}, box_answer::ok, true},
      {{"", "Really quit?", box_icon::none, box_buttons::yes_no}, box_answer::no, true},
      {{"", "Machine halted.", box_icon::none, box_buttons::ok, std::chrono::milliseconds(3000)}, box_answer::ok, false},
  };
  for (const row& r : rows) {
    window_system windows;
    waiting_presenter gui(windows);
    scripted_presenter fallback;
    prompter boxes(windows, gui, fallback);
    // The close while the box is up; a box that closes itself is up for one pump.
    gui.on_up = [&] { windows.dismiss_dialogs(); };
    const box_answer answer = boxes.show(r.box);
    EXPECT_EQ(answer, r.answer) << r.box.text;
    EXPECT_EQ(gui.ended, r.ended_by_the_close ? std::vector<std::string>{r.box.text} : std::vector<std::string>{})
        << r.box.text;
    EXPECT_TRUE(fallback.boxes().empty()) << r.box.text;
  }
}

TEST(prompter_close_test, after_the_close_a_box_that_would_wait_goes_to_the_fallback_answered_as_nothing_changes) {
  window_system windows;
  waiting_presenter gui(windows);
  scripted_presenter fallback;
  prompter boxes(windows, gui, fallback);
  std::vector<std::string> shown;
  gui.on_up = [&] { shown.push_back("up"); };
  fallback.answer_next(box_answer::yes);
  windows.dismiss_dialogs();
  EXPECT_FALSE(boxes.ask_yes_no("", "Really quit?")) << "No, whatever the fallback answers";
  boxes.box(message_kind::error, "", "Settings could not be stored.");
  EXPECT_EQ(fallback.texts(), (std::vector<std::string>{" | Really quit?", " | Settings could not be stored."}));
  EXPECT_TRUE(shown.empty());
  // A box that closes itself is still shown: nobody need answer it.
  EXPECT_EQ(boxes.show({"", "Machine halted.", box_icon::none, box_buttons::ok, std::chrono::milliseconds(3000)}),
            box_answer::ok);
  EXPECT_EQ(shown, std::vector<std::string>{"up"});
}

}  // namespace
