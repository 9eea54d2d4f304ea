// The message boxes shown while the object lives, each as "<caption> | <text>"; the default
// notifier again when it goes. Boxes may come from any thread.
#pragma once

#include "base/notifier.h"

#include <mutex>
#include <string>
#include <vector>

class message_recorder {
public:
  message_recorder() {
    notifier_set([this](message_kind, const std::string& caption, const std::string& text) {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_messages.push_back(caption + " | " + text);
    });
  }
  ~message_recorder() { notifier_set(nullptr); }
  message_recorder(const message_recorder&) = delete;
  message_recorder& operator=(const message_recorder&) = delete;

  std::vector<std::string> messages() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
  }

private:
  std::mutex m_mutex;
  std::vector<std::string> m_messages;
};
