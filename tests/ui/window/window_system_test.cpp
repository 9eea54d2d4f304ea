// The windows without a toolkit: posted messages in order from any thread, dropped with their
// payload for a window that is gone, timers on a hand-turned clock, loops that keep dispatching,
// the count of modal dialogs, the guard around every delivery and the close that dismisses every
// dialog waiting for an answer.
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives window_system directly: the tests create windows whose handlers record what reaches them,
// post messages, set timers or open scopes, and then run pump or run_until on the test thread.
// Checks placed between a post and a pump look at the state before delivery. Worker threads only
// post, wake or call dismiss_dialogs, while the records are read on the test thread. The struct
// below turns a stream of messages into a list of code and wparam pairs that a test can compare in
// one step.
struct delivered {
  std::vector<std::pair<unsigned, std::intptr_t>> messages;
  message_handler handler() {
    // The handler holds this rather than a copy, so the object must stay in place as long as its
    // window can get messages.
    return [this](const window_message& m) { messages.emplace_back(m.code, m.wparam); };
  }
};

TEST(window_system_test, messages_posted_from_worker_threads_arrive_in_the_order_they_were_posted) {
  window_system windows;
  std::vector<std::intptr_t> order;
  std::mutex posting;
  std::vector<std::intptr_t> posted;
  const window_handle window = windows.create([&](const window_message& m) { order.push_back(m.wparam); });
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker)
    workers.emplace_back([&, worker] {
      for (int i = 0; i < 250; ++i) {
        // The lock makes the posting order known: the queue must keep it.
        const std::lock_guard lock(posting);
        // Worker 2 posts 2000 to 2249, and the other ranges are just as distinct, so a lost,
        // doubled or swapped message shows in the comparison.
        posted.push_back(worker * 1000 + i);
        windows.post(window, wm_user + 1, worker * 1000 + i);
      }
    });
  // After the joins nobody writes to posted any more, so it can be read without the lock, and all
  // 1000 messages are queued before the single pump.
  for (auto& worker : workers) worker.join();
  windows.pump();
  EXPECT_EQ(order, posted);
}

TEST(window_system_test, a_message_for_a_window_that_is_gone_is_dropped_with_its_payload) {
  window_system windows;
  delivered kept;
  const window_handle gone = windows.create([](const window_message&) { ADD_FAILURE() << "delivered to a dead window"; });
  const window_handle alive = windows.create(kept.handler());
  auto payload = std::make_shared<int>(7);
  EXPECT_TRUE(windows.post(gone, wm_user + 1, 0, payload));
  windows.post(alive, wm_user + 2);
  // One owner is the local variable, the other the message still waiting in the queue.
  EXPECT_EQ(payload.use_count(), 2);
  windows.destroy(gone);
  EXPECT_EQ(payload.use_count(), 1) << "the queued message still holds its payload";
  EXPECT_FALSE(windows.exists(gone));
  // A refused post returns false and must not keep a copy of the payload, so the count stays at
  // one.
  EXPECT_FALSE(windows.post(gone, wm_user + 3, 0, payload));
  EXPECT_EQ(payload.use_count(), 1);
  windows.pump();
  EXPECT_EQ(kept.messages, (std::vector<std::pair<unsigned, std::intptr_t>>{{wm_user + 2, 0}}));
}

TEST(window_system_test, a_handler_may_destroy_its_own_window_and_what_it_posts_waits_for_the_next_pump) {
  window_system windows;
  int calls = 0;
  // Declared before the create call because the handler captures it by reference to post to its
  // own window and to destroy it.
  window_handle window;
  window = windows.create([&](const window_message& m) {
    ++calls;
    if (m.code == wm_user + 1) windows.post(window, wm_user + 2);
    if (m.code == wm_close) windows.destroy(window);
  });
  windows.post(window, wm_user + 1);
  // The reply is posted while this pump is delivering, so it is not counted here and stays queued.
  EXPECT_EQ(windows.pump(), 1u);
  EXPECT_EQ(calls, 1);
  // The queue now holds the reply, this close and the message after it. The close destroys the
  // window and takes the last message with it, so calls goes from 1 to 3.
  windows.post(window, wm_close);
  windows.post(window, wm_user + 3);
  windows.pump();
  EXPECT_EQ(calls, 3) << "the reply, the close, and nothing after the window went";
}

