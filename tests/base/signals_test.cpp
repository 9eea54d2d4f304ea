/*
 * Raises the signals listed by ZUBAL_PROGRAM_SIGNALS and checks which slots run, in what order and
 * on which thread. A macro hands each listed signal with its name to one templated check. The
 * signals outlive the tests, so each slot must be disconnected before the locals it captures by
 * reference are gone.
 */
#include "base/signals.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Raises the signal without slots, then with two, then with the first disconnected.
template <class... Args>
void expect_slots_called_in_connection_order(boost::signals2::signal<void(Args...)>& signal, const char* name) {
  signal(Args{}...);
  std::vector<int> calls;
  auto first = signal.connect([&](Args...) { calls.push_back(1); });
  boost::signals2::scoped_connection second = signal.connect([&](Args...) { calls.push_back(2); });
  signal(Args{}...);
  EXPECT_EQ(calls, (std::vector<int>{1, 2})) << name;
  // A plain connection leaves its slot attached when it is destroyed, so this one is cut by hand.
  // The last raise then adds just a 2, giving {1, 2, 2}.
  first.disconnect();
  signal(Args{}...);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 2})) << name;
}

TEST(program_signals, every_signal_calls_its_connected_slots_in_order) {
#define ZUBAL_CHECK_SIGNAL(name, signature) expect_slots_called_in_connection_order(name, #name);
  ZUBAL_PROGRAM_SIGNALS(ZUBAL_CHECK_SIGNAL)
#undef ZUBAL_CHECK_SIGNAL
}

TEST(program_signals, slots_run_on_the_raising_thread_with_the_arguments) {
  std::vector<int> views;
  std::thread::id slot_thread;
  boost::signals2::scoped_connection connection = sig_view_select.connect([&](int view) {
    views.push_back(view);
    slot_thread = std::this_thread::get_id();
  });
  std::thread::id raiser_thread;
  std::thread raiser([&] {
    raiser_thread = std::this_thread::get_id();
    sig_view_select(3);
  });
  // The join makes the slot's writes to views and slot_thread visible here before they are read.
  raiser.join();
  EXPECT_EQ(views, std::vector<int>{3});
  EXPECT_EQ(slot_thread, raiser_thread);

  std::vector<bool> busy;
  boost::signals2::scoped_connection busy_connection = sig_bnw_busy.connect([&](bool value) { busy.push_back(value); });
  sig_bnw_busy(true);
  sig_bnw_busy(false);
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

}  // namespace
