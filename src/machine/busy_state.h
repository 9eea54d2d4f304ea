// How the automatic run lends the machine to another party while it waits: the run token and the
// busy-state flag.
//
// `run_token` is a counting semaphore of initial count 1. The automatic run holds it while it
// works and gives it back only inside a `relinquish` scope; the correction of the tx20 family's
// site takes it, uses the head only while `busy_state_flag` says that a pass of the automatic loop
// is under way (the job thread sits in a `BusyState` scope), and gives it back on every path.
// Taking the token spins, yields and sleeps in turn; no kernel object is involved. Any thread.
#pragma once

#include <atomic>

class token_semaphore {
public:
  explicit token_semaphore(int count) : m_count(count) {}
  token_semaphore(const token_semaphore&) = delete;
  token_semaphore& operator=(const token_semaphore&) = delete;

  // Waits until the count is above 0 and takes one.
  void wait();
  // Gives one back.
  void post() { m_count.fetch_add(1); }
  int count() const { return m_count.load(); }

private:
  std::atomic<int> m_count;
};

inline token_semaphore run_token{1};
inline std::atomic<bool> busy_state_flag{false};

// Sets busy_state_flag for its life.
class BusyState {
public:
  BusyState();
  ~BusyState();
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;
};

// Gives the run token away for its life and takes it back at its end.
class relinquish {
public:
  relinquish();
  ~relinquish();
  relinquish(const relinquish&) = delete;
  relinquish& operator=(const relinquish&) = delete;
};

// Holds the run token for its life (taken at construction, waiting as long as it takes).
class run_token_hold {
public:
  run_token_hold() { run_token.wait(); }
  ~run_token_hold() { run_token.post(); }
  run_token_hold(const run_token_hold&) = delete;
  run_token_hold& operator=(const run_token_hold&) = delete;
};
