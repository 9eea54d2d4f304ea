/*
 * Raises the program's failures and turns them back into text or JSON. bot_throw writes the log
 * record and then throws a botex carrying code, information, time and place; the readers get at
 * that data through botex_record and fall back to a default when it returns null. User messages
 * join a pattern from code_table with the members that message_arguments picks. The last parts
 * deal with a botex that ends the process and with steps whose first failure is kept until all
 * have run.
 */
#include "base/botex.h"

#include "base/debug.h"
#include "base/json_utils.h"
#include "base/locale.h"

#include <boost/exception/get_error_info.hpp>
#include <fmt/format.h>
#include <json/writer.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <mutex>
#include <sstream>
#include <vector>

// ---- error codes --------------------------------------------------------------------------------

namespace {

struct code_texts {
  const char* name;
  const char* category;
  const char* format;  // the user message; null: the information object as compact JSON
};

// Indexed by the numeric value of BOT_ERROR, so a row's position must equal its enumerator.
// Placeholders count from 1 and follow the order of the vector that message_arguments returns for
// the code; change the two together.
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

// Null for a value outside the table, such as 12 or -1 cast to BOT_ERROR, so callers test the
// result before they use it.
const code_texts* texts_of(BOT_ERROR code) {
  const int index = static_cast<int>(code);
  return index >= 0 && index < static_cast<int>(code_table.size()) ? &code_table[static_cast<std::size_t>(index)] : nullptr;
}

// jsoncpp's asString for the plain values an information object holds; other shapes as JSON.
std::string member_text(const Json::Value& info, const char* key) {
  // jsoncpp's operator[] takes a key only on an object or null, so a bare string or array yields
  // empty text here instead of a failure. A missing key reads as null and is empty too.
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
      // The message counts nozzles from 1: index 0 shows as 1, index 3 as 4. A missing nozzle, or
      // one given as text, is taken as index 0.
      const Json::Value nozzle = info.isObject() ? info["nozzle"] : Json::Value();
      // 64-bit, so the largest nozzle index still shows its successor.
      const std::int64_t number = nozzle.isConvertibleTo(Json::intValue) ? nozzle.asInt() : 0;
      std::ostringstream io;
      // A new stream starts with the global C++ locale; the classic one keeps that setting out of
      // the text. Unlike member_text, the stream operator writes JSON, so a string keeps its
      // quotes and a missing io appears as null.
      io.imbue(std::locale::classic());
      io << (info.isObject() ? info["io"] : Json::Value());
      return {std::to_string(number + 1), io.str(), member_text(info, "slot")};
    }
    case BE_DEVICE: return {member_text(info, "device"), member_text(info, "info")};
    case BE_NEXT: return {member_text(info, "why")};
    default: return {member_text(info, "info")};
  }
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

// The pointer leads into data held by the exception, so use it only while e or a copy of it
// exists.
const botex_tuple* botex_record(const botex& e) { return boost::get_error_info<botex_info>(e); }

BOT_ERROR botex_code(const botex& e) {
  const botex_tuple* record = botex_record(e);
  return record ? std::get<0>(*record) : BE_UNKNOWN;
}

Json::Value botex_info_of(const botex& e) {
  const botex_tuple* record = botex_record(e);
  return record ? std::get<1>(*record) : Json::Value();
}

// For BE_SENSOR with nozzle 0, io 5 and slot "A" the arguments are "1", "5" and "A", which fill
// "Nozzle({1})" and "{2} / {3}" before any translation. A code without a pattern, or outside the
// table, shows its information as compact JSON.
std::string botex_message(const botex& e) {
  try {
    const botex_tuple* record = botex_record(e);
    if (!record) return "{}";
    const auto& [code, info, time, file, line] = *record;
    const code_texts* texts = texts_of(code);
    if (!texts || !texts->format) return json_to_string(info);
    return translate_format(texts->format, message_arguments(code, info));
  } catch (...) {
    // The message is shown from error handlers; it must not raise a second failure there.
    return "Unknown exception";
  }
}

// The bare throw raises the exception now being handled again, only to sort it by type; with none
// being handled it would end the process. A botex needs its own clause because it is not a
// std::exception.
std::optional<std::string> current_failure_text() {
  try {
    throw;
  } catch (const botex& e) {
    return botex_message(e);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::nullopt;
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
  // Logged before the throw and under the caller's file and line, so the record is there even when
  // a handler further up drops the exception.
  BOT_LOG_FROM(boost::log::trivial::error, file, line)
      << "BRAVE [" << bot_error_string(code) << "] " << json_to_styled_string(info);
  throw botex(code, info, file, line);
}

// The text goes under "info", the member most patterns read. BE_IO_END and BE_NEXT read "io" and
// "why" instead, so their text reaches the user message only through the JSON overload.
void bot_throw(BOT_ERROR code, const std::string& text, const char* file, int line) {
  Json::Value info(Json::objectValue);
  info["info"] = text;
  bot_throw(code, info, file, line);
}

// Without this overload a string literal would convert equally well to Json::Value and
// std::string, and the call would be ambiguous.
void bot_throw(BOT_ERROR code, const char* text, const char* file, int line) {
  bot_throw(code, std::string(text), file, line);
}

// ---- a botex that nothing catches ---------------------------------------------------------------

namespace {

std::terminate_handler library_terminate = nullptr;

// Only stderr: the log's lock may be held by the thread that is ending the process.
[[noreturn]] void terminate_with_botex_report() {
  // Null when terminate was called with no exception in flight. Anything but a botex falls into
  // the empty catch, which leaves the reporting to the previous handler.
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const botex& e) {
      const botex_tuple* record = botex_record(e);
      const std::string place =
          record ? fmt::format(" (raised at {}:{})", std::get<3>(*record), std::get<4>(*record)) : "";
      std::fprintf(stderr, "uncaught botex%s: %s\n", place.c_str(), botex_message(e).c_str());
    } catch (...) {
    }
  }
  // A terminate handler must not return, so abort follows in case no previous handler was stored.
  if (library_terminate) library_terminate();
  std::abort();
}

}  // namespace

void report_uncaught_botex() {
  static std::once_flag installed;
  // Installing twice would store this handler as its own predecessor, and it would then call
  // itself without end; call_once rules that out.
  std::call_once(installed, [] { library_terminate = std::set_terminate(terminate_with_botex_report); });
}

// ---- steps that run whatever the one before raised ----------------------------------------------

std::exception_ptr run_logged(const char* step, const std::function<void()>& call) {
  try {
    call();
    return nullptr;
  } catch (...) {
    BOT_LOG(error) << step << " failed: " << current_failure_text().value_or("unknown exception");
    return std::current_exception();
  }
}

void ordered_steps::run(const char* step, const std::function<void()>& call) {
  std::exception_ptr failure = run_logged(step, call);
  // Only the first failure is kept; later ones remain in the log alone.
  if (!m_first) m_first = std::move(failure);
}

void ordered_steps::finish() const {
  // The stored failure is not cleared, so a second finish raises it again.
  if (m_first) std::rethrow_exception(m_first);
}
