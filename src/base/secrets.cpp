#include "base/secrets.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::string_view, 2> secret_names{"cookie", "set-cookie"};
constexpr std::array<std::string_view, 6> secret_words{"token", "key", "secret", "password", "session", "auth"};
constexpr std::array<std::string_view, 3> secret_parts{"pass", "passwd", "pwd"};

bool is_lower_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool has_secret_part(std::string_view lower_name) {
  for (std::size_t at = 0; at < lower_name.size();) {
    std::size_t end = at;
    while (end < lower_name.size() && is_lower_name_char(lower_name[end])) ++end;
    const std::string_view part = lower_name.substr(at, end - at);
    if (std::find(secret_parts.begin(), secret_parts.end(), part) != secret_parts.end()) return true;
    at = end + 1;
  }
  return false;
}

// "scheme://user:password@host": peers' addresses and absolute request targets may carry their
// credentials in the user info.
const boost::regex uri_password(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/?#@:\s]*):[^/?#@\s]*@)");

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_quote(char c) { return c == '"' || c == '\''; }
bool is_bare_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '$';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number that four hex digits write, or -1 when the text is not four hex digits.
int hex_code(std::string_view digits) {
  if (digits.size() != 4) return -1;
  int code = 0;
  for (const char d : digits) {
    if (hex_digit(d) < 0) return -1;
    code = code * 16 + hex_digit(d);
  }
  return code;
}

// The name before the separator at `at`: the quoted text that ends right before it (blanks
// between them allowed), or else the run of bare name characters there; empty when there is none.
// Looking back from each separator, not tokenising from the start, finds a member after a quote
// that a broken text leaves open.
std::string_view name_before(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && is_blank(text[end - 1])) --end;
  if (end > 1 && is_quote(text[end - 1])) {
    const auto open = text.rfind(text[end - 1], end - 2);
    return open == std::string_view::npos ? std::string_view{} : text.substr(open + 1, end - 2 - open);
  }
  std::size_t begin = end;
  while (begin > 0 && is_bare_name_char(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

// The name as its escapes spell it, in lower case, so that "P\u0061ss" is known for "pass"; an
// escape of a control or non-ASCII character parts the name as a blank would.
std::string lower_name(std::string_view raw) {
  std::string name;
  for (std::size_t at = 0; at < raw.size(); ++at) {
    char c = raw[at];
    if (c == '\\' && at + 1 < raw.size()) {
      const char escaped = raw[++at];
      c = escaped == '"' || escaped == '\'' || escaped == '\\' || escaped == '/' ? escaped : ' ';
      const int code = escaped == 'u' ? hex_code(raw.substr(at + 1, 4)) : -1;
      if (code >= 0) {
        c = code < 0x80 ? static_cast<char>(code) : ' ';
        at += 4;
      }
    }
    name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name;
}

// The end of the quoted text that starts at `at`: after its closing quote, or the end of the text.
std::size_t quoted_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == text[at])
      return i + 1;
  }
  return text.size();
}

// The end of the value that starts at `at` (see with_json_secrets_hidden).
std::size_t value_end(std::string_view text, std::size_t at) {
  if (at == text.size()) return at;
  if (is_quote(text[at])) return quoted_end(text, at);
  if (text[at] == '{' || text[at] == '[') {
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size();) {
      const char c = text[i];
      if (is_quote(c)) {
        i = quoted_end(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return text.size();
  }
  return std::min(text.find_first_of(",}]&\r\n", at), text.size());
}

}  // namespace

bool is_secret_name(std::string_view lower_name) {
  for (const auto name : secret_names)
    if (lower_name == name) return true;
  for (const auto word : secret_words)
    if (lower_name.find(word) != std::string_view::npos) return true;
  return has_secret_part(lower_name);
}

std::string with_uri_passwords_hidden(std::string_view text) {
  // Most texts hold no user info; they are not run through the expression.
  if (text.find('@') == std::string_view::npos) return std::string(text);
  return boost::regex_replace(std::string(text), uri_password, "$1:" + std::string(hidden_value) + "@");
}

std::string with_json_secrets_hidden(std::string_view text) {
  const std::string quoted_hidden = '"' + std::string(hidden_value) + '"';
  std::string shown;
  std::size_t copied = 0;
  for (std::size_t at = text.find_first_of(":="); at != std::string_view::npos; at = text.find_first_of(":=", at)) {
    std::size_t value = at + 1;
    while (value < text.size() && is_blank(text[value])) ++value;
    if (value == text.size() || !is_secret_name(lower_name(name_before(text, at)))) {
      ++at;
      continue;
    }
    shown.append(text.substr(copied, value - copied)).append(quoted_hidden);
    copied = at = value_end(text, value);
  }
  shown.append(text.substr(copied));
  return with_uri_passwords_hidden(shown);
}
