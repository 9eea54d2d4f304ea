// CZubalApp: the program's life with its windows. The start-up boots the runtime under the
// start-up capture, makes and shows the main frame and hands the rest of the start-up to it through
// sig_machine_init, raised on a thread of the shared I/O service; then the GUI loop runs until the
// frame is gone. SIGINT and SIGTERM close the frame as the operator's Close answered Yes would,
// without the busy refusal. The exit is the program's ordered stop (a running job stopped and
// waited for, the machine shut down, the runtime halted), then "Machine halted." or the stop's
// failures.
//
// Runs on the GUI thread (the program's main thread), which must have SIGINT and SIGTERM blocked,
// as every thread the program starts inherits: only the app's watcher takes them. After a close by
// signal "Machine halted." closes itself after 3 s, since nobody need be there to answer it.
#pragma once

#include "ui/main_frame.h"
#include "ui/prompter.h"
#include "ui/renderer.h"
#include "ui/window_system.h"

#include <atomic>
#include <memory>

class CZubalApp {
public:
  // `halt_after_failed_start`: a failed start still halts and shows "Machine halted." (with windows),
  // or only shows its failure (without).
  CZubalApp(window_system& windows, prompter& boxes, renderer& shown, bool halt_after_failed_start);
  ~CZubalApp();
  CZubalApp(const CZubalApp&) = delete;
  CZubalApp& operator=(const CZubalApp&) = delete;

  // The whole life; the exit status (255 for a failed start or stop).
  int run();

private:
  bool InitInstance();
  int ExitInstance();

  window_system& m_windows;
  prompter& m_boxes;
  renderer& m_renderer;
  bool m_halt_after_failed_start;
  std::unique_ptr<CMainFrame> m_frame;
  std::atomic<bool> m_closed_by_signal{false};
};
