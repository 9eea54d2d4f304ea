// The teaching pages on a simulated machine homed at boot: spot pages made as a host makes them,
// clicks delivered through the window system, timers on a hand-turned clock, the button states in
// the order of the state table, and the modal dialogs a command opens (the auto-height warning,
// the distance input) answered as they show.
#pragma once

#include "avatar/zu_avatar.h"
#include "machine/zu_registry.h"
#include "media/zio_manual_tray.h"
#include "motion/zu_head.h"
#include "sim_machine.h"
#include "ui/dialogs/input_dialogs.h"
#include "ui/positioning/spot_page.h"
#include "ui_fixture.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class spot_page_fixture : public sim_machine_test {
protected:
  // The buttons in the order of the state table: Save, Auto Pos., Cam(2), Auto Height, Pick, Place,
  // Discard.
  static constexpr int table_buttons[] = {CDlgSpotPos::save_button,   CDlgSpotPos::auto_pos_button,
                                          CDlgSpotPos::cam2_button,   CDlgSpotPos::auto_height_button,
                                          CDlgSpotPos::pick_button,   CDlgSpotPos::place_button,
                                          CDlgSpotPos::discard_button};

  void boot_spots(sim_machine_setup setup) {
    setup.home = true;
    boot(setup);
    boxes.gui_loop_started();
    shown.on_dialog = [this](window_handle dialog, const dialog_data& data) { answer(dialog, data); };
  }
  void TearDown() override {
    if (const std::shared_ptr<CZuAvatar> avatar = zu_avatar()) avatar->release_active();
    pages.clear();
    sim_machine_test::TearDown();
  }

  CDlgSpotPos& make(const std::weak_ptr<CSlot>& spot, bool read_only = false) {
    auto page = std::make_shared<CDlgSpotPos>(windows, shown, boxes, spot);
    page->SetReadOnly(read_only);
    page->Create();
    pages.push_back(page);
    return *page;
  }
  void click(dialog_window& page, int id) {
    windows.post(page.window(), wm_command, id);
    windows.pump();
    windows.pump();
  }
  // "1" for an enabled button, "0" for a disabled one, in table order.
  static std::string states(const CDlgSpotPos& page) {
    std::string states;
    for (const int id : table_buttons) states += page.control(id).enabled ? '1' : '0';
    return states;
  }
  static std::shared_ptr<CSlot> corner(CManualTray& tray, int index) {
    return index == 0 ? tray.retrieve_northwest() : index == 1 ? tray.retrieve_northeast() : tray.retrieve_southeast();
  }
  static zu_point_t where() { return zu_head_point(); }
  // The head with the camera over (x, y).
  static zu_point_t camera_at(double x, double y) {
    zu_head()->CameraTo(std::make_shared<zu_point_t>(x, y, 0.0), 1);
    return where();
  }

  // The window timers run when a test turns this clock.
  manual_clock clock;
  window_system windows{clock};
  scripted_presenter presenter;
  recording_renderer shown{windows};
  prompter boxes{windows, presenter, presenter};
  std::vector<std::shared_ptr<CDlgSpotPos>> pages;

  // The auto-height warning: confirmed unless false.
  bool confirm_warning = true;
  // The distance dialog: the text typed and OK, or Cancel without one.
  std::optional<std::string> distance_typed;
  // What the distance dialog showed: its label and its value at the start.
  std::vector<std::string> distance_asked;

private:
  void answer(window_handle dialog, const dialog_data& data) {
    if (data.caption == "Warning!") {
      windows.post(dialog, wm_command, confirm_warning ? id_ok : id_cancel);
    } else if (data.caption == "Tapeout vertical distance") {
      distance_asked.push_back(data.controls.at(CDlgComboInput::label_control).text + " " +
                               data.controls.at(CDlgComboInput::combo_control).text);
      if (distance_typed) {
        windows.post(dialog, wm_control_value, CDlgComboInput::combo_control, control_value{*distance_typed, false, -1});
        windows.post(dialog, wm_command, id_ok);
      } else {
        windows.post(dialog, wm_command, id_cancel);
      }
    }
  }
};
