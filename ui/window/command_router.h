// The commands of a window by id: what each does and when it is enabled. A renderer asks for the
// state of an item before it shows it (a menu dropping down, a toolbar at idle) and routes the
// operator's choice back as a command; a command without handler, or one that its update handler
// disables, does nothing, as the item itself shows. A disabled window (the frame under a modal
// dialog) shows every item disabled and routes nothing; the texts its items show still follow.
// GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

struct command_ui {
  bool enabled = true;
  std::optional<bool> checked;
  std::optional<std::string> text;
};

class command_router {
public:
  void on_command(int id, std::function<void()> handler);
  // Several ids may share one update handler.
  void on_update(int id, std::function<void(command_ui&)> update);

  void set_enabled(bool enabled) { m_enabled = enabled; }

  // The item's state: disabled when there is no handler or the window is disabled, else what its
  // update handler says.
  command_ui update(int id) const;
  // Runs the handler when the item is enabled; whether it ran.
  bool route(int id) const;

private:
  bool m_enabled = true;
  std::map<int, std::function<void()>> m_handlers;
  std::map<int, std::function<void(command_ui&)>> m_updates;
};
