// ui/window: the window layer's machinery, which the dialogs, panels, views and the frame all use:
// the window system with its posted messages and timers, the surfaces a renderer shows and the
// renderer's interface, command routing, the prompter, the catch clauses, the signal bridge, the
// dialog window with its observers of the machine, and the table of the frame's views.

// The windows of the program as the window layer sees them, without a toolkit: every window is a
// handle with a message handler, and machine code on any thread reaches a window only by posting it
// a message. One FIFO queue carries the posted messages to the GUI thread, where pump() delivers
// them in the order they were posted; a message for a window that is gone by then is dropped with
// its payload. Window timers run on the clock the window system is made with, so that tests turn
// time by hand.
//
// A modal dialog holds the windows beneath it for as long as its loop runs (modal_scope): the
// main frame follows the count and takes no input meanwhile. Every delivery may run under a guard
// (the frame installs the one that shows a machine error and goes on), so that nothing a handler
// throws leaves the pump.
//
// Threads: post, exists and wake-ups from any thread; create, destroy, set_timer, kill_timer,
// pump, run_until and the modal count on the GUI thread only (the thread that made the window
// system). Handlers run on the GUI thread, inside pump, and may themselves pump (a modal loop inside
// a handler).
//
// The program's close ends every dialog that waits for an answer (dismiss_dialogs): a close signal
// is taken whatever is on the screen. Each such dialog is a dismissal_scope for as long as it is
// up; from the close on, the next pump ends each scope once, innermost first, as its answer that
// changes nothing would end it, and a scope that begins later is ended by the pump that follows it.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The message numbers the layer shares with its renderers; a window's private messages count from
// wm_user.
inline constexpr unsigned wm_close = 0x0010;
inline constexpr unsigned wm_command = 0x0111;
inline constexpr unsigned wm_timer = 0x0113;
inline constexpr unsigned wm_user = 0x0400;
// The renderer tells a dialog that the page of its html control (wparam: the control id) has loaded.
inline constexpr unsigned wm_document_complete = 0x8001;
// The renderer reports what the operator changed in a control (payload: control_value).
inline constexpr unsigned wm_control_value = 0x8002;

struct window_handle {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const window_handle&) const = default;
  auto operator<=>(const window_handle&) const = default;
};

struct window_message {
  unsigned code = 0;
  std::intptr_t wparam = 0;
  // Owned by the message: it goes with the message, delivered or dropped.
  std::any payload;
};

using message_handler = std::function<void(const window_message&)>;

// The time of the window timers; steady_ui_clock in the program, a hand-turned clock in tests.
class ui_clock {
public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~ui_clock() = default;
  virtual time_point now() const = 0;
};
const ui_clock& steady_ui_clock();

class window_system {
public:
  explicit window_system(const ui_clock& clock = steady_ui_clock());
  window_system(const window_system&) = delete;
  window_system& operator=(const window_system&) = delete;

  window_handle create(message_handler handler);
  // The window's timers and the messages still queued for it go with it.
  void destroy(window_handle window);
  bool exists(window_handle window) const;
  // Queues the message; false (and the payload dropped at once) when the window does not exist.
  bool post(window_handle window, unsigned code, std::intptr_t wparam = 0, std::any payload = {});

  // Posts wm_timer (wparam: the timer id) every interval from now on, replacing a timer of that id.
  void set_timer(window_handle window, unsigned id, std::chrono::milliseconds interval);
  void kill_timer(window_handle window, unsigned id);

  // Delivers the messages queued when it was called and then the due timers; the number delivered.
  std::size_t pump();
  // The time of the next timer, if any.
  std::optional<ui_clock::time_point> next_timer() const;
  // Blocks until a message is queued, the next timer is due or `limit` has passed.
  void wait_for_work(std::chrono::milliseconds limit);

  // Any thread: the running loops look at their done() again, without a message.
  void wake();
  // Called on the posting thread after every post and wake: a renderer wakes its toolkit's loop.
  void set_wakeup(std::function<void()> wakeup);
  // Runs the GUI thread's loop until done() holds: the renderer's loop when one is installed, else
  // the layer's own (pump, wait, pump ...). A loop inside a handler is a modal loop: the other
  // windows go on receiving their messages.
  void run_until(const std::function<bool()>& done);
  using loop_driver = std::function<void(const std::function<bool()>& done)>;
  void set_loop_driver(loop_driver driver);

  bool on_gui_thread() const { return std::this_thread::get_id() == m_gui_thread; }

  // The modal dialogs up at this moment; the observer hears the first one come and the last one go.
  void begin_modal();
  void end_modal();
  bool modal() const { return m_modal_depth > 0; }
  void set_modal_observer(std::function<void(bool modal)> observer);

  // Runs each delivery: the guard calls `deliver` inside its catch clauses. Without one a handler's
  // exception leaves pump.
  using delivery_guard = std::function<void(const std::function<void()>& deliver)>;
  void set_delivery_guard(delivery_guard guard);

  // Any thread: the program closes; every dialog that waits for an answer ends, now and from now on.
  void dismiss_dialogs();
  bool dismissing() const { return m_dismissing.load(); }

private:
  friend class dismissal_scope;
  struct dismissal {
    std::function<void()> dismiss;
    bool done = false;
  };
  void dismiss_waiting();

  struct queued {
    window_handle window;
    window_message message;
  };
  struct timer {
    std::chrono::milliseconds interval;
    ui_clock::time_point due;
  };
  std::optional<queued> take_queued();
  std::size_t deliver_due_timers();
  void deliver(window_handle window, const window_message& message);
  void notify_modal(bool modal);

  const ui_clock& m_clock;
  const std::thread::id m_gui_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_posted;
  std::uint64_t m_last_id = 0;                          // m_mutex
  std::map<window_handle, message_handler> m_windows;   // m_mutex
  std::deque<queued> m_queue;                           // m_mutex
  std::map<std::pair<window_handle, unsigned>, timer> m_timers;  // GUI thread
  std::function<void()> m_wakeup;                       // m_mutex
  bool m_woken = false;                                 // m_mutex
  loop_driver m_driver;                                 // GUI thread
  int m_modal_depth = 0;                                // GUI thread
  std::function<void(bool)> m_modal_observer;           // GUI thread
  delivery_guard m_guard;                               // GUI thread
  std::atomic<bool> m_dismissing{false};
  std::vector<dismissal*> m_dismissals;                 // GUI thread, innermost last
};

// A modal dialog's loop, from its window's making to its end.
class modal_scope {
public:
  explicit modal_scope(window_system& windows) : m_windows(windows) { m_windows.begin_modal(); }
  ~modal_scope() { m_windows.end_modal(); }
  modal_scope(const modal_scope&) = delete;
  modal_scope& operator=(const modal_scope&) = delete;

private:
  window_system& m_windows;
};

// A dialog that waits for an answer, from its showing to its end. Once the window system dismisses
// its dialogs, `dismiss` runs once, on the GUI thread inside a pump of the dialog's loop, and ends
// the dialog as its answer that changes nothing would (Cancel, No, OK).
class dismissal_scope {
public:
  dismissal_scope(window_system& windows, std::function<void()> dismiss);
  ~dismissal_scope();
  dismissal_scope(const dismissal_scope&) = delete;
  dismissal_scope& operator=(const dismissal_scope&) = delete;

private:
  window_system& m_windows;
  window_system::dismissal m_dismissal;
};
