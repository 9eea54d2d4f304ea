#include "base/json_utils.h"

#include "base/debug.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

Json::StreamWriterBuilder compact_settings() {
  Json::StreamWriterBuilder b;
  b["commentStyle"] = "None";
  b["indentation"] = "";
  return b;
}

Json::StreamWriterBuilder styled_settings() {
  Json::StreamWriterBuilder b;
  b["emitUTF8"] = true;
  return b;
}

// Without "failIfExtra" the reader stops after the first value, so a text with a trailing remnant
// would read as if it were whole.
Json::CharReaderBuilder strict_settings() {
  Json::CharReaderBuilder b;
  b["failIfExtra"] = true;
  return b;
}

json_read_result read_with(const Json::CharReaderBuilder& settings, const std::string& text) {
  const std::unique_ptr<Json::CharReader> reader(settings.newCharReader());
  json_read_result read;
  read.ok = reader->parse(text.data(), text.data() + text.size(), &read.value, &read.errors);
  // The reader leaves what it had built when it stopped.
  if (!read.ok) read.value = Json::Value();
  return read;
}

// Making a writer and a string stream costs more than writing a small value, and every API answer
// is one: each thread keeps one writer of each kind and one stream, used for one value at a time.
class reused_writer {
public:
  explicit reused_writer(const Json::StreamWriterBuilder& settings) : m_writer(settings.newStreamWriter()) {}

  std::string write(const Json::Value& value) {
    m_text.str(std::string());
    m_text.clear();
    m_writer->write(value, &m_text);
    return m_text.str();
  }

private:
  std::unique_ptr<Json::StreamWriter> m_writer;
  std::ostringstream m_text;
};

// The library's stream writer lists an object's member names, looks each one up again and formats
// every scalar through the stream: for the answers of the API that is most of their cost. This one
// walks the same values in the same order straight into one text, with the library's own number
// texts; a text that needs escapes goes through the library writer, so every byte is as it writes.
class compact_writer {
public:
  std::string write(const Json::Value& value) {
    m_text.clear();
    append(value);
    return m_text;
  }

private:
  void append(const Json::Value& value) {
    switch (value.type()) {
      case Json::nullValue: m_text += "null"; break;
      case Json::intValue: append_integer(value.asLargestInt()); break;
      case Json::uintValue: append_integer(value.asLargestUInt()); break;
      case Json::realValue: m_text += Json::valueToString(value.asDouble()); break;
      case Json::booleanValue: m_text += value.asBool() ? "true" : "false"; break;
      case Json::stringValue: append_string(value); break;
      case Json::arrayValue: append_array(value); break;
      case Json::objectValue: append_object(value); break;
    }
  }

  // The library writes integers in plain decimal too, a minus sign the only other character.
  template <typename Integer>
  void append_integer(Integer number) {
    std::array<char, std::numeric_limits<Integer>::digits10 + 3> digits;
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    m_text.append(digits.data(), written.ptr);
  }

  // A string value without text writes nothing, as in the library.
  void append_string(const Json::Value& value) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (value.getString(&begin, &end)) append_quoted(begin, end);
  }

  // Every index up to the size, a missing element as null.
  void append_array(const Json::Value& value) {
    m_text += '[';
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      if (i > 0) m_text += ',';
      append(value[i]);
    }
    m_text += ']';
  }

  void append_object(const Json::Value& value) {
    m_text += '{';
    const auto first = value.begin();
    for (auto member = first; member != value.end(); ++member) {
      if (member != first) m_text += ',';
      const char* end = nullptr;
      const char* begin = member.memberName(&end);
      append_quoted(begin, end);
      m_text += ':';
      append(*member);
    }
    m_text += '}';
  }

  // Printable ASCII other than the quote and the backslash is written as it is.
  void append_quoted(const char* begin, const char* end) {
    const bool plain = std::all_of(begin, end, [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte >= 0x20 && byte <= 0x7f && c != '"' && c != '\\';
    });
    if (!plain) {
      m_text += m_escaping.write(Json::Value(begin, end));
      return;
    }
    m_text += '"';
    m_text.append(begin, end);
    m_text += '"';
  }

  std::string m_text;
  reused_writer m_escaping{compact_settings()};
};

}  // namespace

std::string json_to_string(const Json::Value& value) {
  if (value.isString()) BOT_LOG(warning) << "Trying to convert a string to json: " << value.asString();
  thread_local compact_writer writer;
  return writer.write(value);
}

std::string json_to_string_member(const char* name, const std::string& text) {
  // The writer's quoting works on C strings; a text with a NUL in it takes the long way.
  if (text.find('\0') != std::string::npos) {
    Json::Value object(Json::objectValue);
    object[name] = text;
    return json_to_string(object);
  }
  std::string object("{");
  object.append(Json::valueToQuotedString(name)).append(":").append(Json::valueToQuotedString(text.c_str()));
  return object.append("}");
}

std::string json_to_styled_string(const Json::Value& value) {
  thread_local reused_writer writer(styled_settings());
  return writer.write(value);
}

Json::Value string_to_json(const std::string& text) {
  static const Json::CharReaderBuilder lenient;
  json_read_result read = read_with(lenient, text);
  if (read) return std::move(read.value);
  const std::string message = "bad json: " + text + " [ " + read.errors + " ]";
  BOT_LOG(fatal) << message;
  throw std::runtime_error(message);
}

json_read_result string_to_json_strict(const std::string& text) {
  static const Json::CharReaderBuilder strict = strict_settings();
  return read_with(strict, text);
}
