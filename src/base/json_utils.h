// JSON to text and back, in the two forms the program stores, answers and logs.
// Stateless; callable from any thread.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One line, no blanks, members in name order, non-ASCII escaped, doubles with 17 digits. A value
// that is itself a JSON string is still written, after a warning record.
std::string json_to_string(const Json::Value& value);
// The text json_to_string writes for the object {"<name>": "<text>"}, made without building the
// value: the answer of every option read.
std::string json_to_string_member(const char* name, const std::string& text);
// Indented with tabs, one member per line, UTF-8 kept, no line feed at the end.
std::string json_to_styled_string(const Json::Value& value);
// The text json_to_styled_string writes for an object of these numbers as doubles, made without
// building the value when the names come in name order, once each, and need no escapes (a part's
// correction, written at every placement).
using json_number_member = std::pair<std::string_view, double>;
std::string json_styled_numbers(std::span<const json_number_member> members);

// The text json_to_string writes for an object, made member by member without building the value:
// for the largest answers, whose value trees cost several times their texts. Members may be added
// in any order: the text lists them in name order, and of a name added twice the last one counts,
// as in a Json::Value. Added in name order, each member is written once, where it stays.
class json_object_text {
public:
  json_object_text();
  ~json_object_text();
  json_object_text(const json_object_text&) = default;
  json_object_text(json_object_text&&) noexcept = default;
  json_object_text& operator=(const json_object_text&) = default;
  json_object_text& operator=(json_object_text&&) noexcept = default;

  json_object_text& add_bool(std::string_view name, bool value);
  json_object_text& add_integer(std::string_view name, std::int64_t value);
  json_object_text& add_string(std::string_view name, std::string_view value);
  json_object_text& add_value(std::string_view name, const Json::Value& value);
  // A member whose value is already JSON text, such as another object's text().
  json_object_text& add_json(std::string_view name, std::string_view json);
  // A member whose value is another object written so: its text, without making it apart first.
  json_object_text& add_object(std::string_view name, const json_object_text& object);
  std::string text() const;

private:
  // Starts a member: the comma after the one before, its name and the colon, then its value is
  // appended to the texts.
  void begin_member(std::string_view name);
  // Appends the text to another string than this object's own.
  void append_text(std::string& out) const;

  struct member {
    std::size_t name_at;  // in the texts, within its quotes, or in the odd names
    std::size_t name_size;
    std::size_t text_at;  // where its quoted name begins in the texts
    bool odd;             // its name needs escapes, so its text is not the name as given
  };
  struct buffers {
    // The members as they are written, "<quoted name>:<value>", with a comma between two; a
    // member's text ends at the comma before the next one's.
    std::string texts;
    // The names that need escapes, as given, one after the other: the members are sorted by the
    // names as given, not by their quoted forms.
    std::string odd_names;
    std::vector<member> members;
  };
  // The name of the member as it was given.
  std::string_view name_of(std::size_t member) const;
  // The buffers of the objects gone on this thread, for the next ones to write into: an answer
  // makes hundreds of small objects, whose allocations would cost more than their texts.
  static std::vector<buffers>& spare_buffers();

  buffers m_buffers;
  // Each name came after the one before it, so the texts are already those between the braces.
  bool m_in_order = true;
};

// The text json_to_string writes of a value that changes a few members at a time, kept member by
// member: a writer that stores the text after every change writes again only the members it was
// told had changed, not the whole object. The owner tells of every change of a member (changed)
// or of the value as a whole (clear); a member it does not tell of keeps the text it had. Not
// thread-safe: the owner's lock guards it with the value.
class json_kept_text {
public:
  void changed(const std::string& member);
  void clear();
  // json_to_string(value), with the members not changed since their last text taken as they were.
  const std::string& text(const Json::Value& value);

private:
  // The member's "<quoted name>:<value>" by its name.
  std::map<std::string, std::string, std::less<>> m_members;
  std::string m_text;
  bool m_text_known = false;
};

// The two readers share jsoncpp's reader defaults: comments, trailing commas in arrays and objects,
// a byte order mark, any value at the root and repeated member names (the last one counts) are
// taken; an empty or blank text, single quotes and NaN are refused.

// The lenient reader: the first value of the text; what follows that value ("{} and the rest"
// reads as {}) is ignored, which is all the strict reader refuses. On failure it writes a fatal
// record and throws std::runtime_error "bad json: <text> [ <errors> ]", credentials hidden.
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
