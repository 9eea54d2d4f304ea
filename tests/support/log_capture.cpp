#include "log_capture.h"

#include "base/debug.h"
#include "base/paths.h"
#include "test_env.h"

log_capture::log_capture() {
  paths_setup();
  log_init(path_output() / "logs");
  log_set_severity(0);
}

log_capture::~log_capture() { log_shutdown(); }

std::string log_capture::text() const {
  const std::string file = log_file_path();
  return file.empty() ? std::string() : read_file(file);
}

std::size_t log_capture::count(const std::string& wanted) const { return occurrences(text(), wanted); }

std::size_t occurrences(const std::string& whole, const std::string& text) {
  std::size_t found = 0;
  for (std::size_t at = whole.find(text); at != std::string::npos; at = whole.find(text, at + text.size())) ++found;
  return found;
}
