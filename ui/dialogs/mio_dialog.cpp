/*
 * Shows the motion card's I/O status as text, with the UTC time at which it was read. Refresh does
 * all the work, for the button and for any caller: it takes the time, reads the card, fills both
 * controls and tells the renderer. A failed read is shown in place of the status, so it does not
 * leave Refresh as an exception.
 */
#include "ui/dialogs/mio_dialog.h"

#include "base/botex.h"
#include "motion/zu_motion.h"

#include <ctime>
#include <exception>

namespace {

dialog_data mio_template() {
  dialog_data data;
  data.caption = "Mio";
  data.size = {0, 0, 613, 311};
  data.shown = false;
  data.font = "Courier New";
  control_state io = template_control(control_kind::edit, "", {7, 7, 599, 273});
  io.multi_line = true;
  io.read_only = true;
  data.controls[CDlgMio::io_control] = io;
  data.controls[CDlgMio::refresh_control] = template_control(control_kind::button, "Refresh", {7, 290, 50, 14});
  control_state time = template_control(control_kind::text, "Static", {71, 294, 64, 10});
  time.centred = true;
  data.controls[CDlgMio::time_control] = time;
  data.controls[id_ok] = template_control(control_kind::button, "OK", {490, 290, 50, 14});
  data.controls[id_cancel] = template_control(control_kind::button, "Cancel", {556, 290, 50, 14});
  return data;
}

std::string utc_time_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm broken{};
  gmtime_r(&now, &broken);
  char text[80] = {};
  std::strftime(text, sizeof text, "%X", &broken);
  return text;
}

// The card's text, or why there is none: the operator looks here because something is wrong.
std::string io_status_text() {
  try {
    return motion_io_status();
  } catch (const botex& e) {
    return botex_message(e);
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

CDlgMio::CDlgMio(window_system& windows, renderer& shown) : dialog_window(windows, shown, mio_template()) {
  on_command(refresh_control, [this] { Refresh(); });
}

void CDlgMio::Refresh() {
  // Taken before the read, so a slow card does not make the status look newer than it is.
  const std::string time = utc_time_of_day();
  control_of(io_control).text = crlf_lines(io_status_text());
  control_of(time_control).text = time;
  // control_of changes only the data; without this call the renderer would not learn of the new
  // text.
  changed();
}
