// What the window layer's tests show their windows with: a hand-turned clock, a presenter that
// answers from a script and records each box with the thread it was shown on, and a renderer that
// records what the layer gave it (and, like the headless one, loads a page at once).
#pragma once

#include "ui/window/prompter.h"
#include "ui/window/renderer.h"
#include "ui/window/window_system.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class manual_clock : public ui_clock {
public:
  time_point now() const override { return m_now; }
  void advance(std::chrono::milliseconds by) { m_now += by; }

private:
  time_point m_now{};
};

class scripted_presenter : public prompt_presenter {
public:
  struct shown {
    prompt box;
    std::thread::id thread;
  };
  box_answer present(const prompt& box) override {
    const std::lock_guard lock(m_mutex);
    m_shown.push_back({box, std::this_thread::get_id()});
    if (on_present) on_present(box);
    if (m_answers.empty()) return box.buttons == box_buttons::yes_no ? box_answer::no : box_answer::ok;
    const box_answer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
  }
  void answer_next(box_answer answer) {
    const std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
  }
  std::vector<shown> boxes() {
    const std::lock_guard lock(m_mutex);
    return m_shown;
  }
  // "<caption> | <text>" of every box so far.
  std::vector<std::string> texts() {
    std::vector<std::string> texts;
    for (const shown& s : boxes()) texts.push_back(s.box.caption + " | " + s.box.text);
    return texts;
  }
  // Runs as each box is shown, under the presenter's lock.
  std::function<void(const prompt&)> on_present;

private:
  std::mutex m_mutex;
  std::vector<shown> m_shown;
  std::deque<box_answer> m_answers;
};

class recording_renderer : public headless_renderer {
public:
  explicit recording_renderer(window_system& windows) : headless_renderer(windows) {}
  void frame_changed(window_handle frame, const frame_state& state, unsigned parts,
                     const command_router& commands) override {
    frames[frame] = state;
    if (parts & frame_title) titles.push_back(state.title);
    headless_renderer::frame_changed(frame, state, parts, commands);
  }
  void dialog_changed(window_handle dialog, const dialog_data& data) override {
    const bool first = dialogs.count(dialog) == 0;
    dialogs[dialog] = data;
    events.push_back("shown " + data.caption);
    headless_renderer::dialog_changed(dialog, data);
    if (first && on_dialog) on_dialog(dialog, data);
    if (on_change) on_change(dialog, data);
  }
  void busy_pointer(bool on) override { events.push_back(on ? "busy pointer" : "normal pointer"); }
  std::optional<std::string> open_file(const file_request& request) override {
    file_requests.push_back(request);
    return chosen_file;
  }
  // The dialogs still there with that caption.
  std::vector<window_handle> dialogs_captioned(const std::string& caption) const {
    std::vector<window_handle> found;
    for (const auto& [window, data] : dialogs)
      if (data.caption == caption && !destroyed.count(window)) found.push_back(window);
    return found;
  }
  // Runs as a dialog first shows, on the GUI thread (a modal one is answered from here).
  std::function<void(window_handle, const dialog_data&)> on_dialog;
  // Runs at every change of a dialog, on the GUI thread.
  std::function<void(window_handle, const dialog_data&)> on_change;
  std::optional<std::string> chosen_file;
  std::vector<file_request> file_requests;
  std::set<window_handle> destroyed;
  void window_destroyed(window_handle window) override {
    events.push_back(dialogs.count(window) ? "closed " + dialogs[window].caption : "destroyed");
    destroyed.insert(window);
    headless_renderer::window_destroyed(window);
  }

  std::map<window_handle, frame_state> frames;
  std::map<window_handle, dialog_data> dialogs;
  std::vector<std::string> titles;
  std::vector<std::string> events;
};
