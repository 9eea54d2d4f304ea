/*
 * Turns clicks into calls on the run functions, and signals from other threads into the state of
 * the controls. A click does not itself enable or disable the run buttons: running() and idle() do
 * that when a start or stop signal arrives as a window message. The check boxes share one table
 * that serves clicks, journal entries and refreshes. Connections are made once the window exists
 * and cut before it is destroyed.
 */
#include "ui/run/run_bar.h"

#include "automatic/bnw_automatic.h"
#include "avatar/zu_avatar.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/signals.h"
#include "machine/zu_registry.h"
#include "media/zio_manual_tray.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw.h"
#include "sites/zu_device.h"
#include "store/config.h"
#include "store/events.h"
#include "store/running.h"
#include "ui/dialogs/input_dialogs.h"
#include "ui/window/signal_bridge.h"
#include "ui/window/ui_catch.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <ctime>

namespace {

// Private codes above wm_user; the slots post them and the constructor binds a handler to each.
enum bar_message : unsigned {
  bm_options = wm_user + 1,
  bm_brave_start = wm_user + 2,
  bm_brave_stop = wm_user + 3,
  bm_job_start = wm_user + 4,
  bm_job_stop = wm_user + 5,
};

// When the current run began: every bar shows the same, a new bar too.
boost::posix_time::ptime run_started_at = boost::posix_time::microsec_clock::universal_time();

// The boxes, each with its option, its confirmation, its events and their type.
struct check_row {
  int box;
  const char* option;
  bool confirms_off;
  // Takes "1" or "0"; value reads the same option back as a boolean.
  void (*set)(const std::string&);
  bool (*value)();
  const char* on;
  const char* off;
  const char* type;
};

// A new check box needs a row here and a control in bar_template. The constructor, the options
// slot and refresh_boxes walk this table.
const check_row check_rows[] = {
    {CDlgAutomaticBar::vision_box, "automatic_vision", false, option_automatic_vision_set, option_automatic_vision_value,
     "vision_on", "vision_off", "vision"},
    {CDlgAutomaticBar::device_box, "automatic_device", true, option_automatic_device_set, option_automatic_device_value,
     "device_on", "device_off", "device"},
    {CDlgAutomaticBar::vision_empty_box, "automatic_vision_empty_check", true, option_automatic_vision_empty_check_set,
     option_automatic_vision_empty_check_value, "socket_v_on", "socket_v_off", "device"},
};

// The box must be in the table, since the result of the search is dereferenced unchecked. toggled
// passes ids that were registered from the same table.
const check_row& row_of(int box) {
  return *std::find_if(std::begin(check_rows), std::end(check_rows), [box](const check_row& row) { return row.box == box; });
}

dialog_data bar_template() {
  dialog_data data;
  data.size = {0, 0, 645, 25};
  data.keys_to_tab = true;
  using C = CDlgAutomaticBar;
  data.controls[C::start_button] = template_control(control_kind::button, "Start", {6, 7, 50, 14});
  data.controls[C::stop_button] = template_control(control_kind::button, "Stop", {56, 7, 50, 14});
  data.controls[C::cleanup_button] = template_control(control_kind::button, "Cleanup", {106, 7, 50, 14});
  data.controls[C::reset_button] = template_control(control_kind::button, "Reset", {156, 7, 50, 14});
  // Both time fields are display only, so they share their settings and differ in id and place.
  for (const auto& [id, rect] : {std::pair{C::start_time_edit, dialog_rect{240, 7, 81, 14}},
                                 std::pair{C::elapsed_edit, dialog_rect{328, 7, 59, 14}}}) {
    control_state edit = template_control(control_kind::edit, "", rect);
    edit.read_only = true;
    edit.centred = true;
    data.controls[id] = edit;
  }
  data.controls[C::vision_box] = template_control(control_kind::check_box, "Vision Check", {413, 8, 65, 10});
  data.controls[C::device_box] = template_control(control_kind::check_box, "Device P/Check", {488, 8, 64, 10});
  data.controls[C::vision_empty_box] = template_control(control_kind::check_box, "Device V/Check", {574, 8, 64, 10});
  return data;
}

// An operator's request in the event journal; a failure is shown and the command goes on.
void journal(prompter& boxes, const char* event, const char* type) {
  // The failure ends inside ui_catch, so callers may journal before or after their real work
  // without losing it.
  ui_catch(boxes, command_clauses,
           [&] { event_insert(event, type, std::time(nullptr), "user", Json::Value(), Json::Value()); });
}

// "00:01:05.250000" becomes "00:01:05". Boost leaves the fraction out when it is zero; find then
// returns npos and substr keeps the whole text.
std::string before_fraction(const std::string& text) { return text.substr(0, text.find('.')); }

}  // namespace

