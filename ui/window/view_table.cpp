/*
 * Switches the client area between views by exchanging window ids and shown flags and by calling
 * the hooks registered per view kind. build fills the table, activate marks a first view, and
 * select moves on from there. The hooks belong to a kind, not to one view, so views of the same
 * kind share them.
 */
#include "ui/window/view_table.h"

#include "base/build_info.h"
#include "base/model.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"

#include <boost/format.hpp>

#include <utility>

void view_table::build(std::vector<view_state> views) {
  m_views = std::move(views);
  for (std::size_t index = 0; index < m_views.size(); ++index) {
    m_views[index].window_id = pane_first_id + static_cast<int>(index);
    m_views[index].shown = false;
  }
}

void view_table::set_panels(view_kind kind, view_panels panels) { m_panels[kind] = std::move(panels); }

// Leaves m_current alone and calls no hooks, so a panel view's panels are not built here.
void view_table::activate(std::size_t index) {
  if (index >= m_views.size()) return;
  m_active = index;
  m_views[index].shown = true;
}

// Calls destroy once per view of the kind, so two positioning views mean two calls of the same
// hook.
void view_table::drop_panels(view_kind kind) {
  if (const auto found = m_panels.find(kind); found != m_panels.end() && found->second.destroy)
    for (const view_state& view : m_views)
      if (view.kind == kind) found->second.destroy();
}

void view_table::leave(view_state& view) {
  if (view.kind == view_kind::page) return;
  if (const auto found = m_panels.find(view.kind); found != m_panels.end() && found->second.destroy)
    found->second.destroy();
}

void view_table::come(view_state& view) {
  if (view.kind == view_kind::page) {
    ++view.loads;
    return;
  }
  if (const auto found = m_panels.find(view.kind); found != m_panels.end() && found->second.create)
    found->second.create();
}

void view_table::activated(view_state& view, bool active) {
  if (view.kind == view_kind::page) return;
  if (const auto found = m_panels.find(view.kind); found != m_panels.end() && found->second.activate)
    found->second.activate(active);
}

std::optional<std::size_t> view_table::select(int n) {
  // The API passes on any number it is given.
  if (m_views.empty() || n < 0 || static_cast<std::size_t>(n) >= m_views.size() || !m_active) return std::nullopt;
  const std::size_t next = static_cast<std::size_t>(n);
  const std::size_t previous = *m_active;
  if (next == previous) return previous;
  m_current = n;
  view_state& old_view = m_views[previous];
  view_state& new_view = m_views[next];
  // The client area's id moves with the active view. With view 0 active after build, select(2)
  // gives view 0 the id 0xE902 and view 2 the id 0xE900; a following select(1) leaves view 2 with
  // 0xE901.
  std::swap(old_view.window_id, new_view.window_id);
  old_view.shown = false;
  // Dropping comes before building: two views of one kind share the hooks, and the reverse order
  // would destroy the panels just created.
  leave(old_view);
  come(new_view);
  new_view.shown = true;
  m_active = next;
  // Both hooks run when m_active already names the new view.
  activated(old_view, false);
  activated(new_view, true);
  return previous;
}

void view_table::refresh_active() {
  if (!m_active) return;
  view_state& view = m_views[*m_active];
  leave(view);
  come(view);
}

void view_table::enable_active(bool enabled) {
  if (m_active) m_views[*m_active].enabled = enabled;
}

std::optional<std::string> view_table::title() const {
  if (m_current < 0 || static_cast<std::size_t>(m_current) >= m_views.size()) return std::nullopt;
  std::string project = "N/A";
  std::string job = "N/A";
  std::string session = "N/A";
  if (auto record = this_project_info()) project = std::move(record->name);
  if (auto record = this_job_info()) job = std::move(record->name);
  if (auto record = this_session_info()) session = std::move(record->name);
  return (boost::format("%1% - %2% (%3%) [%4%] [%5%] [%6%]") % machine_model_norm() %
          m_views[static_cast<std::size_t>(m_current)].name % build_revision() % project % job % session)
      .str();
}
