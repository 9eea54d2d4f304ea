/*
 * Keeps windows as handlers under numeric handles, with one message queue and a set of timers, and
 * delivers both from pump. Other threads may post, so the window table, queue and wakeup are kept
 * under m_mutex; timers, guard and modal depth are used without it and belong to the GUI thread.
 * run_until repeats pump and sleeps in between until a post, a wake, the next timer or a time
 * limit.
 */
#include "ui/window/window_system.h"

#include <algorithm>
#include <vector>

namespace {

class steady_clock_source : public ui_clock {
public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const ui_clock& steady_ui_clock() {
  static const steady_clock_source clock;
  return clock;
}

window_system::window_system(const ui_clock& clock) : m_clock(clock), m_gui_thread(std::this_thread::get_id()) {}

window_handle window_system::create(message_handler handler) {
  const std::lock_guard lock(m_mutex);
  const window_handle window{++m_last_id};
  m_windows.emplace(window, std::move(handler));
  return window;
}

void window_system::destroy(window_handle window) {
  std::deque<queued> dropped;
  {
    const std::lock_guard lock(m_mutex);
    m_windows.erase(window);
    std::deque<queued> kept;
    for (auto& entry : m_queue) (entry.window == window ? dropped : kept).push_back(std::move(entry));
    m_queue.swap(kept);
  }
  std::erase_if(m_timers, [&](const auto& entry) { return entry.first.first == window; });
  // The payloads go here, outside the lock: whoever waits on one learns it will not come.
  dropped.clear();
}

bool window_system::exists(window_handle window) const {
  const std::lock_guard lock(m_mutex);
  return m_windows.count(window) != 0;
}

bool window_system::post(window_handle window, unsigned code, std::intptr_t wparam, std::any payload) {
  std::function<void()> wakeup;
  {
    const std::lock_guard lock(m_mutex);
    // Checked under the lock that destroy takes, so no message is queued for a window after its
    // removal.
    if (!m_windows.count(window)) return false;
    m_queue.push_back({window, {code, wparam, std::move(payload)}});
    // Copied under the lock but called after its release, so the callback may itself call post
    // without deadlocking.
    wakeup = m_wakeup;
  }
  m_posted.notify_all();
  if (wakeup) wakeup();
  return true;
}

void window_system::set_timer(window_handle window, unsigned id, std::chrono::milliseconds interval) {
  // Replaces an existing timer of this window and id. The interval must be above zero, since
  // deliver_due_timers adds it until the due time passes now.
  m_timers[{window, id}] = timer{interval, m_clock.now() + interval};
}

void window_system::kill_timer(window_handle window, unsigned id) { m_timers.erase({window, id}); }

std::optional<window_system::queued> window_system::take_queued() {
  const std::lock_guard lock(m_mutex);
  if (m_queue.empty()) return std::nullopt;
  queued next = std::move(m_queue.front());
  m_queue.pop_front();
  return next;
}

// Runs the handler with the lock released, since it may post, create or destroy windows, which
// take the same lock. A message to a window already gone is dropped.
void window_system::deliver(window_handle window, const window_message& message) {
  message_handler handler;
  {
    const std::lock_guard lock(m_mutex);
    const auto found = m_windows.find(window);
    if (found == m_windows.end()) return;
    // A copy: the handler may destroy its own window.
    handler = found->second;
  }
  // A copy too: the handler may take the guard away with the window that installed it.
  const delivery_guard guard = m_guard;
  if (guard) guard([&] { handler(message); });
  else handler(message);
}

std::size_t window_system::deliver_due_timers() {
  const ui_clock::time_point now = m_clock.now();
  std::vector<std::pair<window_handle, unsigned>> due;
  for (auto& [key, entry] : m_timers) {
    if (entry.due > now) continue;
    // Collected here and delivered after the loop, because handlers may set or kill timers and so
    // change the map being walked. A 100 ms timer due at 1000 and seen at 1350 ticks once and is
    // next due at 1400.
    due.push_back(key);
    // One tick for a late timer, however many intervals it missed, as a window timer gives.
    while (entry.due <= now) entry.due += entry.interval;
  }
  for (const auto& [window, id] : due) deliver(window, {wm_timer, static_cast<std::intptr_t>(id), {}});
  return due.size();
}

std::size_t window_system::pump() {
  std::size_t waiting = 0;
  {
    const std::lock_guard lock(m_mutex);
    waiting = m_queue.size();
  }
  // Only what was there on entry: a handler that posts to itself cannot keep the pump from returning.
  std::size_t delivered = 0;
  for (; delivered < waiting; ++delivered) {
    std::optional<queued> next = take_queued();
    // A handler may have run a nested loop that already emptied the queue.
    if (!next) break;
    deliver(next->window, next->message);
  }
  delivered += deliver_due_timers();
  if (m_dismissing) dismiss_waiting();
  return delivered;
}

void window_system::dismiss_dialogs() {
  // The flag is not cleared by the pump, so later pumps also dismiss dialogs opened afterwards.
  m_dismissing = true;
  wake();
}

void window_system::dismiss_waiting() {
  // By index: a dismissal only ends its dialog's loop, which returns after this pump, but a scope
  // may still come or go meanwhile.
  for (std::size_t index = m_dismissals.size(); index-- > 0;) {
    if (index >= m_dismissals.size() || m_dismissals[index]->done) continue;
    // Marked before the call, so a pump nested in the dismissal does not run it twice.
    m_dismissals[index]->done = true;
    const std::function<void()> dismiss = m_dismissals[index]->dismiss;
    dismiss();
  }
}

dismissal_scope::dismissal_scope(window_system& windows, std::function<void()> dismiss)
    : m_windows(windows), m_dismissal{std::move(dismiss)} {
  // The list holds a pointer into this scope, so the scope must stay in place until its destructor
  // removes the entry.
  m_windows.m_dismissals.push_back(&m_dismissal);
  // The close came before the dialog: the pump that ends it must come inside the dialog's loop.
  if (m_windows.dismissing()) m_windows.wake();
}

dismissal_scope::~dismissal_scope() { std::erase(m_windows.m_dismissals, &m_dismissal); }

std::optional<ui_clock::time_point> window_system::next_timer() const {
  std::optional<ui_clock::time_point> next;
  for (const auto& [key, entry] : m_timers)
    if (!next || entry.due < *next) next = entry.due;
  return next;
}

void window_system::wait_for_work(std::chrono::milliseconds limit) {
  auto wait = limit;
  if (const auto timer = next_timer())
    wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*timer - m_clock.now()));
  // With a limit of 100 ms and a timer due in 30 the wait is 30; less than a millisecond left
  // rounds to zero and the caller pumps again at once.
  if (wait <= std::chrono::milliseconds::zero()) return;
  std::unique_lock lock(m_mutex);
  // m_woken remembers a wake that came before this wait, which the notification alone would lose.
  m_posted.wait_for(lock, wait, [this] { return !m_queue.empty() || m_woken; });
  m_woken = false;
}

