#include "net/mg_utils.h"

#include "base/debug.h"
#include "base/json_utils.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::string_view form_content_type = "multipart/form-data;";
constexpr std::string_view form_refusal = "multipart/form-data; only";

// Gathers the body of one accepted request and hands it to the handler that the response keeps
// once the last chunk is in. The request and its headers outlast the body's last chunk.
void take_form_chunk(am_response* response, const am_request* request, std::string_view chunk, bool last) {
  std::string& gathered = response->gathered_body();
  if (!last) return void(gathered.append(chunk));
  // A body that came in one piece is read where it lies.
  const std::string_view whole = gathered.empty() ? chunk : std::string_view(gathered.append(chunk));
  try {
    response->body_handler()(request->header("content-type"), whole, *request);
  } catch (...) {
    const Json::Value error = error_answer_of_current_exception();
    BOT_LOG(error) << am_exchange_text(am_request_map(request), json_to_string(error));
    am_reply_error(response, error);
  }
}

}  // namespace

void mg_read_form(am_response* response, am_request* request, mg_form_handler_t handler) {
  // The client went away: nothing to answer; the handler and the gathered bytes go with the response.
  response->on_aborted([] {});
  const std::string_view content_type = request->header("content-type");
  const std::string_view content_length = request->header("content-length");
  if (!content_type.starts_with(form_content_type) && content_length != "0") {
    BOT_LOG(debug) << am_exchange_text(am_request_map(request), form_refusal);
    response->write_status(am_internal_error_status);
    am_reply_json(response, form_refusal);
    return;
  }
  response->body_handler() = std::move(handler);
  response->on_data(
      [response, request](std::string_view chunk, bool last) { take_form_chunk(response, request, chunk, last); });
}

// ---- multipart fields ---------------------------------------------------------------------------------

namespace {

constexpr std::size_t boundary_limit = 70;
// A part may carry at most this many header lines.
constexpr std::size_t part_header_limit = 9;
constexpr std::size_t shortest_part = 4;

// The scans of a part's header are written out: the library's find_first_of and the like call
// memchr once for every character they pass, which costs more than the whole header.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The position of the first character the test picks, npos when there is none.
template <class Test>
std::size_t find_first_where(std::string_view text, Test picks) {
  const auto found = std::find_if(text.begin(), text.end(), picks);
  return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// The line break, "--" and everything after the first "=" of a multipart content type, which ends
// a part; the delimiter of the first part is the same without the line break. Kept in place, as a
// browser's boundary is too long for a string without an allocation.
class part_delimiter {
public:
  // Nothing for a content type without a usable boundary.
  static std::optional<part_delimiter> of(std::string_view content_type) {
    constexpr std::string_view multipart = "multipart/";
    if (!content_type.starts_with(multipart)) return std::nullopt;
    const auto equals = content_type.find('=', multipart.size());
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view boundary = unquote(content_type.substr(equals + 1));
    if (boundary.empty() || boundary.size() > boundary_limit) return std::nullopt;
    return part_delimiter(boundary);
  }
  std::string_view first() const { return after_part().substr(2); }
  std::string_view after_part() const { return {m_text.data(), m_size}; }

private:
  static constexpr std::string_view lead = "\r\n--";
  explicit part_delimiter(std::string_view boundary) : m_size(lead.size() + boundary.size()) {
    std::copy(boundary.begin(), boundary.end(), std::copy(lead.begin(), lead.end(), m_text.begin()));
  }
  std::array<char, lead.size() + boundary_limit> m_text{};
  std::size_t m_size;
};

bool is_header_name(std::string_view name, std::string_view lower_name) {
  return std::equal(name.begin(), name.end(), lower_name.begin(), lower_name.end(),
                    [](char sent, char lower) { return am_lower_char(sent) == lower; });
}

struct parameter {
  std::string_view key;
  std::string_view value;
};

// Takes the next "key" or "key=value" pair off the front of a header value. A quoted value runs to
// its closing quote, so a semicolon or a "name=" inside a file name is no parameter of its own.
parameter next_parameter(std::string_view& text) {
  const auto key_end = find_first_where(text, [](char c) { return c == '=' || c == ';'; });
  parameter pair{trim_blanks(text.substr(0, key_end)), {}};
  if (key_end == std::string_view::npos || text[key_end] == ';') {
    text = key_end == std::string_view::npos ? std::string_view{} : text.substr(key_end + 1);
    return pair;
  }
  text.remove_prefix(key_end + 1);
  auto value_end = text.find(';');
  const auto value_start = find_first_where(text, [](char c) { return !is_blank(c); });
  if (value_start != std::string_view::npos && text[value_start] == '"') {
    const auto closing = text.find('"', value_start + 1);
    if (closing != std::string_view::npos) value_end = text.find(';', closing);
  }
  pair.value = unquote(trim_blanks(text.substr(0, value_end)));
  text = value_end == std::string_view::npos ? std::string_view{} : text.substr(value_end + 1);
  return pair;
}

// True when the header value holds the parameter name=<wanted> (value possibly quoted).
bool names_field(std::string_view disposition, std::string_view wanted) {
  while (!disposition.empty()) {
    const parameter pair = next_parameter(disposition);
    if (pair.key.empty()) return false;
    if (pair.key == "name" && pair.value == wanted) return true;
  }
  return false;
}

// What the header lines of a part say of the field sought.
enum class part_kind { unreadable, other_field, named_field };

// Reads the header lines at the front of a part, up to the empty line that ends them, leaving the
// content in the text. Read where they lie and judged as they come, as a set of the busiest
// requests reads its field this way.
part_kind read_part_headers(std::string_view& text, std::string_view name) {
  if (text.size() < shortest_part) return part_kind::unreadable;
  bool named = false;
  for (std::size_t lines = 0;; ++lines) {
    const auto line_end = text.find("\r\n");
    if (line_end == std::string_view::npos) return part_kind::unreadable;
    const std::string_view line = text.substr(0, line_end);
    text.remove_prefix(line_end + 2);
    if (line.empty()) return named ? part_kind::named_field : part_kind::other_field;
    if (lines == part_header_limit) return part_kind::unreadable;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return part_kind::unreadable;
    named = named || (is_header_name(line.substr(0, colon), "content-disposition") &&
                      names_field(trim_blanks(line.substr(colon + 1)), name));
  }
}

}  // namespace

std::optional<std::string> mg_form_value(std::string_view content_type, std::string_view body,
                                         std::string_view name) {
  const auto delimiters = part_delimiter::of(content_type);
  if (!delimiters) return std::nullopt;
  const std::string_view delimiter = delimiters->first();
  const std::string_view next_delimiter = delimiters->after_part();
  auto start = body.find(delimiter);
  if (start == std::string_view::npos) return std::nullopt;
  for (;;) {
    start += delimiter.size();
    if (body.substr(start, 2) != "\r\n") return std::nullopt;
    start += 2;
    const auto end = body.find(next_delimiter, start);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view part = body.substr(start, end - start);
    switch (read_part_headers(part, name)) {
      case part_kind::unreadable: return std::nullopt;
      case part_kind::named_field: return std::string(part);
      case part_kind::other_field: break;
    }
    start = end + 2;
  }
}