std::string run_start_text(const boost::posix_time::ptime& local) {
  return before_fraction(boost::posix_time::to_simple_string(local));
}

std::string run_elapsed_text(const boost::posix_time::time_duration& elapsed) {
  return before_fraction(boost::posix_time::to_simple_string(elapsed));
}

bool run_start_asks() {
  // A stored 0 settles the answer before the tray or the devices are looked at.
  if (running_get_int64("LAST_BNW_SIGN", 2) == 0) return false;
  const std::shared_ptr<CManualTray> tray = zu_tray();
  if (!tray) return false;
  // The high half of the word is compared for the output side and the low half for the input side.
  // 0x00010000 makes just the output test count, 0x00010001 both.
  const std::uint32_t flow = zio_flow();
  const bool tray_out = (flow >> 16) == 1;
  const bool tray_in = (flow & 0xFFFFu) == 1;
  const int cells = tray->CellCount();
  // With 100 cells, an output tray counts as moved once Unoccupied is 97, and an input tray once
  // Remnant is 97. An untouched tray gives 100 in either case.
  const bool moved = (tray_out && tray->Unoccupied() != cells) || (tray_in && tray->Remnant() != cells);
  // A chip still in a socket or on a nozzle suppresses the question.
  return moved && f_devices_remnant() == 0 && f_count_active_nozzles() == 0;
}

CDlgAutomaticBar::CDlgAutomaticBar(window_system& windows, renderer& shown, prompter& boxes)
    : dialog_window(windows, shown, bar_template()), m_boxes(boxes) {
  on_command(start_button, guarded_command(m_boxes, [this] { OnStart(); }));
  on_command(stop_button, guarded_command(m_boxes, [this] { OnStop(); }));
  on_command(cleanup_button, guarded_command(m_boxes, [this] { OnCleanup(); }));
  on_command(reset_button, guarded_command(m_boxes, [this] { OnReset(); }));
  // The id is captured by value because the handler outlives the loop.
  for (const check_row& row : check_rows)
    on_command(row.box, guarded_command(m_boxes, [this, box = row.box] { toggled(box); }));
  on_message(bm_options, [this](const window_message&) { refresh_boxes(); });
  // An automatic run and a single job have separate signals, but either one puts the bar in the
  // same state.
  for (const unsigned code : {bm_brave_start, bm_job_start})
    on_message(code, [this](const window_message&) { running(); });
  for (const unsigned code : {bm_brave_stop, bm_job_stop})
    on_message(code, [this](const window_message&) { idle(); });
  on_message(wm_timer, [this](const window_message&) { tick(); });
}

CDlgAutomaticBar::~CDlgAutomaticBar() {
  // Cutting the slots first keeps them from posting to a window that is being destroyed.
  disconnect();
  DestroyWindow();
}

void CDlgAutomaticBar::disconnect() {
  for (auto& connection : m_connections) connection.disconnect();
}

void CDlgAutomaticBar::OnInitDialog() {
  // Labels are translated from a fresh template, so the untranslated text remains the lookup key.
  for (auto& [id, control] : bar_template().controls)
    if (control.kind == control_kind::button || control.kind == control_kind::check_box)
      control_of(id).text = translate_str(control.text);
  control_of(vision_box).checked = option_automatic_vision_value();
  const std::string forced = conf_automatic_empty_socket_check();
  // Any other configured text leaves the option and the box to the operator.
  if (forced == "force_on" || forced == "force_off") {
    BOT_LOG(warning) << "automatic empty socket check forced " << (forced == "force_on" ? "on." : "off.");
    // Done before the box is read below, so the tick shows the forced value. The disabled box then
    // keeps the operator from changing it here.
    option_automatic_device_set_value(forced == "force_on");
    control_of(device_box).enabled = false;
  }
  control_of(device_box).checked = option_automatic_device_value();
  control_of(vision_empty_box).checked = option_automatic_vision_empty_check_value();
  control_of(vision_empty_box).shown = conf_enable_socket_vision_empty_check();

  // The options slot captures these two instead of this, because it runs on the raising thread and
  // must not touch the controls.
  window_system& w = windows();
  const window_handle bar = window();
  m_connections = {
      bridge(sig_brave_start, w, bar, bm_brave_start),
      bridge(sig_brave_stop, w, bar, bm_brave_stop),
      bridge(sig_bnw_start, w, bar, bm_job_start),
      bridge(sig_bnw_stop, w, bar, bm_job_stop),
      boost::signals2::scoped_connection(sig_options_update.connect([&w, bar](std::vector<std::string> names) {
        for (const check_row& row : check_rows)
          if (std::find(names.begin(), names.end(), row.option) != names.end()) {
            // One message is enough however many options changed, since the handler rereads the
            // whole table.
            w.post(bar, bm_options);
            return;
          }
      })),
  };
  set_focus(start_button);
}

