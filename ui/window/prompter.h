// The program's message boxes and Yes/No questions. Any thread may ask: while the GUI loop runs, a
// question from another thread is carried to the GUI thread as a posted message and the asking
// thread waits for the answer; on the GUI thread the box is shown at once (its loop keeps the
// other windows served). Outside the GUI loop (before the start, after the close) another thread's
// box is shown on that thread by the fallback presenter, so that nothing waits for a GUI thread
// that no longer pumps.
//
// The program's close (window_system::dismiss_dialogs) ends a box that waits for its answer as the
// answer that changes nothing (OK, or No for a question); a box that closes itself ends in its own
// time. After the close a box that would wait is not shown: it is answered so at once and its text
// goes to the fallback presenter, where the boxes of a program without windows go.
//
// The prompter is the notifier's sink while the program runs (install_as_notifier); the questions
// are its own. Tests script it with a presenter of their own.
#pragma once

#include "base/notifier.h"
#include "ui/window/window_system.h"

#include <atomic>
#include <chrono>
#include <string>

enum class box_icon { none, error, information };
enum class box_buttons { ok, yes_no };
enum class box_answer { ok, yes, no };

struct prompt {
  std::string caption;
  std::string text;
  box_icon icon = box_icon::none;
  box_buttons buttons = box_buttons::ok;
  // An OK box that closes itself (answered OK) after this time; zero waits for the operator.
  std::chrono::milliseconds closes_after{0};
};

// OK for a box, No for a question: what nobody's answer would leave as it is.
box_answer answer_that_changes_nothing(const prompt& box);

// Shows a box and returns the operator's answer, on the thread the prompter calls it on.
class prompt_presenter {
public:
  virtual ~prompt_presenter() = default;
  virtual box_answer present(const prompt& box) = 0;
  // Ends the box that present shows at this moment (the same prompt object) as if answered so; on
  // the GUI thread, from inside present. A presenter whose boxes never wait has nothing to end.
  virtual void end(const prompt&, box_answer) {}
};

// The boxes of a program without windows: the notifier's default (stdout, stderr and the log); a
// question is answered No, since there is nobody to ask.
class text_presenter : public prompt_presenter {
public:
  box_answer present(const prompt& box) override;
};

class prompter {
public:
  // `presenter` serves the GUI thread, `fallback` the other threads outside the GUI loop.
  prompter(window_system& windows, prompt_presenter& presenter, prompt_presenter& fallback);
  ~prompter();
  prompter(const prompter&) = delete;
  prompter& operator=(const prompter&) = delete;

  box_answer show(const prompt& box);
  // An error box (error icon, OK) or an information box (no icon, OK).
  void box(message_kind kind, const std::string& caption, const std::string& text);
  bool ask_yes_no(const std::string& caption, const std::string& question);

  // Between these the GUI thread pumps: other threads' boxes are carried to it.
  void gui_loop_started();
  void gui_loop_ended();

  // The notifier's boxes come here until the prompter goes.
  void install_as_notifier();

private:
  box_answer show_on_gui_thread(const prompt& box);

  window_system& m_windows;
  prompt_presenter& m_presenter;
  prompt_presenter& m_fallback;
  std::atomic<std::uint64_t> m_window{0};  // the carrier window while the GUI loop runs
  bool m_notifier_installed = false;
};
