// Fuzz target of the form reader (net/mg_utils.h): one request's content type and body go through
// mg_read_form as the server hands a body over, once whole and once in chunks of random sizes, and
// the handler looks fields up with mg_form_value. Both feeds must give the handler the same
// content type and the very bytes of the body, and the same answer; the handler's lookups must
// match a lookup on the body as given; a value found must be a piece of the body; and a request
// that is not multipart/form-data and has a body must be refused without running the handler.
//
// The input is "<content type>\n<field name>\n<body>"; a missing line counts as empty. The chunk
// sizes follow from a hash of the input, so that a replay feeds the same chunks.
#include "fuzz_support.h"

#include "base/json_utils.h"
#include "net/am.h"
#include "net/mg_utils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct form_input {
  std::string_view content_type;
  std::string_view name;
  std::string_view body;
};

std::string_view take_line(std::string_view& text) {
  const auto end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return line;
}

form_input split_input(std::string_view text) {
  form_input input;
  input.content_type = take_line(text);
  input.name = take_line(text);
  input.body = text;
  return input;
}

// The fields every lookup asks for: the input's own and the one the option routes read.
std::vector<std::string> looked_up_names(const form_input& input) { return {std::string(input.name), "value"}; }

// The body as one last chunk, or cut in pieces with a last chunk that may be empty, as the server
// hands it over.
std::vector<std::string_view> whole(std::string_view body) { return {body}; }

std::vector<std::string_view> in_chunks(std::string_view body, std::string_view input) {
  fuzz_chunk_sizes sizes(input);
  std::vector<std::string_view> chunks = fuzz_chunks(body, sizes);
  chunks.push_back({});
  return chunks;
}

// What one feed gave: what the handler saw and the answer.
struct form_outcome {
  bool handler_ran = false;
  std::string content_type;
  std::string body;
  std::vector<std::optional<std::string>> values;
  unsigned status = 0;
  std::string reason;
  std::string header_lines;
  std::string answer;
  bool operator==(const form_outcome&) const = default;
};

// The handler answers the fields it looked up as JSON, null for an absent one, and fails on the
// value "fail", as a form action that refuses its value does.
form_outcome read_form(const form_input& input, const std::vector<std::string_view>& chunks) {
  // An empty body comes with the length a client gives it, which the reader accepts whatever the
  // content type.
  std::vector<std::pair<std::string, std::string>> headers{{"content-type", std::string(input.content_type)}};
  if (input.body.empty()) headers.emplace_back("content-length", "0");
  am_request request("post", "/form", std::move(headers));
  am_response response;
  form_outcome outcome;
  mg_read_form(&response, &request, [&](std::string_view content_type, std::string_view body, const am_request&) {
    outcome.handler_ran = true;
    outcome.content_type = content_type;
    outcome.body = body;
    Json::Value answer(Json::objectValue);
    for (const auto& name : looked_up_names(input)) {
      outcome.values.push_back(mg_form_value(content_type, body, name));
      answer[name] = outcome.values.back() ? Json::Value(*outcome.values.back()) : Json::Value();
      if (outcome.values.back() == "fail") throw std::runtime_error("the field " + name + " failed.");
    }
    am_reply_json(&response, json_to_string(answer));
  });
  if (response.wants_body()) {
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) response.data()(chunks[i], false);
    // Released before its last call, as the server does.
    const auto last = std::move(response.data());
    response.data() = {};
    last(chunks.back(), true);
  }
  if (!response.ended()) fuzz_fault("the form reader left the request without answer");
  outcome.status = response.status_code();
  outcome.reason = response.status_reason();
  outcome.header_lines = response.header_lines();
  outcome.answer = response.body();
  return outcome;
}

void check_refusal(const form_input& input, const form_outcome& outcome) {
  if (input.content_type.starts_with("multipart/form-data;") || input.body.empty()) {
    if (!outcome.handler_ran) fuzz_fault("a multipart/form-data request or an empty body was refused");
    return;
  }
  if (outcome.handler_ran) fuzz_fault("the handler ran on a request that is not multipart/form-data");
  if (outcome.status != 501 || outcome.answer != "multipart/form-data; only")
    fuzz_fault("a request that is not multipart/form-data got another answer than the refusal", outcome.answer);
}

void check_lookups(const form_input& input, const form_outcome& outcome) {
  if (!outcome.handler_ran) return;
  if (outcome.content_type != input.content_type) fuzz_fault("the handler got another content type");
  if (outcome.body != input.body) fuzz_fault("the handler got other bytes than the body");
  const auto names = looked_up_names(input);
  for (std::size_t i = 0; i < outcome.values.size(); ++i) {
    const auto& value = outcome.values[i];
    if (value != mg_form_value(input.content_type, input.body, names[i]))
      fuzz_fault("a lookup in the handler differs from a lookup on the body", names[i]);
    if (value && input.body.find(*value) == std::string_view::npos)
      fuzz_fault("a value found is no piece of the body", names[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const form_input input = split_input(text);
  const form_outcome at_once = read_form(input, whole(input.body));
  const form_outcome chunked = read_form(input, in_chunks(input.body, text));
  if (!(at_once == chunked)) fuzz_fault("the body read whole and in chunks gave different outcomes", chunked.answer);
  check_refusal(input, at_once);
  check_lookups(input, at_once);
  return 0;
}
