// The panels the run views place in their row, by slot: the programmer group, the nozzle group, the
// camera panel and one panel per medium. Each slot has a maker, given by the panel's own component,
// that makes the panel when the machine holds its object (null otherwise); a slot without a maker
// stays empty, and the panels after it move left, as for a machine without that object.
// GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

enum class run_panel {
  device_group,
  nozzle_group,
  camera,
  reelin1,
  reelin2,
  reelout,
  tubein,
  tubeout,
  tray,
  ancillary_tray,
};

using panel_maker = std::function<std::unique_ptr<dialog_window>(window_system&, renderer&, prompter&)>;

class run_panel_row {
public:
  void set_maker(run_panel slot, panel_maker maker) { m_makers[slot] = std::move(maker); }

  // Made and placed from (x, y) to the right, in the order given; the x after the last.
  int place(const std::vector<run_panel>& slots, int view_index, int x, int y, window_system& windows, renderer& shown,
            prompter& boxes);
  // The panel of a slot placed; null when it has none.
  dialog_window* panel(run_panel slot) const;
  // Made and placed at (x, y) alone; null without a maker or an object.
  dialog_window* place_one(run_panel slot, int view_index, pixel_point at, window_system& windows, renderer& shown,
                           prompter& boxes);
  // The panels dropped, in slot order.
  void drop();

private:
  std::map<run_panel, panel_maker> m_makers;
  std::map<run_panel, std::unique_ptr<dialog_window>> m_panels;
};
