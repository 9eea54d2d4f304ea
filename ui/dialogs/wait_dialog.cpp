#include "ui/dialogs/wait_dialog.h"

#include "base/debug.h"
#include "base/locale.h"
#include "ui/window/ui_catch.h"

namespace {

constexpr const char* wait_caption = "Working, please wait a moment.";

// A work may end before the page has loaded (the first page of the process loads slowly) or right
// after its message came: the dialog stays until its message has been up long enough to be read,
// but never longer than the bound after the work's end, should the page never load.
constexpr auto message_read_time = std::chrono::milliseconds(500);
constexpr auto page_load_bound = std::chrono::milliseconds(2000);
constexpr unsigned read_timer = 1;
constexpr unsigned load_timer = 2;
// The wm_close of a failed work: its box follows, and the dialog goes before it.
constexpr std::intptr_t close_at_once = 1;

// The wait page: the message goes into element "info" once the page has loaded.
constexpr const char* wait_page = R"(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Wait</title></head>
<body id="CHtmlWaitDlg" style="background-color: lightgray;">
<div style="width: 100%;">
<div id="info" style="text-align: center; margin-top: 2cm;">/* Machine is probing HOME position. */</div>
</div>
</body>
</html>
)";

dialog_data wait_template() {
  dialog_data data;
  data.caption = wait_caption;
  data.size = {0, 0, 449, 233};
  data.topmost = true;
  data.close_box = false;
  data.keys_to_tab = true;
  control_state page;
  page.kind = control_kind::page;
  page.rect = data.size;
  page.page = wait_page;
  data.controls.emplace(CHtmlWaitDlg::page_control, page);
  return data;
}

}  // namespace

CHtmlWaitDlg::CHtmlWaitDlg(window_system& windows, prompter& boxes, renderer& shown)
    : m_windows(windows), m_boxes(boxes), m_renderer(shown), m_data(wait_template()) {}

CHtmlWaitDlg::~CHtmlWaitDlg() {
  if (!m_worker.joinable()) return;
  // The worker may still show its error box: the frame stays held until it is answered.
  const modal_scope modal(m_windows);
  m_windows.run_until([this] { return m_worker_done.load(); });
  m_worker.join();
}

void CHtmlWaitDlg::DoModal() {
  const modal_scope modal(m_windows);
  m_window = m_windows.create([this](const window_message& message) { on_message(message); });
  m_renderer.dialog_changed(m_window, m_data);
  OnInitDialog();
  m_windows.run_until([this] { return !m_windows.exists(m_window); });
  m_held.reset();
}

void CHtmlWaitDlg::OnInitDialog() {
  m_worker = std::thread([this] { thread_body(); });
  m_data.caption = translate_str(wait_caption);
  m_renderer.dialog_changed(m_window, m_data);
}

void CHtmlWaitDlg::on_message(const window_message& message) {
  if (message.code == wm_close && message.wparam == close_at_once) {
    close();
  } else if (message.code == wm_close) {
    work_ended();
  } else if (message.code == wm_document_complete && message.wparam == page_control) {
    m_data.controls.at(page_control).elements["info"] = m_message;
    m_renderer.dialog_changed(m_window, m_data);
    m_windows.set_timer(m_window, read_timer, message_read_time);
  } else if (message.code == wm_timer && message.wparam == read_timer) {
    m_windows.kill_timer(m_window, read_timer);
    m_message_read = true;
    if (m_work_ended) close();
  } else if (message.code == wm_timer && message.wparam == load_timer) {
    close();
  }
}

void CHtmlWaitDlg::work_ended() {
  if (m_work_ended) return;
  m_work_ended = true;
  if (m_message_read) {
    close();
    return;
  }
  m_windows.set_timer(m_window, load_timer, page_load_bound);
  // Held past its work, it is one more dialog that the program's close ends.
  m_held.emplace(m_windows, [this] { close(); });
}

void CHtmlWaitDlg::close() {
  if (!m_windows.exists(m_window)) return;
  m_windows.destroy(m_window);
  m_renderer.window_destroyed(m_window);
}

void CHtmlWaitDlg::thread_body() {
  BOT_LOG(debug) << "thread function\n";
  const window_handle dialog = m_window;
  const auto close = [this, dialog] { m_windows.post(dialog, wm_close); };
  ui_catch(m_boxes, wait_work_clauses, [&] { m_work(close); }, [this, dialog] { m_windows.post(dialog, wm_close, close_at_once); });
  close();
  m_worker_done = true;
  // The GUI thread may be waiting for this in a loop that sleeps until a message comes.
  m_windows.wake();
}
