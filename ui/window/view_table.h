// The main frame's seven views, of which one fills the client area at a time: switching between
// them (SelectView), rebuilding the one on screen after the machine objects were replaced
// (RefreshActiveView) and the window title made of the model, the current view, the build and the
// current project, job and session. A panel view owns its panels only while it is on screen: the
// run views register how their kind builds and drops them (set_panels). GUI thread only.
#pragma once

#include "ui/window/surfaces.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The client area belongs to the view window with this id; the others keep theirs.
inline constexpr int pane_first_id = 0xE900;

struct view_panels {
  std::function<void()> create;
  std::function<void()> destroy;
  // After a switch, with the panels of the view left dropped and those of the view shown built:
  // false for the view left, true for the view shown.
  std::function<void(bool)> activate;
};

class view_table {
public:
  // The views in table order, window ids pane_first_id plus the index, none on screen yet.
  void build(std::vector<view_state> views);
  const std::vector<view_state>& views() const { return m_views; }
  bool empty() const { return m_views.empty(); }

  void set_panels(view_kind kind, view_panels panels);

  // The current view index: 0 until a switch, changed only by select.
  int current() const { return m_current; }
  std::optional<std::size_t> active() const { return m_active; }
  // Makes the view the active one on screen without a switch (the build's first view).
  void activate(std::size_t index);
  // Drops the panels of every view of the kind.
  void drop_panels(view_kind kind);

  // Switches to view n: the index of the view active before, the active one itself when it is n,
  // or nothing when nothing was done (no views, no active view, an index outside the table).
  std::optional<std::size_t> select(int n);
  // The active view built again: a panel view's panels dropped and built, a page reloaded.
  void refresh_active();
  // Enables or disables the active view.
  void enable_active(bool enabled);

  // "%1% - %2% (%3%) [%4%] [%5%] [%6%]": model, current view, build, project, job, session ("N/A"
  // for a record that is not open); nothing while the current index is outside the table.
  std::optional<std::string> title() const;

private:
  void leave(view_state& view);
  void come(view_state& view);
  void activated(view_state& view, bool active);

  std::vector<view_state> m_views;
  std::map<view_kind, view_panels> m_panels;
  int m_current = 0;
  std::optional<std::size_t> m_active;
};
