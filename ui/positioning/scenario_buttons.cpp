/*
 * One static table drives the whole panel: its rows give the dialog template its buttons, the
 * captions their text and each command its vision scenario. The constructor hands the template to
 * the base class, and OnInitDialog then translates the captions and binds the commands. The vision
 * object is looked up at each press, so a press without one does nothing.
 */
#include "ui/positioning/scenario_buttons.h"

#include "base/locale.h"
#include "base/utils.h"
#include "machine/zu_registry.h"
#include "vision/zu_vision.h"

namespace {

// template_caption is what the dialog is made with, caption the translation key that replaces it:
// "Output" gives way to the text for "Output/Cell".
struct button_row {
  int id;
  const char* template_caption;
  const char* caption;
  dialog_rect rect;
  CZuVision::SCENARIO scenario;
};

const button_row scenario_buttons[] = {
    {CDlgScenarios::socket_button, "Socket", "Socket/Cell", {7, 7, 50, 14}, CZuVision::socket_cell},
    {CDlgScenarios::footprint_button, "Footprint", "Footprint", {7, 34, 50, 14}, CZuVision::footprint},
    {CDlgScenarios::identity_button, "Identity", "Identity", {7, 61, 50, 14}, CZuVision::identity},
    {CDlgScenarios::output_button, "Output", "Output/Cell", {7, 88, 50, 14}, CZuVision::output_cell},
    {CDlgScenarios::input_button, "Input", "Input/Cell", {7, 116, 50, 14}, CZuVision::input_cell},
};

dialog_data scenario_data() {
  dialog_data data;
  data.size = {0, 0, 80, 208};
  data.font = "MS Shell Dlg";
  for (const button_row& row : scenario_buttons)
    data.controls[row.id] = template_control(control_kind::button, row.template_caption, row.rect);
  return data;
}

}  // namespace

CDlgScenarios::CDlgScenarios(window_system& windows, renderer& shown) : dialog_window(windows, shown, scenario_data()) {}

CDlgScenarios::~CDlgScenarios() { DestroyWindow(); }

void CDlgScenarios::Retranslate() {
  for (const button_row& row : scenario_buttons) control_of(row.id).text = utf8_to_ansi(translate_str(row.caption));
  changed();
}

void CDlgScenarios::OnInitDialog() {
  Retranslate();
  for (const button_row& row : scenario_buttons)
    on_command(row.id, [scenario = row.scenario] {
      if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->UseScenarioAsync(scenario);
    });
}
