// The GUI thread's loops run as wx event loops. A post from any thread schedules one pump of the
// layer's queue; after each pump the innermost loop of the layer ends when its condition holds and
// it is the loop wx runs (a box's own loop may be running inside it), and a timer waits for the
// layer's next timer. Everything runs on the GUI thread except schedule(), which any thread calls.
#pragma once

#include "ui/window/window_system.h"

#include <atomic>
#include <functional>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>

class wxGUIEventLoop;

namespace wx_internal {

class loop_pump : public wxEvtHandler {
public:
  explicit loop_pump(window_system& windows);
  ~loop_pump() override;

  void schedule();

private:
  struct running {
    wxGUIEventLoop* loop;
    const std::function<bool()>* done;
  };

  void run_until(const std::function<bool()>& done);
  void pump();

  window_system& m_windows;
  wxTimer m_timer;
  std::atomic<bool> m_scheduled{false};
  std::vector<running> m_loops;
};

}  // namespace wx_internal
