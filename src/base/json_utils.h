// JSON to text and back, in the two forms the program stores, answers and logs.
// Stateless; callable from any thread.
#pragma once

#include <json/value.h>

#include <string>

// One line, no blanks, members in name order, non-ASCII escaped, doubles with 17 digits. A value
// that is itself a JSON string is still written, after a warning record.
std::string json_to_string(const Json::Value& value);
// The text json_to_string writes for the object {"<name>": "<text>"}, made without building the
// value: the answer of every option read.
std::string json_to_string_member(const char* name, const std::string& text);
// Indented with tabs, one member per line, UTF-8 kept, no line feed at the end.
std::string json_to_styled_string(const Json::Value& value);
// Parses the whole text; on failure writes a fatal record and throws std::runtime_error
// "bad json: <text> [ <errors> ]". An empty text fails.
Json::Value string_to_json(const std::string& text);
