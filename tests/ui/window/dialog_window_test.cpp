// A dialog's controls as the operator changes them: what the renderer reports of a click keeps
// every caption, a radio's choice clears the others of its group only, and typed text is taken; a
// modal dialog ended by the program's close.
#include "ui/window/dialog_window.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

enum ids { step_small = 10, step_large = 11, nozzle_one = 20, nozzle_two = 21, pushed = 22, vision = 30, field = 40 };

dialog_data choices_template() {
  dialog_data data = page_template(120, 60);
  const auto radio = [&](int id, const char* caption, int group, bool push_like) {
    control_state control = template_control(control_kind::radio, caption, {4, 4 + 12 * (id % 10), 50, 10});
    control.group = group;
    control.push_like = push_like;
    data.controls[id] = control;
  };
  radio(step_small, "0.01", 1, false);
  radio(step_large, "0.1", 1, false);
  radio(nozzle_one, "Nozzle1", 2, true);
  radio(nozzle_two, "Nozzle2", 2, true);
  radio(pushed, "Magnifier", 2, true);
  data.controls[vision] = template_control(control_kind::check_box, "Vision Check", {60, 4, 50, 10});
  data.controls[field] = template_control(control_kind::edit, "1.00", {60, 20, 50, 12});
  return data;
}

TEST(dialog_window_test, a_click_reported_without_text_keeps_every_caption_and_one_radio_a_group) {
  window_system windows;
  recording_renderer shown{windows};
  dialog_window dialog(windows, shown, choices_template());
  dialog.Create();
  dialog.check_radio(step_small);
  dialog.check_radio(nozzle_one);
  const auto report = [&](int id, control_value value) {
    windows.post(dialog.window(), wm_control_value, id, value);
    windows.pump();
  };
  report(step_large, {"", true, -1});
  report(nozzle_two, {"", true, -1});
  report(vision, {"", true, -1});
  report(field, {"2.50", false, -1});

  const std::map<int, std::pair<std::string, bool>> expected = {
      {step_small, {"0.01", false}},   {step_large, {"0.1", true}},      {nozzle_one, {"Nozzle1", false}},
      {nozzle_two, {"Nozzle2", true}}, {pushed, {"Magnifier", false}},   {vision, {"Vision Check", true}},
      {field, {"2.50", false}}};
  for (const auto& [id, state] : expected) {
    EXPECT_EQ(dialog.control(id).text, state.first) << id;
    EXPECT_EQ(dialog.control(id).checked, state.second) << id;
  }
  EXPECT_EQ(shown.dialogs.at(dialog.window()).controls.at(vision).text, "Vision Check") << "as the renderer was told";
}

// A modal dialog whose Cancel asks first, as a confirmation's does.
class asking_dialog : public dialog_window {
public:
  asking_dialog(window_system& windows, renderer& shown) : dialog_window(windows, shown, choices_template()) {
    on_command(id_cancel, [this] { ++cancel_handled; });
  }
  int cancel_handled = 0;
};

TEST(dialog_window_test, the_programs_close_ends_a_modal_dialog_as_cancel_without_its_cancel_handler) {
  window_system windows;
  recording_renderer shown{windows};
  // A close that never ends the dialog up ends it with OK after a while: the test fails, never hangs.
  window_handle up;
  const window_handle backstop = windows.create([&](const window_message& message) {
    if (message.code == wm_timer) windows.post(up, wm_command, id_ok);
  });
  windows.set_timer(backstop, 1, std::chrono::seconds(5));
  asking_dialog dialog(windows, shown);
  // The close comes once the dialog is up, from its own loop.
  shown.on_dialog = [&](window_handle window, const dialog_data&) {
    up = window;
    windows.dismiss_dialogs();
  };
  EXPECT_EQ(dialog.DoModal(), id_cancel);
  EXPECT_EQ(dialog.cancel_handled, 0);
  EXPECT_FALSE(dialog.exists());
  // One made after the close ends as soon as its loop runs.
  shown.on_dialog = [&](window_handle window, const dialog_data&) { up = window; };
  asking_dialog later(windows, shown);
  EXPECT_EQ(later.DoModal(), id_cancel);
}

}  // namespace
