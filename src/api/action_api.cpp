// The action API, generated from the list def_action_api.h: for each line the handler
// mg_post_<name>_action, for a form action its form body mg_post_<name>_action_body, and the
// wrapper invoke_action_<name> of an action with its own. Handlers and form bodies run on the API
// server thread; their records (the busy refusal, the answer) name the list file and the action's
// line in it. What an action does is its implementation in actions.cpp.
#include "api/actions.h"
#include "api/json_api.h"
#include "base/botex.h"
#include "base/debug.h"
#include "machine/zu_registry.h"
#include "net/mg_utils.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

constexpr const char* action_list_file = "def_action_api.h";

// The busy guard: a test, not a lock, made once the request's head is in.
void refuse_while_busy(int line) {
  if (zubal_busy_p()) bot_throw(BE_GENERIC, "Machine is busy.", action_list_file, line);
}

void answer_action(int line, am_response* response, const am_request& request, const std::string& answer) {
  BOT_LOG_FROM(::boost::log::trivial::debug, action_list_file, line)
      << am_exchange_text(am_request_map(&request), answer);
  am_reply_json(response, answer);
}

// An action without fields never reads the body, whatever its content type.
void run_action(int line, std::string (*invoke)(), am_response* response, am_request* request) {
  refuse_while_busy(line);
  answer_action(line, response, *request, invoke());
}

using action_form_body = void (*)(am_response*, std::string_view, std::string_view, const am_request&);

void read_action_form(int line, action_form_body body, am_response* response, am_request* request) {
  refuse_while_busy(line);
  mg_read_form(response, request,
               [body, response](std::string_view content_type, std::string_view text, const am_request& request) {
                 body(response, content_type, text, request);
               });
}

// Every field is sought over the whole body, in the list's order, and reaches the wrapper as it
// was sent. The head's busy test came before the body: a job started while the body was on its way
// must not find the action running beside it, so the test is made again.
template <std::size_t N, typename... Arguments>
void run_form_body(int line, const std::array<std::string_view, N>& fields, std::string (*invoke)(Arguments...),
                   am_response* response, std::string_view content_type, std::string_view body,
                   const am_request& request) {
  refuse_while_busy(line);
  std::array<api_arg, N> values;
  for (std::size_t i = 0; i < N; ++i) values[i] = mg_form_value(content_type, body, fields[i]);
  answer_action(line, response, request, std::apply(invoke, std::move(values)));
}

}  // namespace

#define ACTION_FIELD_NAME(field) std::string_view(#field)
#define ACTION_ARGUMENT(field) std::move(field)
// The envelope of the implementation's payload.
#define ACTION_INVOKE(name, arguments) return ack_payload_to_string({impl_action_##name arguments, 0});

#define ACTION_DEFINE_own(name) \
  std::string invoke_action_##name() { ACTION_INVOKE(name, ()) }
#define ACTION_DEFINE_text(name) \
  std::string invoke_action_##name() { return ack_payload_json_to_string(impl_action_##name()); }
#define ACTION_DEFINE_null(name)

#define ACTION_API(name, wrapper)                                            \
  ACTION_DEFINE_##wrapper(name)                                              \
  void mg_post_##name##_action(am_response* response, am_request* request) { \
    run_action(__LINE__, ACTION_INVOKER(name, wrapper), response, request);  \
  }
#define ACTION_API_FORM(name, ...)                                                                         \
  std::string invoke_action_##name(ACTION_FIELDS(ACTION_PARAMETER, __VA_ARGS__)) {                        \
    ACTION_INVOKE(name, (ACTION_FIELDS(ACTION_ARGUMENT, __VA_ARGS__)))                                     \
  }                                                                                                        \
  void mg_post_##name##_action_body(am_response* response, std::string_view content_type,                  \
                                    std::string_view body, const am_request& request) {                    \
    run_form_body(__LINE__, std::array{ACTION_FIELDS(ACTION_FIELD_NAME, __VA_ARGS__)}, invoke_action_##name, \
                  response, content_type, body, request);                                                  \
  }                                                                                                        \
  void mg_post_##name##_action(am_response* response, am_request* request) {                               \
    read_action_form(__LINE__, mg_post_##name##_action_body, response, request);                           \
  }
#include "api/def_action_api.h"
#undef ACTION_API
#undef ACTION_API_FORM
