#include "machine/busy_state.h"

#include "base/debug.h"

#include <chrono>
#include <thread>

void token_semaphore::wait() {
  for (unsigned round = 0;; ++round) {
    int count = m_count.load();
    while (count > 0)
      if (m_count.compare_exchange_weak(count, count - 1)) return;
    // Spin first, then yield, then sleep: the holder usually gives the token back soon.
    if (round < 64) continue;
    if (round < 128) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

BusyState::BusyState() {
  BOT_LOG(debug) << " + BusyState + ";
  busy_state_flag.exchange(true);
  BOT_LOG(debug) << " ++ BusyState ++ ";
}

BusyState::~BusyState() {
  BOT_LOG(debug) << " -- BusyState -- ";
  busy_state_flag.exchange(false);
  BOT_LOG(debug) << " - BusyState - ";
}

relinquish::relinquish() {
  BOT_LOG(debug) << " + relinquish + ";
  run_token.post();
  BOT_LOG(debug) << " ++ relinquish ++ ";
}

relinquish::~relinquish() {
  BOT_LOG(debug) << " -- relinquish -- ";
  run_token.wait();
  BOT_LOG(debug) << " - relinquish - ";
}
