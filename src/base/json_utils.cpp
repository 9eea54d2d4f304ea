#include "base/json_utils.h"

#include "base/debug.h"
#include "base/secrets.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// The settings of each kind of writer and reader, built once for the process: building them fills
// a document of a dozen members, which a short-lived thread (a site worker reads a few answers)
// would otherwise pay for with its first reader or writer. Making one from them only reads them.
template <class Builder>
Builder built_with(std::initializer_list<std::pair<const char*, Json::Value>> settings) {
  Builder builder;
  for (const auto& [name, value] : settings) builder[name] = value;
  return builder;
}

const Json::StreamWriterBuilder& compact_settings() {
  static const auto settings =
      built_with<Json::StreamWriterBuilder>({{"commentStyle", "None"}, {"indentation", ""}});
  return settings;
}

const Json::StreamWriterBuilder& styled_settings() {
  static const auto settings = built_with<Json::StreamWriterBuilder>({{"emitUTF8", true}});
  return settings;
}

const Json::CharReaderBuilder& lenient_settings() {
  static const auto settings = built_with<Json::CharReaderBuilder>({});
  return settings;
}

// Without "failIfExtra" the reader stops after the first value, so a text with a trailing remnant
// would read as if it were whole.
const Json::CharReaderBuilder& strict_settings() {
  static const auto settings = built_with<Json::CharReaderBuilder>({{"failIfExtra", true}});
  return settings;
}

// Making a reader looks up each of the builder's settings, which costs more than reading a small
// answer: each thread keeps one reader of each kind; a parse starts its reader afresh.
json_read_result read_with(Json::CharReader& reader, const std::string& text) {
  json_read_result read;
  read.ok = reader.parse(text.data(), text.data() + text.size(), &read.value, &read.errors);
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
// every scalar through the stream: for the answers of the API that is most of their cost. These
// functions walk the same values in the same order straight into one text, with the library's own
// number texts; a text that needs escapes goes through the library writer, so every byte is as it
// writes.

// Printable ASCII other than the quote and the backslash is written as it is, the rest as the
// library writes it.
constexpr std::array<bool, 256> plain_characters = [] {
  std::array<bool, 256> plain{};
  for (std::size_t byte = 0x20; byte <= 0x7f; ++byte) plain[byte] = byte != '"' && byte != '\\';
  return plain;
}();

// The text in quotes, after a comma and before a colon when asked, in one step, when the text is
// plain (most names and texts are); nothing otherwise.
bool append_plain_quoted(std::string& out, std::string_view text, bool comma = false, bool colon = false) {
  const std::size_t at = out.size();
  out.resize(at + (comma ? 1 : 0) + text.size() + 2 + (colon ? 1 : 0));
  char* next = out.data() + at;
  if (comma) *next++ = ',';
  *next++ = '"';
  for (const char c : text) {
    if (!plain_characters[static_cast<unsigned char>(c)]) {
      out.resize(at);
      return false;
    }
    *next++ = c;
  }
  *next++ = '"';
  if (colon) *next = ':';
  return true;
}

void append_escaped(std::string& out, std::string_view text) {
  thread_local reused_writer escaping{compact_settings()};
  out += escaping.write(Json::Value(text.data(), text.data() + text.size()));
}

void append_quoted(std::string& out, std::string_view text) {
  if (!append_plain_quoted(out, text)) append_escaped(out, text);
}

// The library writes integers in plain decimal too, a minus sign the only other character.
template <typename Integer>
void append_integer(std::string& out, Integer number) {
  std::array<char, std::numeric_limits<Integer>::digits10 + 3> digits;
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
  out.append(digits.data(), written.ptr);
}

// The library's text of a double: 17 significant digits as printf's "%.17g" writes them (which
// to_chars with that precision gives without printf's parsing of its format), ".0" after a number
// that would read back as an integer, and its own words for what is not finite.
void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "null" : value < 0 ? "-1e+9999" : "1e+9999";
    return;
  }
  constexpr int digits = 17;
  std::array<char, 32> text;
  char* end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, digits).ptr;
  out.append(text.data(), end);
  if (std::none_of(text.data(), end, [](char c) { return c == '.' || c == 'e'; })) out += ".0";
}

void append_value(std::string& out, const Json::Value& value);

