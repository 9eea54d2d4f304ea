// The program-wide log and the two kinds of trace scope.
//
// Every log statement is BOT_LOG(severity) << ...; its records start with the head
// "\"file\":line - ". Any thread may log; the logger and its file sink are thread-safe.
#pragma once

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <boost/filesystem/path.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

// ---- logging --------------------------------------------------------------------------------------

using bot_severity = boost::log::trivial::severity_level;

BOOST_LOG_INLINE_GLOBAL_LOGGER_DEFAULT(bot_logger, boost::log::sources::severity_logger_mt<bot_severity>)

// The last component of a compiler source path.
constexpr std::string_view source_file_name(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Writes the message head "\"file\":line - ", the file name quoted with '&' as escape character.
std::ostream& write_log_head(std::ostream& out, std::string_view file, int line);

// The level of log_set_severity (0 after log_init). A record below it is dropped on this one
// comparison, before the logging core would open it and filter it out.
extern std::atomic<int> log_threshold;
inline bool log_severity_passes(bot_severity severity) {
  return static_cast<int>(severity) >= log_threshold.load(std::memory_order_relaxed);
}

#define BOT_LOG_FROM(severity, file, line)                                                        \
  for (bool bot_log_passes = ::log_severity_passes(severity); bot_log_passes; bot_log_passes = false) \
  BOOST_LOG_SEV(bot_logger::get(), (severity)) << ::log_head{::source_file_name(file), (line)}

// BOT_LOG(info) << "text"; the severity is one of trace, debug, info, warning, error, fatal.
// Nothing of the statement is evaluated when the record does not pass the threshold.
#define BOT_LOG(severity) BOT_LOG_FROM(::boost::log::trivial::severity, __FILE__, __LINE__)

struct log_head {
  std::string_view file;
  int line;
};
inline std::ostream& operator<<(std::ostream& out, const log_head& head) {
  return write_log_head(out, head.file, head.line);
}

// Removes every sink and installs the one file sink in the directory (the boot gives <output>/logs),
// unfiltered.
void log_init(const boost::filesystem::path& directory);
// Passes only records of at least this level (0 trace ... 5 fatal).
void log_set_severity(int level);
// Flushes and removes every sink; the file is closed and handed to the collector. Later records
// are dropped until the next log_init.
void log_shutdown();
// The file the sink writes to, empty before log_init and after log_shutdown.
std::string log_file_path();

// ---- trace scopes ---------------------------------------------------------------------------------

// Logs "Entered into:<name>" and "Exited from:<name>" at trace. The name must outlive the scope.
class scope_tracer {
public:
  explicit scope_tracer(const char* name) : m_name(name) { BOT_LOG(trace) << "Entered into:" << m_name; }
  ~scope_tracer() { BOT_LOG(trace) << "Exited from:" << m_name; }
  scope_tracer(const scope_tracer&) = delete;
  scope_tracer& operator=(const scope_tracer&) = delete;

private:
  const char* m_name;
};

// Logs "Entered into: <name>" and "Exited from: <name> cost: <ms>[ms]" at trace.
class scope_timer {
public:
  explicit scope_timer(std::string name) : m_name(std::move(name)) {
    BOT_LOG(trace) << "Entered into: " << m_name;
    m_start = now_ns();
  }
  ~scope_timer() {
    m_end = now_ns();
    m_elapsed = m_end - m_start;
    BOT_LOG(trace) << "Exited from: " << m_name << " cost: " << m_elapsed / 1000000 << "[ms]";
  }
  scope_timer(const scope_timer&) = delete;
  scope_timer& operator=(const scope_timer&) = delete;

private:
  static std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::int64_t m_start = 0;
  std::int64_t m_end = 0;
  std::int64_t m_elapsed = 0;
  std::string m_name;
};
