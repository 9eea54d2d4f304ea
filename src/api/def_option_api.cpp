// The option API, generated from the list def_option_api.h: for each line, the read handler
// mg_get_<name>_option, the write handler mg_post_<name>_option and its set body
// mg_post_<name>_option_body. All run on the API server thread; none tests the busy state.
// Their log records name the list file and the option's line in it.
#include "api/json_api.h"
#include "api/stored_answer.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "net/mg_utils.h"
#include "options/options.h"

#include <optional>
#include <utility>

namespace {

using option_getter = std::string (*)();
using option_setter = void (*)(const std::string&);

#define LOG_OPTION_EXCHANGE(id, map, answer) \
  BOT_LOG_FROM(::boost::log::trivial::debug, option_api_list_file, option_at(id).api_line) << am_exchange_text(map, answer)

// {"value": <text>}; a failing getter leaves before anything is logged or sent. The request map is
// made only for a record that is written: reads are the busiest requests of the API.
void read_option(option_id id, option_getter get, am_response* response, am_request* request) {
  const std::string text = json_to_string_member("value", get());
  LOG_OPTION_EXCHANGE(id, am_request_map(request), text);
  am_reply_json(response, text);
}

// The answer to a set that went through, the same text every time: made once, since writes are
// among the busiest requests of the API.
const std::string& acknowledged_text() {
  static const std::string text = json_to_string(option_ack_json(true));
  return text;
}

std::string refused_text() {
  Json::Value answer = option_ack_json(false);
  answer["info"] = "value is not present.";
  return json_to_string(answer);
}

// The field "value" goes to the setter as sent, and the acknowledgement waits until it is in the
// settings file; a failing setter leaves without answer (the form reader answers it).
void write_option(option_id id, option_setter set, am_response* response, std::string_view content_type,
                  std::string_view body, const am_request& request) {
  const auto value = mg_form_value(content_type, body, "value");
  if (!value) {
    const std::string text = refused_text();
    LOG_OPTION_EXCHANGE(id, am_request_map(&request), text);
    am_reply_json(response, text);
    return;
  }
  set(*value);
  // The request goes with its handler: the answer's record keeps its map, made only when it is written.
  std::optional<request_map_t> map;
  if (log_severity_passes(bot_severity::debug)) map = am_request_map(&request);
  answer_once_stored(response, acknowledged_text(), [id, map = std::move(map)](const std::string& answer, bool) {
    if (map) LOG_OPTION_EXCHANGE(id, *map, answer);
  });
}

}  // namespace

Json::Value option_ack_json(bool ack) {
  Json::Value answer(Json::objectValue);
  answer["ack"] = ack;
  return answer;
}

#define OPTION_API(name)                                                                                  \
  void mg_get_##name##_option(am_response* response, am_request* request) {                              \
    read_option(option_id::name, option_##name##_get, response, request);                                \
  }                                                                                                       \
  void mg_post_##name##_option_body(am_response* response, std::string_view content_type,                \
                                    std::string_view body, const am_request& request) {                   \
    write_option(option_id::name, option_##name##_set, response, content_type, body, request);          \
  }                                                                                                       \
  void mg_post_##name##_option(am_response* response, am_request* request) {                             \
    mg_read_form(response, request,                                                                       \
                 [response](std::string_view content_type, std::string_view body, const am_request& request) { \
                   mg_post_##name##_option_body(response, content_type, body, request);                  \
                 });                                                                                      \
  }
#include "options/def_option_api.h"
#undef OPTION_API
