/*
 * Drives the package conversion run from three buttons and shows its start and elapsed time. The
 * buttons only issue commands; they do not change the bar themselves. The run's and the job's
 * signals come back through the bridge as window messages, and OnRunStarted and OnRunStopped then
 * switch the buttons and the one-second timer. The bar thus follows the signals, whoever started
 * the run.
 */
#include "ui/run/packconv_bar.h"

#include "base/locale.h"
#include "base/signals.h"
#include "run/bnw.h"
#include "run/bnw_packconv.h"
#include "ui/run/run_bar.h"
#include "ui/window/signal_bridge.h"
#include "ui/window/ui_catch.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

enum packconv_message : unsigned {
  pm_run_start = wm_user + 2,
  pm_run_stop = wm_user + 3,
  pm_job_start = wm_user + 4,
  pm_job_stop = wm_user + 5,
};

dialog_data packconv_bar_template() {
  dialog_data data;
  data.size = {0, 0, 613, 25};
  data.keys_to_tab = true;
  using C = CDlgPackconvBar;
  data.controls[C::start_button] = template_control(control_kind::button, "Start", {6, 6, 50, 14});
  data.controls[C::stop_button] = template_control(control_kind::button, "Stop", {64, 6, 50, 14});
  // Both time fields are read-only: only the run handlers and the timer write to them.
  for (const auto& [id, rect] : {std::pair{C::start_time_edit, dialog_rect{186, 6, 90, 14}},
                                 std::pair{C::elapsed_edit, dialog_rect{282, 6, 90, 14}}}) {
    control_state edit = template_control(control_kind::edit, "", rect);
    edit.read_only = true;
    data.controls[id] = edit;
  }
  data.controls[C::reset_button] = template_control(control_kind::button, "Reset", {126, 7, 50, 14});
  return data;
}

}  // namespace

CDlgPackconvBar::CDlgPackconvBar(window_system& windows, renderer& shown, prompter& boxes)
    : dialog_window(windows, shown, packconv_bar_template()), m_boxes(boxes) {
  on_command(start_button, guarded_command(m_boxes, [] { smoking::f_smoking_start(); }));
  on_command(stop_button, guarded_command(m_boxes, [] { bnw::bnw_stop(); }));
  on_command(reset_button, guarded_command(m_boxes, [this] { OnReset(); }));
  on_message(wm_user + 1, [](const window_message&) {});
  // Run and job may both report the same start. The handlers set each button outright instead of
  // toggling it, so a second message leaves the buttons as they were.
  for (const unsigned code : {pm_run_start, pm_job_start})
    on_message(code, [this](const window_message&) { OnRunStarted(); });
  for (const unsigned code : {pm_run_stop, pm_job_stop})
    on_message(code, [this](const window_message&) { OnRunStopped(); });
  on_message(wm_timer, [this](const window_message&) { tick(); });
}

CDlgPackconvBar::~CDlgPackconvBar() {
  // Disconnected before the window goes, so that no later signal posts to a handle that is no
  // longer valid.
  for (auto& connection : m_connections) connection.disconnect();
  DestroyWindow();
}

void CDlgPackconvBar::OnInitDialog() {
  // The template's English text serves as the key to translate.
  for (const int id : {start_button, stop_button, reset_button}) control_of(id).text = translate_str(control(id).text);
  window_system& w = windows();
  const window_handle bar = window();
  // Made here and not in the constructor because the bridge needs the handle of an existing
  // window.
  m_connections = {
      bridge(sig_packconv_start, w, bar, pm_run_start),
      bridge(sig_packconv_stop, w, bar, pm_run_stop),
      bridge(sig_bnw_start, w, bar, pm_job_start),
      bridge(sig_bnw_stop, w, bar, pm_job_stop),
  };
}

void CDlgPackconvBar::OnReset() {
  if (bnw::bnw_reset())
    m_boxes.show({"", translate_str("Machine is reset successfully."), box_icon::information, box_buttons::ok});
  else
    m_boxes.box(message_kind::error, "", translate_str("Failed to reset Machine."));
}

void CDlgPackconvBar::OnRunStarted() {
  if (!exists()) return;
  control_of(start_button).enabled = false;
  control_of(stop_button).enabled = true;
  control_of(reset_button).enabled = false;
  // A run's clock starts with the run: the job's begin and the run's own entry hook both restart it.
  m_started = boost::posix_time::second_clock::universal_time();
  // Local time is only for display. m_started is in UTC, so the elapsed time does not jump an hour
  // when daylight saving begins or ends.
  control_of(start_time_edit).text = run_start_text(boost::posix_time::second_clock::local_time());
  // Shows zero at once; otherwise the previous run's time would stand until the first tick a
  // second later.
  control_of(elapsed_edit).text = run_elapsed_text(boost::posix_time::time_duration(0, 0, 0));
  windows().set_timer(window(), 0, std::chrono::milliseconds(1000));
  changed();
}

void CDlgPackconvBar::OnRunStopped() {
  if (!exists()) return;
  // Only the timer stops: both time fields keep their last text, so the finished run's duration
  // stays readable until the next start.
  windows().kill_timer(window(), 0);
  control_of(start_button).enabled = true;
  control_of(stop_button).enabled = false;
  control_of(reset_button).enabled = true;
  changed();
}

void CDlgPackconvBar::tick() {
  // Worked out from the start time, not by counting ticks, so a late tick adds no error: if the
  // ticks for seconds 3 and 4 are missed, the next still shows 5. OnRunStarted sets m_started
  // before it starts the timer.
  set_text(elapsed_edit, run_elapsed_text(boost::posix_time::second_clock::universal_time() - m_started));
}
