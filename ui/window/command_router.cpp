/*
 * Keeps one handler and one update function per id, a later registration replacing the earlier,
 * and lets update decide whether route may run a command.
 */
#include "ui/window/command_router.h"

void command_router::on_command(int id, std::function<void()> handler) { m_handlers[id] = std::move(handler); }

void command_router::on_update(int id, std::function<void(command_ui&)> update) { m_updates[id] = std::move(update); }

command_ui command_router::update(int id) const {
  command_ui state;
  state.enabled = m_handlers.count(id) != 0;
  if (const auto found = m_updates.find(id); state.enabled && found != m_updates.end()) found->second(state);
  // Applied last, so that an update handler setting enabled cannot revive an item of a disabled
  // window.
  state.enabled = state.enabled && m_enabled;
  return state;
}

bool command_router::route(int id) const {
  if (!update(id).enabled) return false;
  // A copy: the handler may replace itself.
  const std::function<void()> handler = m_handlers.at(id);
  handler();
  return true;
}