// A string value without text writes nothing, as in the library.
void append_string(std::string& out, const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (value.getString(&begin, &end)) append_quoted(out, std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

// Every index up to the size, a missing element as null.
void append_array(std::string& out, const Json::Value& value) {
  out += '[';
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    if (i > 0) out += ',';
    append_value(out, value[i]);
  }
  out += ']';
}

void append_object(std::string& out, const Json::Value& value) {
  out += '{';
  const auto first = value.begin();
  for (auto member = first; member != value.end(); ++member) {
    if (member != first) out += ',';
    const char* end = nullptr;
    const char* begin = member.memberName(&end);
    append_quoted(out, std::string_view(begin, static_cast<std::size_t>(end - begin)));
    out += ':';
    append_value(out, *member);
  }
  out += '}';
}

void append_value(std::string& out, const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue: out += "null"; break;
    case Json::intValue: append_integer(out, value.asLargestInt()); break;
    case Json::uintValue: append_integer(out, value.asLargestUInt()); break;
    case Json::realValue: append_double(out, value.asDouble()); break;
    case Json::booleanValue: out += value.asBool() ? "true" : "false"; break;
    case Json::stringValue: append_string(out, value); break;
    case Json::arrayValue: append_array(out, value); break;
    case Json::objectValue: append_object(out, value); break;
  }
}

}  // namespace

