// Paired entry and exit hooks: a run body brackets a piece of its work (media and sites begun and
// ended, the session opened and closed, the run timer started and cancelled) so that the exit runs
// however the body is left. Every run ends by a thrown botex, so the exits nearly always run while
// an exception unwinds the body.
//
// Runs on the caller's thread (the job thread for the runs); keeps no state of its own.
#pragma once

#include <functional>

// Owns one exit; runs it exactly once, when the guard is destroyed. A moved-from guard runs
// nothing. What the exit raises is logged at error and goes no further: it may run while another
// exception unwinds, where a second one would end the process, and the run's own exception is what
// the job thread must report.
class hook_guard {
public:
  hook_guard(hook_guard&& other) noexcept;
  hook_guard& operator=(hook_guard&&) = delete;
  hook_guard(const hook_guard&) = delete;
  hook_guard& operator=(const hook_guard&) = delete;
  ~hook_guard();

private:
  friend hook_guard scope_hook(const std::function<void()>& entry, const std::function<void()>& exit);
  explicit hook_guard(std::function<void()> exit) : m_exit(std::move(exit)) {}

  std::function<void()> m_exit;
};

// Keeps a copy of the exit, runs the entry now and returns the guard of the exit. An entry that
// throws leaves no armed exit: the exception goes on to the caller and the exit never runs. Guards
// of one scope run their exits in the reverse order of their entries.
[[nodiscard]] hook_guard scope_hook(const std::function<void()>& entry, const std::function<void()>& exit);