void window_system::wake() {
  std::function<void()> wakeup;
  {
    const std::lock_guard lock(m_mutex);
    m_woken = true;
    wakeup = m_wakeup;
  }
  m_posted.notify_all();
  if (wakeup) wakeup();
}

void window_system::set_wakeup(std::function<void()> wakeup) {
  const std::lock_guard lock(m_mutex);
  m_wakeup = std::move(wakeup);
}

void window_system::set_loop_driver(loop_driver driver) { m_driver = std::move(driver); }

void window_system::begin_modal() {
  // Nested dialogs are reported once: depth 0 to 1 notifies, 1 to 2 does not, and end_modal
  // notifies on the return to 0.
  if (m_modal_depth++ == 0) notify_modal(true);
}

void window_system::end_modal() {
  if (--m_modal_depth == 0) notify_modal(false);
}

void window_system::notify_modal(bool modal) {
  if (const std::function<void(bool)> observer = m_modal_observer) observer(modal);
}

void window_system::set_modal_observer(std::function<void(bool)> observer) { m_modal_observer = std::move(observer); }

void window_system::set_delivery_guard(delivery_guard guard) { m_guard = std::move(guard); }

void window_system::run_until(const std::function<bool()>& done) {
  // A driver replaces the loop below entirely, pumping included.
  if (m_driver) {
    m_driver(done);
    return;
  }
  while (!done()) {
    pump();
    // Asked again so that a condition met during the pump ends the loop without a wait; the 100 ms
    // bound lets one that changes without a post or wake be noticed.
    if (!done()) wait_for_work(std::chrono::milliseconds(100));
  }
}
