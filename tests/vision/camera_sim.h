// What the test builds of the two camera libraries ("HVDAILT.DLL", "GxIAPI.DLL") share: every entry
// of the program's list is exported under its own name, journals its call while a test records
// ("HVSetBlanking(*, 0, 0)", pointers as "*" or "null") and returns the status a test made it fail
// with, else does what the library's own `act` gives it. The tests reach a library's controls
// through one extra export; see hv_sim.h and gx_sim.h.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class camera_sim_journal {
public:
  void record_calls(bool on) {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_recording = on;
  }
  std::vector<std::string> take_calls() {
    const std::lock_guard<std::mutex> hold(m_lock);
    return std::exchange(m_calls, {});
  }
  // The entry returns the status from now on and does nothing else; 0 lets it act again.
  void fail_entry(const std::string& name, std::int32_t status) {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (status == 0) m_failures.erase(name);
    else m_failures[name] = status;
  }
  void reset() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_recording = false;
    m_calls.clear();
    m_failures.clear();
  }

  template <typename R, typename Act>
  R call(const char* name, const std::string& arguments, Act act) {
    std::optional<std::int32_t> failure;
    {
      const std::lock_guard<std::mutex> hold(m_lock);
      if (m_recording) m_calls.push_back(fmt::format("{}({})", name, arguments));
      if (const auto found = m_failures.find(name); found != m_failures.end()) failure = found->second;
    }
    if constexpr (!std::is_void_v<R>) {
      if (failure) return static_cast<R>(*failure);
    }
    return act();
  }

  // "1, *, null": the arguments of a call as the journal shows them.
  template <typename... A>
  static std::string shown_all(A... values) {
    std::string text;
    ((text += (text.empty() ? "" : ", ") + shown(values)), ...);
    return text;
  }

private:
  template <typename T>
  static std::string shown(T value) {
    if constexpr (std::is_pointer_v<T>) return value ? "*" : "null";
    else return fmt::format("{}", value);
  }

  std::mutex m_lock;
  bool m_recording = false;
  std::vector<std::string> m_calls;
  std::map<std::string, std::int32_t> m_failures;
};
