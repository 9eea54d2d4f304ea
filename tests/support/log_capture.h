// The program's log, written into the test's temporary output directory, for tests that check the
// records a component writes. Create it inside a temp_env_test once a model is selected (it runs
// paths_setup first).
#pragma once

#include "base/log_files.h"

#include <cstddef>
#include <string>

class log_capture {
public:
  // Starts the log at trace level, within the limits.
  explicit log_capture(const log_limits& limits = {});
  // Stops the log.
  ~log_capture();
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  // Everything written so far (the sink flushes every record).
  std::string text() const;
  // How often the text stands in what was written so far.
  std::size_t count(const std::string& text) const;
};

// From now on every record goes to stderr too, its message alone: what a death test's child logged
// before it ended is read there.
void log_to_stderr();

// How often the text stands in the whole.
std::size_t occurrences(const std::string& whole, const std::string& text);