TEST(window_system_test, timers_tick_on_the_clock_once_per_due_time_and_go_with_their_window) {
  manual_clock clock;
  window_system windows(clock);
  delivered ticks;
  const window_handle window = windows.create(ticks.handler());
  windows.set_timer(window, 0, std::chrono::milliseconds(1000));
  windows.pump();
  EXPECT_TRUE(ticks.messages.empty());
  // One millisecond short of the due time, so nothing may tick yet.
  clock.advance(std::chrono::milliseconds(999));
  windows.pump();
  EXPECT_TRUE(ticks.messages.empty());
  clock.advance(std::chrono::milliseconds(1));
  windows.pump();
  ASSERT_EQ(ticks.messages.size(), 1u);
  EXPECT_EQ(ticks.messages[0], (std::pair<unsigned, std::intptr_t>{wm_timer, 0}));
  // A late timer ticks once, then keeps its rhythm.
  clock.advance(std::chrono::milliseconds(3500));
  // The clock stands at 4500 ms. The ticks due at 2000, 3000 and 4000 become one, and the next
  // stays due at 5000 instead of moving to 5500.
  windows.pump();
  EXPECT_EQ(ticks.messages.size(), 2u);
  clock.advance(std::chrono::milliseconds(500));
  windows.pump();
  EXPECT_EQ(ticks.messages.size(), 3u);
  // The clock is at 5000 ms after the third tick, so the next one is due at 6000.
  EXPECT_EQ(windows.next_timer(), clock.now() + std::chrono::milliseconds(1000));
  windows.kill_timer(window, 0);
  EXPECT_FALSE(windows.next_timer());
  windows.set_timer(window, 5, std::chrono::milliseconds(10));
  // No kill_timer here: destroying the window alone has to remove its timer.
  windows.destroy(window);
  EXPECT_FALSE(windows.next_timer());
}

TEST(window_system_test, a_modal_loop_inside_a_handler_keeps_the_other_windows_served) {
  window_system windows;
  delivered other;
  const window_handle background = windows.create(other.handler());
  bool dialog_open = true;
  const window_handle dialog = windows.create([&](const window_message& m) {
    if (m.code == wm_close) dialog_open = false;
  });
  // This handler does not return until the dialog has closed, so both messages of the worker have
  // to be delivered by the inner loop, while the outer pump is still busy with this one.
  const window_handle frame = windows.create([&](const window_message&) {
    std::thread worker([&] {
      // Posted ahead of the close, so it has been delivered by the time the loop's ending
      // condition holds.
      windows.post(background, wm_user + 7);
      windows.post(dialog, wm_close);
    });
    windows.run_until([&] { return !dialog_open; });
    worker.join();
  });
  windows.post(frame, wm_user + 1);
  windows.pump();
  EXPECT_FALSE(dialog_open);
  EXPECT_EQ(other.messages, (std::vector<std::pair<unsigned, std::intptr_t>>{{wm_user + 7, 0}}));
}

TEST(window_system_test, a_wake_from_another_thread_ends_a_wait_without_a_message) {
  window_system windows;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Set before the wake, so the waiting thread finds it true once the wake has ended its wait.
    done = true;
    windows.wake();
  });
  const auto started = std::chrono::steady_clock::now();
  windows.wait_for_work(std::chrono::seconds(30));
  EXPECT_TRUE(done);
  // The limit lies below the 30 seconds of the wait, so a wait that merely ran out fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  worker.join();
}

TEST(window_system_test, an_installed_loop_driver_runs_the_loops_and_the_wakeup_hears_every_post) {
  window_system windows;
  int driven = 0;
  std::atomic<int> woken{0};
  windows.set_wakeup([&] { ++woken; });
  windows.set_loop_driver([&](const std::function<bool()>& done) {
    // The driver gets the ending condition and runs the whole loop itself, so this counts loops
    // and not turns.
    ++driven;
    while (!done()) windows.pump();
  });
  bool closed = false;
  const window_handle window = windows.create([&](const window_message&) { closed = true; });
  windows.post(window, wm_close);
  windows.run_until([&] { return closed; });
  EXPECT_EQ(driven, 1);
  // One post was made; creating the window and running the loop add no wakeup.
  EXPECT_EQ(woken, 1);
}

