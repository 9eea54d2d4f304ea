// The window-side adaptors: an observer only posts to its own window, a second connect is logged
// and leaves one connection, an object or window that is gone ends the messages, and a
// disconnection waits for a slot running on another thread.
#include "base/signals.h"
#include "log_capture.h"
#include "machine/zu_slot.h"
#include "test_env.h"
#include "ui/window/dialog_window.h"
#include "ui/window/zu_frontend.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Follows a signal from the slot to the window. Raising it runs the panel's OnSignal on the
// raising thread, which only posts a message carrying the slot's name; the pump on the test thread
// then runs the handler, which fetches the slot again and records its present x. The tests create
// the window before they connect, and destroying it ends both the connection and the messages
// still queued. The last tests use waiting_connection on its own, once with a slot that
// disconnects itself and once for refreshes on the motion signal.
constexpr unsigned pm_position = wm_user + 2;
constexpr int caption_control = 1000;

// A panel of one slot: it posts the slot's name for a position change, ignores the rest, and
// re-reads the slot's x when the message arrives.
class slot_panel : public dialog_window, public CFrontEnd<CSlot, SLOT_SIG>, public CDlgPs {
public:
  // The panel takes a weak pointer and so does not keep the slot alive; a test can end the slot
  // while the window stays up.
  slot_panel(window_system& windows, renderer& shown, std::weak_ptr<CSlot> slot)
      : dialog_window(windows, shown, panel_data()), CFrontEnd(std::move(slot)) {}
  // Done here and not left to a base class, because OnDestroy would no longer reach this class's
  // override from a base destructor, and a slot still running needs the members below.
  ~slot_panel() override { DestroyWindow(); }

  void OnSignal(record notification) override {
    // Runs on the raising thread and before the filter, so a test can hold the observer inside the
    // signal.
    if (on_signal) on_signal();
    if (notification.code != SLOT_SIG_POSITION) return;
    PostMessage(pm_position, 0, *notification.text);
  }
  void Retranslate() override { retranslate_controls(*this, {{caption_control, "Position"}}); }
  // The connected lambda holds this, so the connection has to end before the panel does.
  void connect_me() { Connect([this](record notification) { OnSignal(std::move(notification)); }); }

  std::vector<std::string> received;
  int refreshes = 0;
  std::function<void()> on_signal;

protected:
  void OnInitDialog() override {
    Retranslate();
    on_message(wm_refresh, [this](const window_message&) { ++refreshes; });
    on_message(pm_position, [this](const window_message& message) {
      // Looked up on arrival and not at the post: the slot may have gone in between, and then the
      // result is empty.
      const auto slot = Object();
      received.push_back(slot ? std::any_cast<std::string>(message.payload) + "@" + std::to_string(slot->x) : "gone");
    });
  }
  void OnDestroy() override { Disconnect(); }

private:
  static dialog_data panel_data() {
    dialog_data data;
    data.controls[caption_control] = template_control(control_kind::text, "Static", {0, 0, 40, 10});
    return data;
  }
};

class zu_frontend_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    select_model("tx50a");
  }
  void raise_position() { slot->sig(make_sig(SLOT_SIG_POSITION, 0, "A1")); }

  manual_clock clock;
  // The windows use the clock and the renderer uses the windows, so the order of these members
  // matters for both construction and destruction.
  window_system windows{clock};
  recording_renderer shown{windows};
  std::shared_ptr<CSlot> slot = std::make_shared<CSlot>(nullptr, "A1");
};

TEST_F(zu_frontend_test, the_observer_posts_and_the_window_rereads_on_the_gui_thread) {
  slot_panel panel(windows, shown, slot);
  panel.Create();
  panel.connect_me();
  slot->x = 12.5;
  // The join makes sure both signals were raised before the check, so an empty list means posted
  // but not delivered.
  std::thread([this] {
    raise_position();
    slot->sig(make_sig(SLOT_SIG_PAYLOAD, 0, "A1"));
  }).join();
  EXPECT_TRUE(panel.received.empty()) << "nothing drawn before the GUI thread pumps";
  windows.pump();
  // The x of 12.5 appears with the six decimals of std::to_string, and the payload signal has
  // added no entry.
  EXPECT_EQ(panel.received, (std::vector<std::string>{"A1@12.500000"}));
  EXPECT_EQ(panel.control(caption_control).text, "Position");
}

