/*
 * Shows machine state by two separate routes. The lamp is polled: a timer calls PaintLamp, which
 * asks for the alarm status, derives letters and colour, and redraws on a difference. The message
 * is pushed: signals are posted to the window with their payload, and the handlers pass the text
 * to show_message.
 */
#include "ui/run/run_status.h"

#include "base/locale.h"
#include "base/signals.h"
#include "run/bnw.h"
#include "store/botex_log.h"
#include "store/config.h"
#include "ui/window/signal_bridge.h"

#include <boost/algorithm/string/replace.hpp>

#include <map>
#include <optional>

namespace {

enum status_message : unsigned {
  sm_brave_start = wm_user + 1,
  sm_exception = wm_user + 2,
  sm_machine_message = wm_user + 3,
};

dialog_data status_template() {
  dialog_data data;
  data.size = {0, 0, 321, 42};
  data.font = "Microsoft Sans Serif";
  data.font_size = 16;
  data.controls[CDlgAutomaticStatus::lamp_control] = template_control(control_kind::lamp, "", {4, 3, 36, 35});
  control_state message = template_control(control_kind::edit, "", {42, 3, 274, 35});
  message.multi_line = true;
  message.read_only = true;
  data.controls[CDlgAutomaticStatus::message_control] = message;
  return data;
}

// Copied at the first painting of the process: later changes need a restart.
const std::map<std::string, std::string>& lamp_code_map() {
  // The static is filled on the first call and kept for the life of the process.
  static const std::map<std::string, std::string> copy = conf_status_code_map();
  return copy;
}

}  // namespace

rgb_colour color_from_lamp_text(const std::string& text) {
  // A match anywhere in the text counts, so "dark red" is red.
  const auto names = [&text](const char* word) { return text.find(word) != std::string::npos; };
  const std::uint8_t red = names("yellow") || names("red") ? 255 : 0;
  const std::uint8_t green = names("green") || names("yellow") ? 255 : 0;
  // "yellow" sets both parts and gives {255, 255, 0}, as "red green" does. A text with none of the
  // words gives black, not the white of an unknown state.
  return {red, green, 0};
}

rgb_colour status_lamp_color(int state) {
  switch (state) {
    // The configuration is asked at each call, unlike the code map, which is copied once.
    case bnw::ALARM_IDLE: return color_from_lamp_text(conf_alarm_idle_status());
    case bnw::ALARM_BUSY: return color_from_lamp_text(conf_alarm_busy_status());
    case bnw::ALARM_READY: return color_from_lamp_text(conf_alarm_ready_status());
    case bnw::ALARM_ERROR: return color_from_lamp_text(conf_alarm_error_status());
    default: return {255, 255, 255};
  }
}

std::string lamp_text(int state) {
  switch (state) {
    case bnw::ALARM_IDLE: return "S";
    case bnw::ALARM_BUSY: return "R";
    case bnw::ALARM_READY: return "SR";
    case bnw::ALARM_ERROR: {
      const auto last = last_exception();
      // The code becomes decimal text, which PaintLamp then looks up in the code map like any
      // letters.
      return last ? std::to_string(last->code) : "-1";
    }
    default: return "-1";
  }
}

std::string message_line_ends(const std::string& text) {
  std::string lines = crlf_lines(text);
  // Removes the doubled "\r" that arises where a "\r" is put before an "\n" that already had one:
  // "a\r\r\nb" becomes "a\r\nb".
  boost::algorithm::replace_all(lines, "\r\r\n", "\r\n");
  return lines;
}

CDlgAutomaticStatus::CDlgAutomaticStatus(window_system& windows, renderer& shown)
    : dialog_window(windows, shown, status_template()) {
  on_message(sm_brave_start, [this](const window_message&) { show_message(translate_str("Machine is running.")); });
  // The payload must hold exactly a botex, and the one below a std::string; any_cast throws on
  // another type.
  on_message(sm_exception, [this](const window_message& message) {
    show_message(botex_message(std::any_cast<const botex&>(message.payload)));
  });
  on_message(sm_machine_message,
             [this](const window_message& message) { show_message(std::any_cast<const std::string&>(message.payload)); });
  on_message(wm_timer, [this](const window_message&) { PaintLamp(); });
}

CDlgAutomaticStatus::~CDlgAutomaticStatus() {
  // Disconnects in reverse order of connection, while the panel's members still exist.
  for (auto connection = m_connections.rbegin(); connection != m_connections.rend(); ++connection)
    connection->disconnect();
}

void CDlgAutomaticStatus::OnInitDialog() {
  window_system& w = windows();
  const window_handle panel = window();
  // Connected here and not in the constructor, because the bridges need the handle of an existing
  // window.
  m_connections = {
      bridge(sig_brave_start, w, panel, sm_brave_start),
      bridge(sig_bnw_error, w, panel, sm_exception),
      bridge(sig_machine_message, w, panel, sm_machine_message),
  };
  w.set_timer(panel, 0, std::chrono::milliseconds(1000));
  control_of(message_control).text = "Idle.";
  // Paints at once, so the lamp is not empty until the first timer message.
  PaintLamp();
}

void CDlgAutomaticStatus::show_message(const std::string& text) { set_text(message_control, message_line_ends(text)); }

void CDlgAutomaticStatus::PaintLamp() {
  const std::map<std::string, std::string>& codes = lamp_code_map();
  const int state = bnw::alarm_status();
  std::string text = lamp_text(state);
  // A text without an entry in the map is shown as it is.
  if (const auto mapped = codes.find(text); mapped != codes.end()) text = mapped->second;
  control_state& lamp = control_of(lamp_control);
  const rgb_colour colour = status_lamp_color(state);
  // Most timer messages can end here while the state holds, which saves a redraw each second.
  if (lamp.text == text && lamp.colour == colour) return;
  lamp.text = text;
  lamp.colour = colour;
  changed();
}
