// The prompter: a box asked on any thread is shown on the GUI thread while the GUI loop runs, the
// asking thread waiting for its answer; outside the loop another thread shows its own box; the
// notifier's boxes come through it.
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <future>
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

}  // namespace
