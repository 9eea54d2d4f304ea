#include "base/scope_hook.h"

#include "base/botex.h"
#include "base/debug.h"

#include <utility>

hook_guard::hook_guard(hook_guard&& other) noexcept : m_exit(std::exchange(other.m_exit, nullptr)) {}

hook_guard::~hook_guard() {
  if (!m_exit) return;
  try {
    m_exit();
  } catch (...) {
    BOT_LOG(error) << "exit hook failed: " << current_failure_text().value_or("unknown exception");
  }
}

hook_guard scope_hook(const std::function<void()>& entry, const std::function<void()>& exit) {
  hook_guard guard(exit);
  try {
    entry();
  } catch (...) {
    guard.m_exit = nullptr;
    throw;
  }
  return guard;
}
