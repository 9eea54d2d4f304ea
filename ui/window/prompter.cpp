/*
 * Shows boxes on the GUI thread through the presenter, and carries those of other threads there in
 * a message to a window made for that purpose. The show method chooses the path: directly, by
 * message with a wait on a future, or through the fallback when there is no window or the message
 * was lost. The atomic window id switches between these; gui_loop_started sets it and
 * gui_loop_ended clears it.
 */
#include "ui/window/prompter.h"

#include "base/debug.h"

#include <future>
#include <memory>

namespace {

// A box asked from another thread, carried to the GUI thread in the message that owns it. When
// the message is dropped the promise breaks and the asking thread shows the box itself.
struct carried_prompt {
  prompt box;
  std::promise<box_answer> answer;
};
using carried = std::shared_ptr<carried_prompt>;

constexpr unsigned wm_prompt = wm_user + 1;

}  // namespace

box_answer answer_that_changes_nothing(const prompt& box) {
  return box.buttons == box_buttons::yes_no ? box_answer::no : box_answer::ok;
}

box_answer text_presenter::present(const prompt& box) {
  notify_default(box.icon == box_icon::error ? message_kind::error : message_kind::information, box.caption, box.text);
  return answer_that_changes_nothing(box);
}

prompter::prompter(window_system& windows, prompt_presenter& presenter, prompt_presenter& fallback)
    : m_windows(windows), m_presenter(presenter), m_fallback(fallback) {}

prompter::~prompter() {
  // The sink holds this prompter's address, so it is removed before the object goes.
  if (m_notifier_installed) notifier_set(nullptr);
  gui_loop_ended();
}

void prompter::gui_loop_started() {
  if (m_window.load()) return;
  const window_handle window = m_windows.create([this](const window_message& message) {
    if (message.code != wm_prompt) return;
    const auto& request = std::any_cast<const carried&>(message.payload);
    request->answer.set_value(show_on_gui_thread(request->box));
  });
  m_window = window.id;
}

void prompter::gui_loop_ended() {
  // Boxes still queued are dropped: their threads show them themselves.
  if (const std::uint64_t window = m_window.exchange(0)) m_windows.destroy({window});
}

box_answer prompter::show_on_gui_thread(const prompt& box) {
  if (box.closes_after.count() > 0) return m_presenter.present(box);
  const box_answer unchanged = answer_that_changes_nothing(box);
  if (m_windows.dismissing()) {
    m_fallback.present(box);
    return unchanged;
  }
  // Captures the box by reference, because end must receive the very object that present is
  // showing; the scope lasts until present returns.
  const dismissal_scope waiting(m_windows, [this, &box, unchanged] { m_presenter.end(box, unchanged); });
  return m_presenter.present(box);
}

box_answer prompter::show(const prompt& box) {
  if (m_windows.on_gui_thread()) return show_on_gui_thread(box);
  if (const window_handle window{m_window.load()}) {
    // Shared, because std::any needs copyable content and a promise can only be moved. The move
    // into the message leaves no reference here; one kept would hold the promise alive, and get
    // would wait forever for a dropped message.
    auto request = std::make_shared<carried_prompt>(carried_prompt{box, {}});
    std::future<box_answer> answer = request->answer.get_future();
    if (m_windows.post(window, wm_prompt, 0, carried(std::move(request)))) {
      try {
        return answer.get();
      } catch (const std::future_error&) {
        BOT_LOG(debug) << "the GUI loop ended before the box \"" << box.caption << "\" was shown";
      }
    }
  }
  return m_fallback.present(box);
}

void prompter::box(message_kind kind, const std::string& caption, const std::string& text) {
  show({caption, text, kind == message_kind::error ? box_icon::error : box_icon::none, box_buttons::ok});
}

bool prompter::ask_yes_no(const std::string& caption, const std::string& question) {
  return show({caption, question, box_icon::none, box_buttons::yes_no}) == box_answer::yes;
}

void prompter::install_as_notifier() {
  notifier_set([this](message_kind kind, const std::string& caption, const std::string& text) { box(kind, caption, text); });
  m_notifier_installed = true;
}
