#include "base/debug.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/io/quoted.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>

#include <mutex>

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace expr = boost::log::expressions;

// ---- logging --------------------------------------------------------------------------------------

std::ostream& write_log_head(std::ostream& out, std::string_view file, int line) {
  return out << boost::io::quoted(std::string(file), '&') << ':' << line << " - ";
}

namespace {

using file_sink = sinks::synchronous_sink<sinks::text_file_backend>;

std::mutex sink_mutex;
boost::shared_ptr<file_sink> the_sink;

}  // namespace

void log_init(const boost::filesystem::path& directory) {
  auto core = logging::core::get();
  core->remove_all_sinks();
  // Appending, not truncating: a second start in the same second must not wipe the first log.
  auto backend = boost::make_shared<sinks::text_file_backend>(
      logging::keywords::file_name = (directory / "file_%Y%m%d_%H%M%S.log").string(),
      logging::keywords::open_mode = std::ios_base::out | std::ios_base::app,
      logging::keywords::auto_flush = true,
      logging::keywords::auto_newline_mode = sinks::insert_if_missing);
  backend->set_file_collector(sinks::file::make_collector(
      logging::keywords::target = directory.string(),
      logging::keywords::max_size = 134217728,
      logging::keywords::min_free_space = 1073741824));
  auto sink = boost::make_shared<file_sink>(backend);
  sink->set_formatter(expr::format("%1%: <%2%> - %3%") % expr::attr<boost::posix_time::ptime>("TimeStamp") %
                      expr::attr<bot_severity>("Severity") % expr::smessage);
  core->add_sink(sink);
  logging::add_common_attributes();
  core->reset_filter();
  log_threshold = 0;
  core->set_logging_enabled(true);
  std::lock_guard lock(sink_mutex);
  the_sink = sink;
}

std::atomic<int> log_threshold{0};

void log_set_severity(int level) {
  logging::core::get()->set_filter(expr::attr<bot_severity>("Severity") >= static_cast<bot_severity>(level));
  log_threshold = level;
}

void log_shutdown() {
  auto core = logging::core::get();
  core->flush();
  core->remove_all_sinks();
  // Records made after the log is closed (late destructors, the last threads) are dropped, not
  // sent to the console by the logging library's default sink.
  core->set_logging_enabled(false);
  std::lock_guard lock(sink_mutex);
  if (the_sink) the_sink->locked_backend()->rotate_file();
  the_sink.reset();
}

std::string log_file_path() {
  std::lock_guard lock(sink_mutex);
  if (!the_sink) return {};
  return the_sink->locked_backend()->get_current_file_name().string();
}
