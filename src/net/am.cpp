// What the API server's routes work with: the request and response handles, the request map and
// the answers; see am.h. Used by the route handlers and the HTTP session, on the server thread.
// The server itself, its life and broadcast are am_server.cpp's.
#include "net/am.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"

#include <array>
#include <sstream>

// ---- request and response handles ------------------------------------------------------------------

am_request::am_request(std::string method, std::string target,
                       std::vector<std::pair<std::string, std::string>> headers)
    : m_method(std::move(method)), m_target(std::move(target)), m_headers(std::move(headers)) {}

std::string_view am_request::url() const {
  const std::string_view target = m_target;
  return target.substr(0, target.find('?'));
}

std::string_view am_request::query() const {
  const auto mark = m_target.find('?');
  return mark == std::string::npos ? std::string_view{} : std::string_view(m_target).substr(mark + 1);
}

std::string_view am_request::header(std::string_view lower_name) const {
  for (const auto& [name, value] : m_headers)
    if (name == lower_name) return value;
  return {};
}

void am_response::write_status(std::string_view status) {
  const auto blank = status.find(' ');
  m_status_code = static_cast<unsigned>(std::stoul(std::string(status.substr(0, blank))));
  m_status_reason = blank == std::string_view::npos ? std::string{} : std::string(status.substr(blank + 1));
}

void am_response::write_header(std::string_view name, std::string_view value) {
  m_header_lines.append(name).append(": ").append(value).append("\r\n");
}

void am_response::end(std::string_view body) {
  m_body = body;
  m_ended = true;
}

void am_response::on_data(data_callback callback) { m_data = std::move(callback); }
void am_response::on_aborted(abort_callback callback) { m_abort = std::move(callback); }

void am_response::reset() {
  m_status_code = 200;
  m_status_reason = "OK";
  m_header_lines.clear();
  m_body.clear();
  m_ended = false;
  m_data = {};
  m_abort = {};
}

// ---- request map and answers -------------------------------------------------------------------------

request_map_t am_request_map(const am_request* request) {
  request_map_t map;
  for (const auto& [name, value] : request->headers()) map[name] = value;
  map["Method"] = request->method();
  map["Url"] = std::string(request->url());
  map["QS"] = std::string(request->query());
  return map;
}

namespace {
// Credentials never reach the log.
bool is_secret_header(const std::string& name) {
  return name == "authorization" || name == "proxy-authorization" || name == "cookie";
}
}  // namespace

std::ostream& am_dump_request(std::ostream& out, const request_map_t& map) {
  for (const auto& [key, value] : map) out << key << ": " << (is_secret_header(key) ? "<hidden>" : value) << "\n";
  return out;
}

std::string am_exchange_text(const request_map_t& map, std::string_view answer) {
  std::ostringstream text;
  text << "\n";
  am_dump_request(text, map) << "\n" << answer << "\n\n";
  return text.str();
}

void am_reply_json(am_response* response, std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> json_headers{{
      {"Content-Type", "application/json"},
      {"Cache-Control", "no-cache, no-store, must-revalidate"},
      {"Pragma", "no-cache"},
      {"Expires", "0"},
      {"Access-Control-Allow-Origin", "*"},
  }};
  for (const auto& [name, value] : json_headers) response->write_header(name, value);
  response->end(text);
}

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

void am_reply_error(am_response* response, const Json::Value& error) {
  response->write_status(am_internal_error_status);
  am_reply_json(response, json_to_string(error));
  am_broadcast_jv(error);
}
