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

// The two readers share jsoncpp's reader defaults: comments, trailing commas in arrays and objects,
// a byte order mark, any value at the root and repeated member names (the last one counts) are
// taken; an empty or blank text, single quotes and NaN are refused.

// The lenient reader: the first value of the text. It takes what follows that value, whatever it
// is, and ignores it ("{} and the rest" reads as {}); that is all the strict reader refuses. On
// failure it writes a fatal record and throws std::runtime_error "bad json: <text> [ <errors> ]".
Json::Value string_to_json(const std::string& text);

// What the strict reader made of a text.
struct json_read_result {
  bool ok = false;
  Json::Value value;   // null when the text is refused
  std::string errors;  // the reader's account of what is wrong ("* Line 1, Column 9\n  ..."), or empty
  explicit operator bool() const { return ok; }
};
// The strict reader: the reader's defaults with "failIfExtra", so after the value only blanks and
// comments may follow. For a text stored whole as it came, such as a medium's document. Writes no
// record; the caller reports a refusal as its answers require.
json_read_result string_to_json_strict(const std::string& text);
