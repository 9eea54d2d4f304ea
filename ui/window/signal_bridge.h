// The one way a program-wide signal reaches a window: the slot, on the raising thread, only posts
// the window a message, and nothing once the window is gone. A signal's arguments travel with the
// message: an index or a flag in wparam, an exception or a text in the payload (copies of their own,
// so that no other thread shares them).
#pragma once

#include "base/botex.h"
#include "ui/window/window_system.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <any>
#include <string>
#include <type_traits>

namespace signal_bridge_detail {
inline std::intptr_t wparam_of() { return 0; }
inline std::intptr_t wparam_of(int index) { return index; }
inline std::intptr_t wparam_of(bool flag) { return flag ? 1 : 0; }
inline std::intptr_t wparam_of(const botex&) { return 0; }
inline std::intptr_t wparam_of(const std::string&) { return 0; }
inline std::any payload_of() { return {}; }
template <typename T>
std::any payload_of(const T& value) {
  if constexpr (std::is_same_v<T, botex> || std::is_same_v<T, std::string>) return value;
  else return {};
}
}  // namespace signal_bridge_detail

template <typename... A>
boost::signals2::scoped_connection bridge(boost::signals2::signal<void(A...)>& signal, window_system& windows,
                                          window_handle window, unsigned code) {
  return signal.connect([&windows, window, code](A... arguments) {
    windows.post(window, code, signal_bridge_detail::wparam_of(arguments...),
                 signal_bridge_detail::payload_of(arguments...));
  });
}
