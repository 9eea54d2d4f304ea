// What the API server's routes work with: the request and response handles, the request map and
// the answers; see am.h. Used by the route handlers and the HTTP session, on the server thread.
// The server itself, its life and broadcast are am_server.cpp's.
#include "net/am.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/secrets.h"

#include <array>
#include <sstream>
#include <string_view>

// ---- request and response handles ------------------------------------------------------------------

am_request::am_request(std::string_view method, std::string_view target,
                       std::span<const std::pair<std::string, std::string>> headers) {
  // The start comes first because it empties the text and the field list; headers added before it
  // would be lost.
  start(method, target);
  for (const auto& [name, value] : headers) add_header(name, value);
}

// Readies the same object for the next request. Views handed out earlier by url, query, header or
// headers point into m_text and must not be used after this call.
void am_request::start(std::string_view method, std::string_view target) {
  m_text.clear();
  m_fields.clear();
  // The method is kept in lower case, so "GET" has to be compared as "get"; the target keeps its
  // case.
  m_method = append(method, true);
  m_target = append(target, false);
}

void am_request::add_header(std::string_view name, std::string_view value) {
  const stretch lower_name = append(name, true);
  m_fields.push_back({lower_name, append(value, false)});
}

// The caller vouches for the lower case, nothing here checks it: a name passed as "Host" would not
// be found by header("host").
void am_request::add_lower_case_header(std::string_view lower_name, std::string_view value) {
  const stretch name = append(lower_name, false);
  m_fields.push_back({name, append(value, false)});
}

// Remembers offset and size instead of a pointer, since a later append may move the text's buffer.
// After start("GET", "/a?b=1") the method is the stretch {0, 3} and the target {3, 6}.
am_request::stretch am_request::append(std::string_view part, bool lower) {
  const stretch where{m_text.size(), part.size()};
  m_text.append(part);
  if (lower)
    for (auto c = m_text.begin() + static_cast<std::ptrdiff_t>(where.at); c != m_text.end(); ++c) *c = am_lower_char(*c);
  return where;
}

std::string_view am_request::url() const {
  const std::string_view target = text(m_target);
  // Without a "?" find gives npos and the whole target is the url.
  return target.substr(0, target.find('?'));
}

// Splits at the first "?" only: "/a?b=1?c" gives "b=1?c". A target without the mark and one that
// ends with it both give an empty query.
std::string_view am_request::query() const {
  const std::string_view target = text(m_target);
  const auto mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

// Compares exactly, so the name asked for must be in lower case. Of repeated headers the first one
// wins, and a missing header reads the same as one with an empty value.
std::string_view am_request::header(std::string_view lower_name) const {
  // The sizes first: most names are told apart without looking at their text.
  for (const auto& [name, value] : m_fields)
    if (name.size == lower_name.size() && std::string_view(m_text.data() + name.at, name.size) == lower_name)
      return text(value);
  return {};
}

std::vector<std::pair<std::string_view, std::string_view>> am_request::headers() const {
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  fields.reserve(m_fields.size());
  for (const auto& [name, value] : m_fields) fields.emplace_back(text(name), text(value));
  return fields;
}

// "404 Not Found" gives 404 and "Not Found"; "204" alone gives an empty reason. Text that does not
// begin with a number makes stoul throw, with the old status left in place.
void am_response::write_status(std::string_view status) {
  const auto blank = status.find(' ');
  m_status_code = static_cast<unsigned>(std::stoul(std::string(status.substr(0, blank))));
  m_status_reason = blank == std::string_view::npos ? std::string{} : std::string(status.substr(blank + 1));
}

void am_response::write_header(std::string_view name, std::string_view value) {
  m_header_lines.append(name).append(": ").append(value).append("\r\n");
}

// Each line must already end in "\r\n", as write_header leaves it, or the next header would run on
// into the last one.
void am_response::write_header_lines(std::string_view lines) { m_header_lines.append(lines); }

void am_response::end(std::string_view body) {
  m_body = body;
  m_ended = true;
}

void am_response::on_data(data_callback callback) { m_data = std::move(callback); }
void am_response::on_aborted(abort_callback callback) { m_abort = std::move(callback); }

// Goes back to 200 "OK", the status of a handler that writes none, and drops the callbacks
// together with what they hold, so that nothing of one exchange reaches the next.
void am_response::reset() {
  m_status_code = 200;
  m_status_reason = "OK";
  m_header_lines.clear();
  m_body.clear();
  m_ended = false;
  m_data = {};
  m_abort = {};
  m_body_handler = {};
  m_gathered_body.clear();
  m_later.reset();
}

bool am_response::answer_pending() const { return m_later && !m_later->given; }

// Only stores the callback: it is discarded when there is no later answer, and not called here
// when that answer has already been given.
void am_response::on_later_answer(std::function<void()> arrived) {
  if (m_later) m_later->arrived = std::move(arrived);
}

// ---- request map and answers -------------------------------------------------------------------------

request_map_t am_request_map(const am_request* request) {
  request_map_t map;
  // Assignment lets the last of repeated headers win, unlike header(). The three entries below are
  // written afterwards, so they prevail over a header of the same key.
  for (const auto& [name, value] : request->headers()) map[std::string(name)] = value;
  map["Method"] = request->method();
  map["Url"] = std::string(request->url());
  map["QS"] = std::string(request->query());
  return map;
}

std::string am_lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = am_lower_char(c);
  return lower;
}

