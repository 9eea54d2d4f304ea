/*
 * Turns a machine exception into the text of a window that is made hidden and used again for each
 * one. ShowBotex only fills in text and caption; both buttons end in acknowledge.
 */
#include "ui/dialogs/message_dialog.h"

#include "base/locale.h"
#include "run/bnw.h"

namespace {

dialog_data message_template() {
  dialog_data data;
  data.caption = "Message box.";
  data.size = {0, 0, 309, 176};
  data.shown = false;
  data.controls[id_ok] = template_control(control_kind::button, "OK", {198, 155, 50, 14});
  data.controls[id_cancel] = template_control(control_kind::button, "Cancel", {252, 155, 50, 14});
  control_state message = template_control(control_kind::text, "Static", {7, 7, 295, 106});
  message.centred = true;
  data.controls[CDlgMessage::message_control] = message;
  return data;
}

}  // namespace

CDlgMessage::CDlgMessage(window_system& windows, renderer& shown) : dialog_window(windows, shown, message_template()) {
  // Both ids need a handler, since the base class's own ending would hide the window without
  // resetting the tower light.
  on_command(id_ok, [this] { acknowledge(id_ok); });
  on_command(id_cancel, [this] { acknowledge(id_cancel); });
}

void CDlgMessage::ShowBotex(const botex& e) {
  control_of(message_control).text = botex_message(e);
  set_caption(translate_str("Automatic routine exited."));
}

void CDlgMessage::acknowledge(int result) {
  bnw::alarm_status_idle();
  EndDialog(result);
}
