/*
 * Makes panels on demand from the registered makers and owns them by slot. place walks a list of
 * slots through place_one and advances by the width of each panel it gets.
 */
#include "ui/run/run_panels.h"

dialog_window* run_panel_row::place_one(run_panel slot, int view_index, pixel_point at, window_system& windows,
                                        renderer& shown, prompter& boxes) {
  const auto maker = m_makers.find(slot);
  if (maker == m_makers.end()) return nullptr;
  std::unique_ptr<dialog_window> panel = maker->second(windows, shown, boxes);
  // A null panel is never stored, so panel() reports the slot as empty.
  if (!panel) return nullptr;
  panel->CreatePanel(view_index);
  panel->MoveWindow(at);
  // Placing a slot again replaces its panel, and the earlier one is destroyed after the new one
  // stands.
  return (m_panels[slot] = std::move(panel)).get();
}

int run_panel_row::place(const std::vector<run_panel>& slots, int view_index, int x, int y, window_system& windows,
                         renderer& shown, prompter& boxes) {
  // Widths 100 and 80 from x = 0 put the panels at 0 and 100, and 180 is returned.
  for (const run_panel slot : slots)
    if (dialog_window* panel = place_one(slot, view_index, {x, y}, windows, shown, boxes)) x += panel->pixel_size().x;
  return x;
}

dialog_window* run_panel_row::panel(run_panel slot) const {
  const auto found = m_panels.find(slot);
  return found == m_panels.end() ? nullptr : found->second.get();
}

void run_panel_row::drop() { m_panels.clear(); }
