#include "json_utils.h"

#include "debug.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

const Json::StreamWriterBuilder& compact_writer() {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["commentStyle"] = "None";
    b["indentation"] = "";
    return b;
  }();
  return builder;
}

const Json::StreamWriterBuilder& styled_writer() {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["emitUTF8"] = true;
    return b;
  }();
  return builder;
}

}  // namespace

std::string json_to_string(const Json::Value& value) {
  if (value.isString()) BOT_LOG(warning) << "Trying to convert a string to json: " << value.asString();
  return Json::writeString(compact_writer(), value);
}

std::string json_to_styled_string(const Json::Value& value) {
  return Json::writeString(styled_writer(), value);
}

Json::Value string_to_json(const std::string& text) {
  static const Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return value;
  const std::string message = "bad json: " + text + " [ " + errors + " ]";
  BOT_LOG(fatal) << message;
  throw std::runtime_error(message);
}
