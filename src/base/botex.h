// The program's one exception type, its throw-and-log statement, and the runner of steps that must
// all run whatever one of them raises (the ends of a job, the stop of the program).
//
// Every failure, and the normal end of a production run, is raised with BOT_THROW, which writes one
// error record "\"file\":line - BRAVE [<code name>] <information>" and throws a `botex`. Any
// thread may throw.
#pragma once

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>
#include <json/value.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

// ---- error codes --------------------------------------------------------------------------------

enum BOT_ERROR : int {
  BE_NONERROR = 0,
  BE_GENERIC = 1,
  BE_SQLITE = 2,
  BE_COMIZOA = 3,
  BE_IO_END = 4,
  BE_MOVE = 5,
  BE_NETWORK = 6,
  BE_VISION = 7,
  BE_SENSOR = 8,
  BE_DEVICE = 9,
  BE_NEXT = 10,
  BE_UNKNOWN = 11,
};

// "BOT_ERROR::BE_..." for the twelve codes, "N/A" for any other value.
std::string bot_error_string(BOT_ERROR code);
// The code's category ("NOERROR", "GENERIC", "SQLITE", ...) passed through translate_str.
std::string bot_error_category(BOT_ERROR code);

// ---- the exception --------------------------------------------------------------------------------

// code, information object, raise time (seconds since 1970 UTC), source file name, source line.
using botex_tuple = std::tuple<BOT_ERROR, Json::Value, std::int64_t, std::string, int>;
using botex_info = boost::error_info<struct tag, botex_tuple>;

// Derived from boost::exception only, so `catch (const std::exception&)` does not catch it. The
// record is shared by copies; hand a botex from thread to thread, never use it on two at once.
struct botex : public boost::exception {
  botex() = default;
  botex(const botex&) = default;
  // Builds a botex with its record and writes no log record.
  botex(BOT_ERROR code, const Json::Value& info, const std::string& file, int line);
};

// The record of a botex, or null for one without record.
const botex_tuple* botex_record(const botex& e);
// The code of the record (BE_UNKNOWN when there is none).
BOT_ERROR botex_code(const botex& e);
// The information object of the record (null JSON value when there is none).
Json::Value botex_info_of(const botex& e);

// The user message for a caught botex; never throws.
std::string botex_message(const botex& e);
// Inside a catch block: the user message of a botex, the description of a standard exception, or
// nothing for anything else.
std::optional<std::string> current_failure_text();
// {"code": <int>, "error": <information object>}
Json::Value botex_to_json(const botex& e);
// The same, indented with tabs and UTF-8 kept (json_to_styled_string).
std::string botex_to_json_string(const botex& e);

[[noreturn]] void bot_throw(BOT_ERROR code, const Json::Value& info, const char* file, int line);
[[noreturn]] void bot_throw(BOT_ERROR code, const std::string& text, const char* file, int line);
[[noreturn]] void bot_throw(BOT_ERROR code, const char* text, const char* file, int line);

// Logs the error record at the raise site and throws; the information is a text ({"info": text})
// or a prepared JSON object.
#define BOT_THROW(code, information) ::bot_throw((code), (information), __FILE__, __LINE__)

// ---- a botex that nothing catches ---------------------------------------------------------------

// From now on, a botex that leaves a thread's or a handler's frames, and so ends the process, is
// written to stderr with its message and the place that raised it before the C++ library's own
// report (which names only the type). Any other exception keeps that report alone.
void report_uncaught_botex();

// ---- steps that run whatever the one before raised ----------------------------------------------

// Runs the step; what it raises is logged at error as "<step> failed: <text>" ("unknown exception"
// for what current_failure_text cannot describe) and goes no further. The exception, or null when
// the step went well.
std::exception_ptr run_logged(const char* step, const std::function<void()>& call);

// Steps run one after the other by run_logged; finish raises the first failure once they have all
// run, so that the caller still learns that something failed and what came first.
class ordered_steps {
public:
  void run(const char* step, const std::function<void()>& call);
  void finish() const;

private:
  std::exception_ptr m_first;
};