// Reports either outcome and returns nothing, so its callers carry on the same way after a
// failure.
void CDlgAutomaticBar::reset_and_report() {
  if (bnw::bnw_reset())
    m_boxes.show({"", translate_str("Automatic routine is reset successfully."), box_icon::information, box_buttons::ok});
  else
    m_boxes.box(message_kind::error, "", translate_str("Failed to reset automatic routine."));
}

void CDlgAutomaticBar::OnStart() {
  // The question comes up only when run_start_asks holds. Answering no skips the reset and starts
  // with the state as it is.
  if (run_start_asks() && m_boxes.ask_yes_no("", translate_str("Do you want to program from start?"))) {
    reset_and_report();
    journal(m_boxes, "session_request_reset", "session");
  }
  // Focus moves before the start call; the enabled states follow later through running().
  set_focus(stop_button);
  brave::f_brave_start();
  journal(m_boxes, "session_request_start", "session");
}

void CDlgAutomaticBar::OnStop() {
  set_focus(start_button);
  bnw::bnw_stop();
  // Journalled before device_mutex is taken, because a failure opens a box and the mutex must not
  // be held while it waits for an answer.
  journal(m_boxes, "session_request_stop", "session");
  // A run waiting for busy sites sees the request at once.
  const std::lock_guard lock(device_mutex);
  // Notifying under the mutex means that a waiter which checks its condition under the same mutex
  // cannot miss the call between its check and its sleep.
  device_cond.notify_one();
}

void CDlgAutomaticBar::OnCleanup() {
  journal(m_boxes, "session_request_cleanup", "session");
  brave::f_brave_cleanup();
}

void CDlgAutomaticBar::OnReset() {
  // Declining leaves the routine alone and writes no journal entry.
  if (!m_boxes.ask_yes_no("", translate_str("Automatic routine state will be erased! Are you sure?"))) return;
  reset_and_report();
  journal(m_boxes, "session_request_reset", "session");
}

void CDlgAutomaticBar::toggled(int box) {
  const check_row& row = row_of(box);
  // The control already holds the state after the click.
  bool ticked = control(box).checked;
  if (!ticked && row.confirms_off) {
    DlgNoDeviceCheckConfirm confirm(windows(), shown());
    confirm.confirmed = false;
    // Both OK and the dialog's own confirmation are needed to switch off. Otherwise the tick is
    // put back and the option is written as "1" below.
    if (!(confirm.DoModal() == id_ok && confirm.confirmed)) {
      ticked = true;
      set_checked(box, true);
    }
  }
  row.set(ticked ? "1" : "0");
  // The event follows the option as read back, not the click. Unticking the device box and then
  // declining gives ticked = true, and "device_on" if the option reads true.
  journal(m_boxes, row.value() ? row.on : row.off, row.type);
}

void CDlgAutomaticBar::refresh_boxes() {
  if (!exists()) return;
  // Options are the source here and the boxes follow, including those whose option did not change.
  for (const check_row& row : check_rows) control_of(row.box).checked = row.value();
  changed();
}

// Each start message begins the count anew, so if two arrive for one run the later one sets the
// time.
void CDlgAutomaticBar::running() {
  if (!exists()) return;
  control_of(start_button).enabled = false;
  control_of(stop_button).enabled = true;
  control_of(cleanup_button).enabled = false;
  control_of(reset_button).enabled = false;
  control_of(start_time_edit).text = run_start_text(boost::posix_time::second_clock::local_time());
  // The start is shown in local time but kept in UTC, so a daylight saving change during a run
  // does not shift the elapsed time.
  run_started_at = boost::posix_time::microsec_clock::universal_time();
  // Timer 0 drives tick() once a second until idle() kills the same id.
  windows().set_timer(window(), 0, std::chrono::milliseconds(1000));
  set_focus(stop_button);
}

void CDlgAutomaticBar::idle() {
  if (!exists()) return;
  // Stopping the timer leaves the last elapsed time on display.
  windows().kill_timer(window(), 0);
  control_of(start_button).enabled = true;
  control_of(stop_button).enabled = false;
  control_of(cleanup_button).enabled = true;
  control_of(reset_button).enabled = true;
  set_focus(start_button);
}

void CDlgAutomaticBar::tick() {
  set_text(elapsed_edit, run_elapsed_text(boost::posix_time::microsec_clock::universal_time() - run_started_at));
}
