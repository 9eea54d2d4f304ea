/*
 * Installs itself as the window system's wakeup and loop driver, so that posts and nested waits
 * both lead to pump(), which drains the queue, may end the innermost loop and rearms the timer.
 */
#include "ui/wx/loop_pump.h"

#include <wx/evtloop.h>

#include <algorithm>
#include <chrono>

namespace wx_internal {

loop_pump::loop_pump(window_system& windows) : m_windows(windows), m_timer(this) {
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { pump(); });
  m_windows.set_wakeup([this] { schedule(); });
  m_windows.set_loop_driver([this](const std::function<bool()>& done) { run_until(done); });
}

loop_pump::~loop_pump() {
  m_windows.set_wakeup(nullptr);
  m_windows.set_loop_driver(nullptr);
}

void loop_pump::schedule() {
  if (!m_scheduled.exchange(true)) CallAfter([this] { pump(); });
}

void loop_pump::run_until(const std::function<bool()>& done) {
  if (done()) return;
  wxGUIEventLoop loop;
  m_loops.push_back({&loop, &done});
  schedule();
  loop.Run();
  m_loops.pop_back();
  // The loop around it may have become done meanwhile.
  schedule();
}

void loop_pump::pump() {
  // Cleared before the queue is pumped, so that a post arriving meanwhile schedules another pump
  // instead of being lost.
  m_scheduled = false;
  m_windows.pump();
  if (!m_loops.empty() && (*m_loops.back().done)() && wxEventLoopBase::GetActive() == m_loops.back().loop)
    m_loops.back().loop->Exit();
  if (const auto next = m_windows.next_timer()) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
    // An overdue timer gives a zero or negative wait, which becomes 1 ms.
    m_timer.StartOnce(std::max<int>(1, static_cast<int>(wait.count())));
  }
}

}  // namespace wx_internal
