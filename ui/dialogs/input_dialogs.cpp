/*
 * Holds three modal dialogs that share one pattern: a template function gives the layout,
 * OnInitDialog puts the start values into the controls, and an OK handler reads them back.
 * Registering id_ok replaces the base class's own ending, so each handler has to call EndDialog
 * itself. Cancel is left to the base class and changes no result. Callers pass values in and out
 * through public members, which must be set before DoModal.
 */
#include "ui/dialogs/input_dialogs.h"

#include "base/locale.h"
#include "store/settings.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>


namespace {

// This text is both the template's content and the key given to translate_str when the dialog
// opens, so rewording it also changes what is looked up.
constexpr const char* device_check_text =
    "Device Check will check socket if the socket is empty every time after the IC is picked out. This will help "
    "prevent IC overlap, which will result blank IC at the output.";
constexpr const char* device_check_risk = "I know the risk, and disable device checking now.";

// The setting session began with the program.
const boost::posix_time::ptime setting_session_start = boost::posix_time::microsec_clock::universal_time();

// Fits only dialogs of 309 by 176 units, where it leaves a margin of 7 at the right (252 + 50 =
// 302) and at the bottom (155 + 14 = 169). The smaller number input places its own buttons.
void add_ok_cancel(dialog_data& data) {
  data.controls[id_ok] = template_control(control_kind::button, "OK", {198, 155, 50, 14});
  data.controls[id_cancel] = template_control(control_kind::button, "Cancel", {252, 155, 50, 14});
}

dialog_data combo_input_template() {
  dialog_data data;
  data.caption = "Standard input dialog";
  data.size = {0, 0, 205, 73};
  data.controls[id_ok] = template_control(control_kind::button, "OK", {7, 52, 50, 14});
  data.controls[id_cancel] = template_control(control_kind::button, "Cancel", {83, 52, 50, 14});
  control_state combo = template_control(control_kind::combo, "", {113, 17, 80, 37});
  // A sorted list, sorted as text.
  combo.items = {"16", "18", "20", "24", "8"};
  data.controls[CDlgComboInput::combo_control] = combo;
  data.controls[CDlgComboInput::label_control] = template_control(control_kind::text, "Value: ", {11, 18, 95, 8});
  return data;
}

dialog_data clear_history_template() {
  dialog_data data;
  data.caption = "Clear setting history.";
  data.size = {0, 0, 309, 176};
  add_ok_cancel(data);
  control_state combo = template_control(control_kind::combo, "", {63, 30, 180, 68});
  // Read-only, so the operator can only pick from the list. The order of the items matters,
  // because rollback_seconds gets the position and not the text.
  combo.read_only = true;
  combo.items = {"Last 5 minutes", "Last 30 Minutes", "This setting session", "All time"};
  data.controls[CDlgClearSettingHistory::combo_control] = combo;
  data.controls[1001] = template_control(control_kind::text, "Time range", {63, 15, 36, 8});
  control_state note =
      template_control(control_kind::text, "This will clear your setting data in the time range.", {60, 59, 184, 73});
  note.centred = true;
  data.controls[1002] = note;
  return data;
}

dialog_data device_check_template() {
  dialog_data data;
  data.caption = "Disabling Device Check.";
  data.size = {0, 0, 309, 176};
  add_ok_cancel(data);
  data.controls[DlgNoDeviceCheckConfirm::text_control] =
      template_control(control_kind::text, device_check_text, {7, 7, 295, 90});
  data.controls[DlgNoDeviceCheckConfirm::risk_control] =
      template_control(control_kind::check_box, device_check_risk, {7, 127, 295, 10});
  return data;
}

}  // namespace

CDlgComboInput::CDlgComboInput(window_system& windows, renderer& shown, prompter& boxes)
    : dialog_window(windows, shown, combo_input_template()), m_boxes(boxes) {
  on_command(id_ok, [this] { OnOK(); });
}

void CDlgComboInput::OnInitDialog() {
  control_of(label_control).text = label;
  control_state& combo = control_of(combo_control);
  combo.selection = 0;
  // The start value goes in as text and need not be one of the listed items.
  combo.text = boost::lexical_cast<std::string>(value);
  set_caption(translate_str("Tapeout vertical distance"));
}

void CDlgComboInput::OnOK() {
  const std::string text = control(combo_control).text;
  try {
    // The whole text has to be a number: "20" is taken, while "20mm" or an empty field is refused.
    // The assignment happens only after the conversion succeeds, so a typo leaves value as it was.
    value = boost::lexical_cast<double>(text);
  } catch (const boost::bad_lexical_cast&) {
    // A typo is the operator's to mend: the dialog stays.
    m_boxes.box(message_kind::error, "", translate_format("\"{1}\" is not a number.", {text}));
    return;
  }
  EndDialog(id_ok);
}

std::uint32_t rollback_seconds(int position) {
  switch (position) {
    case 0: return 300;
    case 1: return 900;
    case 2: {
      // Both times are UTC, so a change of time zone or daylight saving does not alter the span.
      // The division drops the fraction: 90.7 seconds give 90.
      const auto span = boost::posix_time::microsec_clock::universal_time() - setting_session_start;
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(span.total_microseconds() / 1000000));
    }
    default: return 86400000;
  }
}

CDlgClearSettingHistory::CDlgClearSettingHistory(window_system& windows, renderer& shown)
    : dialog_window(windows, shown, clear_history_template()) {
  on_command(id_ok, [this] { OnOK(); });
}

void CDlgClearSettingHistory::OnInitDialog() {
  control_state& combo = control_of(combo_control);
  // Position and text are set together so that they agree. An OK without any choice therefore
  // means position 0, which is 300 seconds.
  combo.selection = 0;
  combo.text = combo.items[0];
}

void CDlgClearSettingHistory::OnOK() {
  // The rollback runs before the dialog ends, so it is done by the time DoModal returns to the
  // caller.
  settings_rollback(rollback_seconds(control(combo_control).selection));
  EndDialog(id_ok);
}

DlgNoDeviceCheckConfirm::DlgNoDeviceCheckConfirm(window_system& windows, renderer& shown)
    : dialog_window(windows, shown, device_check_template()) {
  on_command(id_ok, [this] {
    // Taken over on OK only, so Cancel keeps the caller's value. OK is accepted with the box
    // unticked as well, so id_ok alone does not mean that the risk was confirmed.
    confirmed = control(risk_control).checked;
    EndDialog(id_ok);
  });
}

void DlgNoDeviceCheckConfirm::OnInitDialog() {
  control_of(text_control).text = translate_str(device_check_text);
  control_of(risk_control).text = translate_str(device_check_risk);
  control_of(risk_control).checked = confirmed;
}