TEST_F(zu_frontend_test, a_second_connect_is_logged_once_and_leaves_one_connection) {
  const log_capture log;
  slot_panel panel(windows, shown, slot);
  panel.Create();
  panel.connect_me();
  EXPECT_EQ(log.count("check !m_conn.connected() failed. "), 0u);
  panel.connect_me();
  EXPECT_EQ(log.count("check !m_conn.connected() failed. "), 1u);
  raise_position();
  raise_position();
  windows.pump();
  // Two raises give two messages; a doubled connection would have given four.
  EXPECT_EQ(panel.received.size(), 2u);
  EXPECT_EQ(slot->sig.num_slots(), 1u);
}

TEST_F(zu_frontend_test, an_object_that_is_gone_connects_nothing_and_a_pending_message_finds_nothing) {
  const log_capture log;
  {
    slot_panel early(windows, shown, std::weak_ptr<CSlot>{});
    early.Create();
    early.connect_me();
    EXPECT_FALSE(early.Connected());
  }
  // Connecting without an object is not a failed check, so the log stays empty.
  EXPECT_EQ(log.count("check"), 0u);

  slot_panel panel(windows, shown, slot);
  panel.Create();
  panel.connect_me();
  raise_position();
  // Drops the fixture's own reference while the message is still queued, so its handler finds no
  // object.
  slot.reset();
  windows.pump();
  EXPECT_EQ(panel.received, (std::vector<std::string>{"gone"}));
}

TEST_F(zu_frontend_test, after_the_window_goes_nothing_is_posted) {
  slot_panel panel(windows, shown, slot);
  panel.Create();
  panel.connect_me();
  raise_position();
  panel.DestroyWindow();
  EXPECT_FALSE(panel.Connected());
  raise_position();
  windows.pump();
  EXPECT_TRUE(panel.received.empty()) << "the queued message went with the window";
  EXPECT_EQ(slot->sig.num_slots(), 0u);
}

TEST_F(zu_frontend_test, closing_waits_for_a_slot_running_on_another_thread) {
  auto panel = std::make_unique<slot_panel>(windows, shown, slot);
  panel->Create();
  panel->connect_me();
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> slot_done = false;
  panel->on_signal = [&] {
    // A promise can be set only once, so this hook allows a single raise.
    entered.set_value();
    released.wait();
    slot_done = true;
  };
  std::thread raiser([this] { raise_position(); });
  // Without this wait the window could disconnect before the observer had started, and there would
  // be nothing to wait for.
  entered.get_future().wait();
  // Released a little later, so that a close that does not wait is seen returning before it.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  panel->DestroyWindow();
  EXPECT_TRUE(slot_done) << "the close returned while the observer was still running";
  // The panel can go before the raiser is joined because the close has already waited for the
  // observer to leave it.
  panel.reset();
  raiser.join();
  releaser.join();
}

TEST_F(zu_frontend_test, a_slot_that_closes_its_own_connection_does_not_wait_for_itself) {
  boost::signals2::signal<void()> signal;
  waiting_connection connection;
  int calls = 0;
  connection.connect(signal, [&] {
    ++calls;
    // Called from inside the slot itself: waiting here for running slots to finish would never
    // end.
    connection.disconnect();
  });
  signal();
  signal();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(connection.connected());
}

TEST_F(zu_frontend_test, post_refresh_follows_the_motion_signal_once_per_raise_and_never_without_a_window) {
  slot_panel never(windows, shown, slot);
  EXPECT_FALSE(never.PostRefresh());

  slot_panel panel(windows, shown, slot);
  panel.Create();
  waiting_connection motion;
  refresh_on(motion, sig_motion_update, panel);
  std::thread([] {
    for (int i = 0; i < 3; ++i) sig_motion_update();
  }).join();
  windows.pump();
  // Three raises before a single pump still give three refreshes; they are not merged.
  EXPECT_EQ(panel.refreshes, 3);

  panel.DestroyWindow();
  EXPECT_FALSE(panel.PostRefresh());
  sig_motion_update();
  windows.pump();
  EXPECT_EQ(panel.refreshes, 3);
}

}  // namespace
