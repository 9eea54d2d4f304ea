#include "base/notifier.h"

#include "base/debug.h"

#include <iostream>
#include <mutex>

namespace {

std::mutex g_sink_mutex;
message_sink g_sink;  // guarded by g_sink_mutex

}  // namespace

void notify_default(message_kind kind, const std::string& caption, const std::string& text) {
  const std::string shown = caption.empty() ? text : caption + "\n" + text;
  if (!log_file_path().empty()) {
    if (kind == message_kind::error) BOT_LOG(error) << shown;
    else BOT_LOG(info) << shown;
  }
  std::ostream& out = kind == message_kind::error ? std::cerr : std::cout;
  out << shown << std::endl;
}

void notifier_set(message_sink sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
}

void notify_message(message_kind kind, const std::string& caption, const std::string& text) {
  message_sink sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (sink) sink(kind, caption, text);
  else notify_default(kind, caption, text);
}
