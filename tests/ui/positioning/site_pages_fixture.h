// The teaching pages of sites, clamps, feeders, tubes and fixtures on a simulated machine: a page
// opened in the positioning view as the selector opens it, clicks and typed values delivered
// through the window system, and the messages they post pumped until none is left.
#pragma once

#include "avatar/zu_avatar.h"
#include "machine/zu_registry.h"
#include "sim_machine.h"
#include "ui/positioning/positioning_view.h"
#include "ui/positioning/spot_page.h"
#include "ui_fixture.h"
#include "vision/zu_vision.h"

#include <memory>
#include <string>
#include <utility>

class site_pages_fixture : public sim_machine_test {
protected:
  void TearDown() override {
    if (const std::shared_ptr<CZuAvatar> avatar = zu_avatar()) avatar->release_active();
    if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
    page.reset();
    sim_machine_test::TearDown();
  }

  // Boots the machine (homed with the door watched, so that the pages move the head) for the page
  // that `open` then makes.
  void boot_homed(sim_machine_setup setup) {
    setup.config.emplace_back("machine_door_ensure", "true");
    setup.home = true;
    boot(setup);
    boxes.gui_loop_started();
  }
  // The page made and opened in the positioning view; the one opened before is closed.
  template <typename PAGE, typename... A>
  PAGE& open(A&&... arguments) {
    page.reset();
    auto made = std::make_shared<PAGE>(windows, shown, boxes, std::forward<A>(arguments)...);
    PAGE& opened = *made;
    page = std::move(made);
    page->CreatePanel(CPositionView::view_index);
    return opened;
  }
  // The messages the command posted, and those that these posted in turn.
  void settle() {
    for (int round = 0; round < 10 && windows.pump() != 0; ++round) {}
  }
  void click(const dialog_window& on, int id) {
    windows.post(on.window(), wm_command, id);
    settle();
  }
  // The text typed into a control, as the renderer reports it.
  void type(const dialog_window& on, int id, const std::string& text) {
    windows.post(on.window(), wm_control_value, id, control_value{text, false, -1});
    windows.pump();
  }
  std::optional<rgb_colour> lamp(const dialog_window& on, int id) const {
    const control_state& lamp = on.control(id);
    if (!lamp.lit) return std::nullopt;
    return lamp.colour;
  }

  manual_clock clock;
  window_system windows{clock};
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
  std::shared_ptr<dialog_window> page;
};
