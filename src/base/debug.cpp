#include "base/debug.h"

#include "base/json_utils.h"
#include "base/paths.h"
#include "base/utils.h"

#include <json/writer.h>

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/io/quoted.hpp>
#include <boost/locale/format.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>

#include <array>
#include <locale>
#include <ctime>
#include <mutex>
#include <sstream>
#include <vector>

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace expr = boost::log::expressions;

// ---- error codes --------------------------------------------------------------------------------

namespace {

struct code_texts {
  const char* name;
  const char* category;
  const char* format;  // the user message; null: the information object as compact JSON
};

constexpr std::array<code_texts, 12> code_table = {{
    {"BOT_ERROR::BE_NONERROR", "NOERROR", "Not an error:\n{1}"},
    {"BOT_ERROR::BE_GENERIC", "GENERIC", "Found an error with message:\n{1}"},
    {"BOT_ERROR::BE_SQLITE", "SQLITE", "Found a sqlite error with message:\n{1}"},
    {"BOT_ERROR::BE_COMIZOA", "COMIZOA", "Found a motion/hardware error with message:\n{1}"},
    {"BOT_ERROR::BE_IO_END", "I/O", "Found an I/O end with io:\n{1}"},
    {"BOT_ERROR::BE_MOVE", "MOVE", "Found an action error with message:\n{1}"},
    {"BOT_ERROR::BE_NETWORK", "NETWORK", "Found a network error with message:\n{1}\n{2}"},
    {"BOT_ERROR::BE_VISION", "VISION", "Found a computer vision error with message:\n{1}"},
    {"BOT_ERROR::BE_SENSOR", "SENSOR", "Picking IC failed; Nozzle({1}):\n{2} / {3}"},
    {"BOT_ERROR::BE_DEVICE", "DEVICE", "Found an error with Device({1}):\n{2}"},
    {"BOT_ERROR::BE_NEXT", "LOGIC", "Logic next because of:\n{1}"},
    {"BOT_ERROR::BE_UNKNOWN", "UNKNOWN", nullptr},
}};

const code_texts* texts_of(BOT_ERROR code) {
  const int index = static_cast<int>(code);
  return index >= 0 && index < static_cast<int>(code_table.size()) ? &code_table[static_cast<std::size_t>(index)] : nullptr;
}

// jsoncpp's asString for the plain values an information object holds; other shapes as JSON.
std::string member_text(const Json::Value& info, const char* key) {
  if (!info.isObject()) return {};
  const Json::Value& value = info[key];
  if (value.isNull()) return {};
  if (value.isString() || value.isNumeric() || value.isBool()) return value.asString();
  return json_to_string(value);
}

std::vector<std::string> message_arguments(BOT_ERROR code, const Json::Value& info) {
  switch (code) {
    case BE_IO_END: return {member_text(info, "io")};
    case BE_NETWORK: return {member_text(info, "info"), member_text(info, "peer")};
    case BE_SENSOR: {
      const Json::Value nozzle = info.isObject() ? info["nozzle"] : Json::Value();
      // 64-bit, so the largest nozzle index still shows its successor.
      const std::int64_t number = nozzle.isConvertibleTo(Json::intValue) ? nozzle.asInt() : 0;
      std::ostringstream io;
      io.imbue(std::locale::classic());
      io << (info.isObject() ? info["io"] : Json::Value());
      return {std::to_string(number + 1), io.str(), member_text(info, "slot")};
    }
    case BE_DEVICE: return {member_text(info, "device"), member_text(info, "info")};
    case BE_NEXT: return {member_text(info, "why")};
    default: return {member_text(info, "info")};
  }
}

// Fills {1}, {2} and {3} of the (translated) format; the arguments themselves are not translated.
std::string format_message(const std::string& format, const std::vector<std::string>& arguments) {
  boost::locale::format message(format);
  for (const auto& argument : arguments) message % argument;
  return message.str(std::locale());
}

}  // namespace

std::string bot_error_string(BOT_ERROR code) {
  const code_texts* texts = texts_of(code);
  return texts ? texts->name : "N/A";
}

std::string bot_error_category(BOT_ERROR code) {
  const code_texts* texts = texts_of(code);
  return translate_str(texts ? texts->category : "N/A");
}

// ---- the exception --------------------------------------------------------------------------------

botex::botex(BOT_ERROR code, const Json::Value& info, const std::string& file, int line) {
  *this << botex_info(botex_tuple{code, info, static_cast<std::int64_t>(std::time(nullptr)),
                                  std::string(source_file_name(file)), line});
}

const botex_tuple* botex_record(const botex& e) { return boost::get_error_info<botex_info>(e); }

BOT_ERROR botex_code(const botex& e) {
  const botex_tuple* record = botex_record(e);
  return record ? std::get<0>(*record) : BE_UNKNOWN;
}

Json::Value botex_info_of(const botex& e) {
  const botex_tuple* record = botex_record(e);
  return record ? std::get<1>(*record) : Json::Value();
}

std::string botex_message(const botex& e) {
  try {
    const botex_tuple* record = botex_record(e);
    if (!record) return "{}";
    const auto& [code, info, time, file, line] = *record;
    const code_texts* texts = texts_of(code);
    if (!texts || !texts->format) return json_to_string(info);
    return format_message(translate_str(texts->format), message_arguments(code, info));
  } catch (...) {
    // The message is shown from error handlers; it must not raise a second failure there.
    return "Unknown exception";
  }
}

Json::Value botex_to_json(const botex& e) {
  Json::Value json(Json::objectValue);
  json["code"] = static_cast<int>(botex_code(e));
  json["error"] = botex_info_of(e);
  return json;
}

std::string botex_to_json_string(const botex& e) { return json_to_styled_string(botex_to_json(e)); }

void bot_throw(BOT_ERROR code, const Json::Value& info, const char* file, int line) {
  BOT_LOG_FROM(boost::log::trivial::error, file, line)
      << "BRAVE [" << bot_error_string(code) << "] " << json_to_styled_string(info);
  throw botex(code, info, file, line);
}

void bot_throw(BOT_ERROR code, const std::string& text, const char* file, int line) {
  Json::Value info(Json::objectValue);
  info["info"] = text;
  bot_throw(code, info, file, line);
}

void bot_throw(BOT_ERROR code, const char* text, const char* file, int line) {
  bot_throw(code, std::string(text), file, line);
}

// ---- logging --------------------------------------------------------------------------------------

std::ostream& write_log_head(std::ostream& out, std::string_view file, int line) {
  return out << boost::io::quoted(std::string(file), '&') << ':' << line << " - ";
}

namespace {

using file_sink = sinks::synchronous_sink<sinks::text_file_backend>;

std::mutex sink_mutex;
boost::shared_ptr<file_sink> the_sink;

}  // namespace

void log_init() {
  auto core = logging::core::get();
  core->remove_all_sinks();
  const auto directory = path_output() / "logs";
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
