#include "ui/frame/zubal_app.h"

#include "app/boot.h"
#include "app/boot_ui.h"
#include "base/close_signals.h"
#include "base/debug.h"
#include "base/ios.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/signals.h"

#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int failure_status = 255;

// Waits on its own thread for the close signals, each a close of the program; woken to end.
class close_signal_watcher {
public:
  explicit close_signal_watcher(std::function<void()> on_close)
      : m_thread([this, on_close = std::move(on_close)] { watch(on_close); }) {}
  ~close_signal_watcher() {
    m_stopping = true;
    close_signal_wake();
    m_thread.join();
  }
  close_signal_watcher(const close_signal_watcher&) = delete;
  close_signal_watcher& operator=(const close_signal_watcher&) = delete;

private:
  void watch(const std::function<void()>& on_close) {
    for (;;) {
      const int received = close_signal_wait();
      if (received == 0 || m_stopping) return;
      BOT_LOG(info) << "close requested by signal " << received;
      on_close();
    }
  }

  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

// Nobody may be at the machine when a signal closes the program (a service manager, a shutdown):
// the last box does not wait for an OK for good.
constexpr std::chrono::milliseconds unattended_box_time{3000};

}  // namespace

CZubalApp::CZubalApp(window_system& windows, prompter& boxes, renderer& shown, bool halt_after_failed_start)
    : m_windows(windows), m_boxes(boxes), m_renderer(shown), m_halt_after_failed_start(halt_after_failed_start) {}

CZubalApp::~CZubalApp() = default;

bool CZubalApp::InitInstance() {
  if (const std::optional<std::string> failure = startup_capture(vardex_boot)) {
    m_boxes.box(message_kind::error, "", *failure);
    return false;
  }
  m_frame = std::make_unique<CMainFrame>(m_windows, m_boxes, m_renderer, program_frame_services());
  m_frame->on_started([] {
    // Never after the close: the close and this line both come on the GUI thread.
    if (!close_requested())
      std::cout << "Machine " << machine_model() << " is ready; SIGINT or SIGTERM stops it." << std::endl;
  });
  m_frame->Create();
  m_frame_window = m_frame->window().id;
  // A signal during the boot found no frame to close.
  if (m_closed_by_signal) close_frame();
  // After the frame is there, so that the bridge's message finds its window.
  boost::asio::post(io_service_get(), [] { sig_machine_init(); });
  return true;
}

void CZubalApp::close_by_signal() {
  m_closed_by_signal = true;
  m_windows.dismiss_dialogs();
  close_frame();
}

void CZubalApp::close_frame() {
  if (const window_handle frame{m_frame_window.load()}) m_windows.post(frame, fm_close_confirmed);
}

int CZubalApp::run() {
  // For the whole life: the failed start's box and the halt's boxes end on a signal too.
  const close_signal_watcher watcher([this] { close_by_signal(); });
  if (!InitInstance()) {
    if (!m_halt_after_failed_start) return failure_status;
    if (const auto failure = startup_capture(vardex_halt)) m_boxes.box(message_kind::error, "", *failure);
    show_halted();
    return failure_status;
  }
  m_boxes.gui_loop_started();
  m_windows.run_until([this] { return !m_frame->exists(); });
  m_boxes.gui_loop_ended();
  return ExitInstance();
}

int CZubalApp::ExitInstance() {
  const std::vector<std::string> failures = run_ordered_stop();
  m_frame.reset();
  for (const std::string& failure : failures) m_boxes.box(message_kind::error, "", failure);
  if (!failures.empty()) return failure_status;
  show_halted();
  return 0;
}

void CZubalApp::show_halted() {
  m_boxes.show({"", translate_str("Machine halted."), box_icon::none, box_buttons::ok,
                m_closed_by_signal ? unattended_box_time : std::chrono::milliseconds{0}});
}
