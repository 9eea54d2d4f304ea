// The program's message boxes. Until the window layer shows them, an information goes to stdout and
// an error to stderr, both also to the log while it is open; the window layer installs its own
// sink in their place. Callable from any thread; a sink is set once at start.
#pragma once

#include <functional>
#include <string>

enum class message_kind { information, error };

using message_sink = std::function<void(message_kind kind, const std::string& caption, const std::string& text)>;

// Replaces the sink; an empty one restores the default.
void notifier_set(message_sink sink);
// Shows the text under the caption (an empty caption shows the text alone).
void notify_message(message_kind kind, const std::string& caption, const std::string& text);
// The default sink itself, for a sink that shows some boxes the way a program without windows does.
void notify_default(message_kind kind, const std::string& caption, const std::string& text);