namespace {

// A query parameter's name as a form decodes it, in lower case, so that "Api%5FKey" is known for
// the "api_key" it is.
std::string decoded_lower_name(std::string_view name) { return am_lower_case(am_form_decoded(name)); }

// Calls visit(parameter, position of its "=" or npos) for each "&"-separated parameter of the
// query, in order, until visit answers false.
template <typename Visit>
void each_query_parameter(std::string_view query, Visit visit) {
  for (;;) {
    const auto end = query.find('&');
    const std::string_view parameter = query.substr(0, end);
    // The visit comes before the end test, so the last parameter is seen too. Empty ones count:
    // "a=1&&b" visits "a=1", "" and "b", and an empty query visits "" once.
    if (!visit(parameter, parameter.find('=')) || end == std::string_view::npos) return;
    query.remove_prefix(end + 1);
  }
}

// The query with the value of every secret parameter hidden; the rest as received.
std::string hide_query_secrets(std::string_view query) {
  std::string shown;
  bool first = true;
  each_query_parameter(query, [&](std::string_view parameter, std::size_t equals) {
    if (!std::exchange(first, false)) shown += '&';
    // The name is decoded for the test only and shown as received. A parameter without "=" has no
    // value to hide and is copied whole.
    if (equals != std::string_view::npos && is_secret_name(decoded_lower_name(parameter.substr(0, equals))))
      shown.append(parameter.substr(0, equals + 1)).append(hidden_value);
    else
      shown.append(parameter);
    return true;
  });
  return shown;
}

}  // namespace

std::string am_form_decoded(std::string_view text) {
  const auto hex_digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c == '+') {
      // Both digits must be there and valid, otherwise the "%" stays as an ordinary character:
      // "%4" and "%zz" come out unchanged.
      c = ' ';
    } else if (c == '%' && at + 2 < text.size() && hex_digit(text[at + 1]) >= 0 && hex_digit(text[at + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, the character "/". The decoded character is not looked
      // at again, so "%2541" gives "%41".
      c = static_cast<char>(hex_digit(text[at + 1]) * 16 + hex_digit(text[at + 2]));
      at += 2;
    }
    decoded += c;
  }
  return decoded;
}

// The name is compared in decoded form and with its case. The first match ends the search even
// without a value: "a&a=1" gives "" for "a", just as a missing parameter does.
std::string am_query_value(std::string_view query, std::string_view name) {
  std::string value;
  each_query_parameter(query, [&](std::string_view parameter, std::size_t equals) {
    if (am_form_decoded(parameter.substr(0, equals)) != name) return true;
    if (equals != std::string_view::npos) value = am_form_decoded(parameter.substr(equals + 1));
    return false;
  });
  return value;
}

std::ostream& am_dump_request(std::ostream& out, const request_map_t& map) {
  for (const auto& [key, value] : map) {
    out << key << ": ";
    // The query string needs a case of its own because its secret names stand inside the value,
    // where the test on the key cannot see them.
    if (key == "QS")
      out << with_uri_passwords_hidden(hide_query_secrets(value));
    else if (is_secret_name(key))
      out << hidden_value;
    else
      out << with_uri_passwords_hidden(value);
    out << "\n";
  }
  return out;
}

std::string am_exchange_text(const request_map_t& map, std::string_view answer) {
  std::ostringstream text;
  text << "\n";
  am_dump_request(text, map) << "\n" << answer << "\n\n";
  return text.str();
}

// Leaves the status alone, so a caller that wants another than the one already set writes it
// first. The headers are added to those already written.
void am_reply_json(am_response* response, std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> json_headers{{
      {"Content-Type", "application/json"},
      {"Cache-Control", "no-cache, no-store, must-revalidate"},
      {"Pragma", "no-cache"},
      {"Expires", "0"},
      {"Access-Control-Allow-Origin", "*"},
  }};
  // Written out once: nearly every answer of the API carries them.
  static const std::string json_header_lines = [] {
    // A throwaway response serves as the formatter, which keeps these lines in the form
    // write_header gives.
    am_response lines;
    for (const auto& [name, value] : json_headers) lines.write_header(name, value);
    return lines.header_lines();
  }();
  response->write_header_lines(json_header_lines);
  response->end(text);
}

void am_reply_not_found(am_response* response, const am_request* request) {
  response->write_status("404 Not Found");
  Json::Value not_found;
  not_found["code"] = 404;
  not_found["msg"] = "Not Found!";
  const std::string text = json_to_string(not_found);
  BOT_LOG(debug) << am_exchange_text(am_request_map(request), text);
  am_reply_json(response, text);
}

// Call it only while an exception is being handled: the bare throw raises that one again to sort
// it by type, and with none active it ends the program.
Json::Value error_answer_of_current_exception() {
  Json::Value error;
  try {
    throw;
  } catch (const botex& e) {
    return botex_to_json(e);
  } catch (const std::exception& e) {
    error["error"] = "error";
    error["info"] = e.what();
  } catch (...) {
    error["error"] = "error";
    error["info"] = "some error happened.";
  }
  return error;
}

// The client's answer is completed before the same error goes out to the broadcast.
void am_reply_error(am_response* response, const Json::Value& error) {
  response->write_status(am_internal_error_status);
  am_reply_json(response, json_to_string(error));
  am_broadcast_jv(error);
}
