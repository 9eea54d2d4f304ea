/*
 * Records when a clamp last switched and how long it settles, and sleeps callers until that
 * deadline.
 */
#include "sites/clamp_settling.h"

#include "options/options.h"

#include <thread>

clamp_settling::clamp_settling() : m_last_switch(std::chrono::system_clock::now()) {}

void clamp_settling::restart(bool on) {
  const auto wait_ms = on ? option_clamp_on_wait_value() : option_clamp_off_wait_value();
  const std::lock_guard lock(m_mutex);
  m_last_switch = std::chrono::system_clock::now();
  m_switch_time = std::chrono::milliseconds(wait_ms);
}

void clamp_settling::wait() const {
  std::chrono::system_clock::time_point settled;
  {
    // The lock covers only the reading, so a restart during the sleep neither blocks nor moves the
    // deadline.
    const std::lock_guard lock(m_mutex);
    settled = m_last_switch + m_switch_time;
  }
  std::this_thread::sleep_until(settled);
}