TEST(window_system_test, nested_modal_scopes_are_heard_once_as_the_first_comes_and_the_last_goes) {
  window_system windows;
  std::vector<bool> heard;
  windows.set_modal_observer([&](bool modal) { heard.push_back(modal); });
  EXPECT_FALSE(windows.modal());
  {
    const modal_scope outer(windows);
    {
      const modal_scope inner(windows);
      EXPECT_TRUE(windows.modal());
    }
    EXPECT_TRUE(windows.modal()) << "the outer dialog is still up";
  }
  EXPECT_FALSE(windows.modal());
  // The number of scopes goes 1, 2, 1, 0, and only the steps from and to zero are heard.
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST(window_system_test, the_delivery_guard_catches_what_a_handler_throws_and_the_pump_goes_on) {
  manual_clock clock;
  window_system windows(clock);
  std::vector<std::string> caught;
  // Each delivery arrives as a function that the guard has to call; catching here keeps the
  // exception out of the pump.
  windows.set_delivery_guard([&](const std::function<void()>& deliver) {
    try {
      deliver();
    } catch (const std::exception& e) {
      caught.push_back(e.what());
    }
  });
  delivered after;
  const window_handle failing = windows.create([](const window_message&) { throw std::runtime_error("handler failed"); });
  const window_handle next = windows.create(after.handler());
  windows.post(failing, wm_user);
  windows.post(next, wm_user + 1);
  windows.set_timer(failing, 4, std::chrono::milliseconds(10));
  clock.advance(std::chrono::milliseconds(10));
  // Two messages and the timer, which falls due exactly at 10 ms. Deliveries that threw are
  // counted as well.
  EXPECT_EQ(windows.pump(), 3u);
  EXPECT_EQ(caught, (std::vector<std::string>{"handler failed", "handler failed"})) << "a message and a timer";
  EXPECT_EQ(after.messages.size(), 1u);
}

TEST(window_system_test, the_close_from_another_thread_dismisses_each_waiting_dialog_once_innermost_first_and_a_later_one_too) {
  window_system windows;
  std::vector<std::string> dismissed;
  bool outer_ended = false;
  bool inner_ended = false;
  // A dismissal that never comes fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
  // Runs from within the outer dialog's loop further down, so its scope opens second and is the
  // innermost.
  const window_handle opener = windows.create([&](const window_message&) {
    // The inner dialog, up inside the outer one's loop; the close comes while both are up.
    const dismissal_scope inner(windows, [&] {
      dismissed.push_back("inner");
      inner_ended = true;
    });
    std::thread closer([&] { windows.dismiss_dialogs(); });
    // The request is complete before the inner loop starts, so the loop must act on a request
    // already standing.
    closer.join();
    windows.run_until([&] { return inner_ended || late(); });
  });
  {
    const dismissal_scope outer(windows, [&] {
      dismissed.push_back("outer");
      outer_ended = true;
    });
    windows.post(opener, wm_user);
    windows.run_until([&] { return outer_ended || late(); });
  }
  EXPECT_EQ(dismissed, (std::vector<std::string>{"inner", "outer"}));
  // The request outlasts the dialogs it dismissed, which is why the later one ends without a
  // second call of dismiss_dialogs.
  EXPECT_TRUE(windows.dismissing());

  bool later_ended = false;
  const dismissal_scope later(windows, [&] {
    dismissed.push_back("later");
    later_ended = true;
  });
  windows.run_until([&] { return later_ended || late(); });
  // The scope is still open, so this extra pump would bring out a second dismissal.
  windows.pump();
  EXPECT_EQ(dismissed, (std::vector<std::string>{"inner", "outer", "later"})) << "each once";
}

TEST(window_system_test, without_the_close_a_waiting_dialog_is_never_dismissed) {
  window_system windows;
  bool dismissed = false;
  const dismissal_scope waiting(windows, [&] { dismissed = true; });
  // Gives the system a wake and a full turn, in which a dismissal without a request would show.
  windows.wake();
  windows.pump();
  EXPECT_FALSE(windows.dismissing());
  EXPECT_FALSE(dismissed);
}

}  // namespace