std::string json_to_string(const Json::Value& value) {
  if (value.isString()) BOT_LOG(warning) << "Trying to convert a string to json: " << value.asString();
  // Kept for its capacity: most answers are written on the same few threads.
  thread_local std::string text;
  text.clear();
  append_value(text, value);
  return text;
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

namespace {

// Objects whose buffers outgrow this give them back to the allocator rather than keep them.
constexpr std::size_t largest_spare_text = 64 * 1024;
// More objects than this are seldom alive at once on one thread.
constexpr std::size_t most_spare_buffers = 32;
// Objects destroyed on a thread after its spare buffers (in the destructors of thread-local or
// static objects) keep none.
thread_local bool spare_buffers_gone = false;

}  // namespace

std::vector<json_object_text::buffers>& json_object_text::spare_buffers() {
  struct spares {
    std::vector<buffers> kept;
    ~spares() { spare_buffers_gone = true; }
  };
  thread_local spares buffers_of_thread;
  return buffers_of_thread.kept;
}

json_object_text::json_object_text() {
  if (spare_buffers_gone) return;
  std::vector<buffers>& spares = spare_buffers();
  if (spares.empty()) return;
  m_buffers = std::move(spares.back());
  spares.pop_back();
}

json_object_text::~json_object_text() {
  if (spare_buffers_gone || m_buffers.texts.capacity() > largest_spare_text ||
      m_buffers.members.capacity() == 0)
    return;
  std::vector<buffers>& spares = spare_buffers();
  if (spares.size() >= most_spare_buffers) return;
  m_buffers.odd_names.clear();
  m_buffers.texts.clear();
  m_buffers.members.clear();
  spares.push_back(std::move(m_buffers));
}

json_object_text& json_object_text::add_bool(std::string_view name, bool value) {
  begin_member(name);
  m_buffers.texts += value ? std::string_view("true") : std::string_view("false");
  return *this;
}

json_object_text& json_object_text::add_integer(std::string_view name, std::int64_t value) {
  begin_member(name);
  append_integer(m_buffers.texts, value);
  return *this;
}

json_object_text& json_object_text::add_string(std::string_view name, std::string_view value) {
  begin_member(name);
  append_quoted(m_buffers.texts, value);
  return *this;
}

json_object_text& json_object_text::add_value(std::string_view name, const Json::Value& value) {
  begin_member(name);
  append_value(m_buffers.texts, value);
  return *this;
}

json_object_text& json_object_text::add_json(std::string_view name, std::string_view json) {
  begin_member(name);
  m_buffers.texts += json;
  return *this;
}

json_object_text& json_object_text::add_object(std::string_view name, const json_object_text& object) {
  begin_member(name);
  object.append_text(m_buffers.texts);
  return *this;
}

void json_object_text::begin_member(std::string_view name) {
  std::vector<member>& members = m_buffers.members;
  std::string& texts = m_buffers.texts;
  // Most objects have a handful of members: room for them at once, not step by step.
  constexpr std::size_t usual_members = 8;
  constexpr std::size_t usual_text = 128;
  if (members.empty()) {
    members.reserve(usual_members);
    texts.reserve(usual_text);
  } else if (m_in_order) {
    m_in_order = name_of(members.size() - 1) < name;
  }
  const bool comma = !members.empty();
  const std::size_t text_at = texts.size() + (comma ? 1 : 0);
  if (append_plain_quoted(texts, name, comma, true)) {
    members.push_back({text_at + 1, name.size(), text_at, false});
    return;
  }
  members.push_back({m_buffers.odd_names.size(), name.size(), text_at, true});
  m_buffers.odd_names += name;
  if (comma) texts += ',';
  append_escaped(texts, name);
  texts += ':';
}

std::string_view json_object_text::name_of(std::size_t i) const {
  const member& named = m_buffers.members[i];
  return std::string_view(named.odd ? m_buffers.odd_names : m_buffers.texts).substr(named.name_at, named.name_size);
}

void json_object_text::append_text(std::string& out) const {
  const std::string& texts = m_buffers.texts;
  const std::vector<member>& members = m_buffers.members;
  out += '{';
  if (m_in_order) {
    out += texts;
    out += '}';
    return;
  }
  // The members in name order, equal names in the order they were added. Most objects are small
  // and added nearly in order, where sorting by insertion is the quickest; the order is kept per
  // thread for its capacity, as this never runs inside itself.
  constexpr std::size_t insertion_limit = 64;
  thread_local std::vector<std::size_t> order;
  order.resize(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto before = [&](std::size_t a, std::size_t b) { return name_of(a) < name_of(b); };
  if (order.size() > insertion_limit) {
    std::stable_sort(order.begin(), order.end(), before);
  } else {
    for (std::size_t i = 1; i < order.size(); ++i) {
      const std::size_t moved = order[i];
      std::size_t place = i;
      for (; place > 0 && before(moved, order[place - 1]); --place) order[place] = order[place - 1];
      order[place] = moved;
    }
  }
  bool first = true;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t at = order[i];
    // Of a run of equal names, the one added last.
    if (i + 1 < order.size() && name_of(order[i + 1]) == name_of(at)) continue;
    const std::size_t text_at = members[at].text_at;
    const std::size_t text_end = at + 1 < members.size() ? members[at + 1].text_at - 1 : texts.size();
    if (!first) out += ',';
    first = false;
    out.append(texts, text_at, text_end - text_at);
  }
  out += '}';
}

std::string json_object_text::text() const {
  std::string out;
  out.reserve(m_buffers.texts.size() + 2);
  append_text(out);
  return out;
}

void json_kept_text::changed(const std::string& member) {
  m_members.erase(member);
  m_text_known = false;
}

void json_kept_text::clear() {
  m_members.clear();
  m_text_known = false;
}

const std::string& json_kept_text::text(const Json::Value& value) {
  if (m_text_known) return m_text;
  if (!value.isObject()) {
    m_text = json_to_string(value);
    m_text_known = true;
    return m_text;
  }
  m_text.assign(1, '{');
  const auto first = value.begin();
  for (auto member = first; member != value.end(); ++member) {
    const char* end = nullptr;
    const char* begin = member.memberName(&end);
    const std::string_view name(begin, static_cast<std::size_t>(end - begin));
    auto kept = m_members.find(name);
    if (kept == m_members.end()) {
      std::string text;
      append_quoted(text, name);
      text += ':';
      append_value(text, *member);
      kept = m_members.emplace(std::string(name), std::move(text)).first;
    }
    if (member != first) m_text += ',';
    m_text += kept->second;
  }
  m_text += '}';
  m_text_known = true;
  return m_text;
}

std::string json_to_styled_string(const Json::Value& value) {
  thread_local reused_writer writer(styled_settings());
  return writer.write(value);
}

std::string json_styled_numbers(std::span<const json_number_member> members) {
  const auto plain_and_ordered = [&members] {
    std::string_view before;
    for (auto member = members.begin(); member != members.end(); ++member) {
      if (member != members.begin() && !(before < member->first)) return false;
      if (!std::all_of(member->first.begin(), member->first.end(),
                       [](char c) { return plain_characters[static_cast<unsigned char>(c)]; }))
        return false;
      before = member->first;
    }
    return !members.empty();
  };
  if (!plain_and_ordered()) {
    Json::Value object(Json::objectValue);
    for (const auto& [name, value] : members) object[std::string(name)] = value;
    return json_to_styled_string(object);
  }
  std::string text = "{";
  for (const auto& [name, value] : members) {
    text += text.size() == 1 ? "\n\t" : ",\n\t";
    append_plain_quoted(text, name);
    text += " : ";
    append_double(text, value);
  }
  return text += "\n}";
}

Json::Value string_to_json(const std::string& text) {
  thread_local const std::unique_ptr<Json::CharReader> lenient(lenient_settings().newCharReader());
  json_read_result read = read_with(*lenient, text);
  if (read) return std::move(read.value);
  // The text is often a request's body, which the failure answer publishes to every client.
  const std::string message = "bad json: " + with_json_secrets_hidden(text) + " [ " + read.errors + " ]";
  BOT_LOG(fatal) << message;
  throw std::runtime_error(message);
}

json_read_result string_to_json_strict(const std::string& text) {
  thread_local const std::unique_ptr<Json::CharReader> strict(strict_settings().newCharReader());
  return read_with(*strict, text);
}
