// CHtmlWaitDlg: one long machine operation (the start-up's initialisation, the homing) on a worker
// thread behind a modal dialog that shows the wait page with a one-line message. The dialog closes
// itself when the work ends, once its message has been up for a moment (a bounded wait); what the work throws is reported by the wait-work clauses (ui_catch.h)
// after the dialog has closed, and the program goes on. The operator cannot close it: it has no
// close box, and Enter and Escape move on like Tab.
//
// The dialog, its modal loop and the destruction run on the GUI thread; the work, the close
// callback and the error boxes on the worker thread. The worker touches the dialog only by posting
// wm_close to its window.
#pragma once

#include "ui/window/prompter.h"
#include "ui/window/renderer.h"
#include "ui/window/surfaces.h"
#include "ui/window/window_system.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

class CHtmlWaitDlg {
public:
  // The work gets the close callback, which closes the dialog and lets the work go on.
  using work_t = std::function<void(const std::function<void()>& close)>;

  // The page control: the wait page fills the dialog.
  static constexpr int page_control = 118;

  CHtmlWaitDlg(window_system& windows, prompter& boxes, renderer& shown);
  // Waits for the worker thread, the GUI served meanwhile: a failed work is still showing its box.
  ~CHtmlWaitDlg();
  CHtmlWaitDlg(const CHtmlWaitDlg&) = delete;
  CHtmlWaitDlg& operator=(const CHtmlWaitDlg&) = delete;

  void set_message(std::string message) { m_message = std::move(message); }
  void set_work(work_t work) { m_work = std::move(work); }
  // Shows the dialog, starts the work and returns once the dialog has closed.
  void DoModal();

  window_handle window() const { return m_window; }
  const dialog_data& data() const { return m_data; }

private:
  void OnInitDialog();
  void on_message(const window_message& message);
  void thread_body();
  void work_ended();
  void close();

  window_system& m_windows;
  prompter& m_boxes;
  renderer& m_renderer;
  std::string m_message;
  work_t m_work;
  dialog_data m_data;
  window_handle m_window;
  std::thread m_worker;
  std::atomic<bool> m_worker_done{false};
  bool m_work_ended = false;
  bool m_message_read = false;
  std::optional<dismissal_scope> m_held;
};
