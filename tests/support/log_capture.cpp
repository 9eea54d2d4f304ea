#include "log_capture.h"

#include "base/debug.h"
#include "base/paths.h"
#include "test_env.h"

#include <boost/core/null_deleter.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/make_shared.hpp>

#include <iostream>

log_capture::log_capture(const log_limits& limits) {
  paths_setup();
  log_init(path_output() / "logs", limits);
  log_set_severity(0);
}

log_capture::~log_capture() { log_shutdown(); }

std::string log_capture::text() const {
  const std::string file = log_file_path();
  return file.empty() ? std::string() : read_file(file);
}

std::size_t log_capture::count(const std::string& wanted) const { return occurrences(text(), wanted); }

void log_to_stderr() {
  auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
  backend->add_stream(boost::shared_ptr<std::ostream>(&std::cerr, boost::null_deleter()));
  backend->auto_flush(true);
  auto sink = boost::make_shared<boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>>(backend);
  sink->set_formatter(boost::log::expressions::stream << boost::log::expressions::smessage);
  boost::log::core::get()->add_sink(sink);
  boost::log::core::get()->set_logging_enabled(true);
}

std::size_t occurrences(const std::string& whole, const std::string& text) {
  std::size_t found = 0;
  for (std::size_t at = whole.find(text); at != std::string::npos; at = whole.find(text, at + text.size())) ++found;
  return found;
}
