// CZubalApp: the program's life with its windows. The start-up boots the runtime under the
// start-up capture, makes and shows the main frame and hands the rest of the start-up to it through
// sig_machine_init, raised on a thread of the shared I/O service; then the GUI loop runs until the
// frame is gone. The exit is the program's ordered stop (a running job stopped and waited for, the
// machine shut down, the runtime halted), then "Machine halted." or the stop's failures.
//
// A close signal, at any moment of that life, closes the frame as the operator's Close answered Yes
// would, without the busy refusal, and ends whatever box or dialog waits for an answer as the
// answer that changes nothing (window_system::dismiss_dialogs): the failed start's box, the halt's
// boxes, any box or dialog over the frame. After a close by signal "Machine halted." closes itself
// after 3 s, since nobody need be there to answer it; after a close from the window it waits for OK
// unless a signal comes.
//
// Runs on the GUI thread (the program's main thread), which must have the close signals blocked,
// as every thread the program starts inherits: only the app's watcher, on a thread of its own for
// the whole run, takes them.
#pragma once

#include "ui/frame/main_frame.h"
#include "ui/window/prompter.h"
#include "ui/window/renderer.h"
#include "ui/window/window_system.h"

#include <atomic>
#include <cstdint>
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
  // On the watcher's thread.
  void close_by_signal();
  // Posts the frame its close, once it is there; any thread.
  void close_frame();
  void show_halted();

  window_system& m_windows;
  prompter& m_boxes;
  renderer& m_renderer;
  bool m_halt_after_failed_start;
  std::unique_ptr<CMainFrame> m_frame;
  std::atomic<bool> m_closed_by_signal{false};
  std::atomic<std::uint64_t> m_frame_window{0};
};
