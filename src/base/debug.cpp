#include "base/debug.h"

#include "base/log_files.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/io/quoted.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <mutex>

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace expr = boost::log::expressions;

// ---- logging --------------------------------------------------------------------------------------

std::ostream& write_log_head(std::ostream& out, std::string_view file, int line) {
  return out << boost::io::quoted(std::string(file), '&') << ':' << line << " - ";
}

namespace {

namespace fs = boost::filesystem;

// The local time as the file names write it: "file_%Y%m%d_%H%M%S".
std::string file_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "file_%Y%m%d_%H%M%S", &local);
  return stamp;
}

// "<stamp>.log", or "<stamp>_<suffix>.log" for the second and later files of a second.
fs::path file_name_of(const fs::path& directory, const std::string& stamp, int suffix) {
  return directory / (suffix == 0 ? stamp + ".log" : fmt::format("{}_{}.log", stamp, suffix));
}

// The log files of a run, one at a time: each record is appended and flushed; once the file holds
// the rotation size it is closed and handed to the collector, and the next record opens a new one.
// The frontend's lock serialises every call.
class rotating_file_backend
    : public sinks::basic_formatted_sink_backend<char, sinks::combine_requirements<sinks::synchronized_feeding,
                                                                                   sinks::flushing>::type> {
public:
  rotating_file_backend(fs::path directory, const log_limits& limits)
      : m_directory(std::move(directory)),
        m_rotation_size(limits.rotation_size),
        m_collector(sinks::file::make_collector(logging::keywords::target = m_directory.string(),
                                                logging::keywords::max_size = limits.collected_size,
                                                logging::keywords::min_free_space = limits.min_free_space)) {}

  void consume(const logging::record_view&, const std::string& text) {
    if (!m_file.is_open()) open_file();
    const bool add_line_feed = text.empty() || text.back() != '\n';
    m_file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (add_line_feed) m_file.put('\n');
    m_file.flush();
    // A record that could not be written (a full disk) is lost; the file stays for the next one.
    m_file.clear();
    m_size += text.size() + (add_line_feed ? 1 : 0);
    if (m_size >= m_rotation_size) rotate_file();
  }

  void flush() { m_file.flush(); }

  // Closes the file in use, if any, and hands it to the collector, which deletes the oldest files
  // it holds to keep its limits.
  void rotate_file() {
    if (!m_file.is_open()) return;
    m_file.close();
    m_collector->store_file(m_path);
  }

  // The file in use, or the one closed last; empty before the first record.
  const fs::path& file_name() const { return m_path; }

private:
  // A file opened in a second that has one already takes the next suffix that no file in the
  // directory has, so that no file is written twice, nor one of an earlier run; and within a second
  // the suffixes only grow, so that a name the collector has freed is not given again and the
  // names keep the order in which the files were written.
  void open_file() {
    const std::string stamp = file_stamp();
    int suffix = stamp == m_stamp ? m_suffix + 1 : 0;
    while (fs::exists(file_name_of(m_directory, stamp, suffix))) ++suffix;
    m_stamp = stamp;
    m_suffix = suffix;
    m_path = file_name_of(m_directory, stamp, suffix);
    m_size = 0;
    m_file.open(m_path.string(), std::ios_base::out | std::ios_base::binary);
    if (!m_file.is_open())
      BOOST_THROW_EXCEPTION(fs::filesystem_error("Failed to open file for writing", m_path,
                                                 boost::system::error_code(errno, boost::system::generic_category())));
  }

  fs::path m_directory;
  std::uintmax_t m_rotation_size;
  boost::shared_ptr<sinks::file::collector> m_collector;
  std::ofstream m_file;
  std::string m_stamp;  // of the file opened last
  int m_suffix = 0;
  fs::path m_path;
  std::uintmax_t m_size = 0;
};

using file_sink = sinks::synchronous_sink<rotating_file_backend>;

std::mutex sink_mutex;
boost::shared_ptr<file_sink> the_sink;

// Closes the file of the sink, if any, hands it to the collector and lets the sink go. The core
// holds the sink no longer.
void release_sink() {
  std::lock_guard lock(sink_mutex);
  if (the_sink) the_sink->locked_backend()->rotate_file();
  the_sink.reset();
}

}  // namespace

void log_init(const boost::filesystem::path& directory, const log_limits& limits) {
  auto core = logging::core::get();
  core->remove_all_sinks();
  // Before the new collector is made: one made for the same directory while the old one lives
  // would be that one, with the stricter of the two limits.
  release_sink();
  auto sink = boost::make_shared<file_sink>(boost::make_shared<rotating_file_backend>(directory, limits));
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

void log_init(const boost::filesystem::path& directory) { log_init(directory, log_limits{}); }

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
  release_sink();
}

std::string log_file_path() {
  std::lock_guard lock(sink_mutex);
  if (!the_sink) return {};
  return the_sink->locked_backend()->file_name().string();
}
