#include "base/json_utils.h"

#include "base/debug.h"

#include <json/reader.h>
#include <json/writer.h>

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

}  // namespace

std::string json_to_string(const Json::Value& value) {
  if (value.isString()) BOT_LOG(warning) << "Trying to convert a string to json: " << value.asString();
  thread_local reused_writer writer(compact_settings());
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
