// The JSON API's route tables, its answer envelope and the handlers of the "other" family.
//
// The server (net/am.h) serves api_route_families(), one table per family; each table
// function builds a new sequence on every call. The handlers run on the API server thread; the
// envelope functions are stateless and run on any thread (HTTP handlers and scripts alike).
#pragma once

#include "net/am.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- route tables -------------------------------------------------------------------------------------

// The families in the order the map takes them; a later family would win a shared full path.
std::span<const api_route_family> api_route_families();

// 82 records, one per line of def_action_api.h, in its order: POST mg_post_<name>_action only.
std::vector<api_route_t> api_action_routes();
// 128 records, one per line of def_option_api.h: GET mg_get_<name>_option, POST mg_post_<name>_option.
std::vector<api_route_t> api_option_routes();
// The "other" family.
std::vector<api_route_t> api_other_routes();
// The embedded pages and their libraries, under the empty base: one prefix route "/" serving the
// files of <home>/resources ("/<page>.html", "/res/<library>").
std::vector<api_route_t> api_page_routes();

// ---- answer envelope ----------------------------------------------------------------------------------

struct ack_payload {
  Json::Value payload;
  std::int32_t ack = 0;
};

// {"ack":0,"payload":<payload>}, compact.
std::string ack_payload_to_string(ack_payload envelope);
// The same envelope around a payload written as JSON text already.
std::string ack_payload_json_to_string(std::string_view payload);
// {"ack":0,"payload":null}
std::string invoke_null_payload();

// ---- the option API (def_option_api.cpp) ---------------------------------------------------------------

// {"ack": ack}
Json::Value option_ack_json(bool ack);

// For every line of def_option_api.h: GET answers {"value": <text>}; POST hands the set body to the
// form reader, which runs it once the body is in: the form field "value" goes to option_<name>_set
// and the answer is {"ack":true} once the value is in the settings file (stored_answer.h), or
// {"ack":false,"info":"value is not present."} without it.
#define OPTION_API(name)                                                                                \
  void mg_get_##name##_option(am_response* response, am_request* request);                             \
  void mg_post_##name##_option(am_response* response, am_request* request);                            \
  void mg_post_##name##_option_body(am_response* response, std::string_view content_type,              \
                                    std::string_view body, const am_request& request);
#include "options/def_option_api.h"
#undef OPTION_API

// ---- the action API (action_api.cpp) -------------------------------------------------------------------

// An action's argument: absent, or the text of its form field (of the script's string), unchanged.
using api_arg = std::optional<std::string>;

// ACTION_FIELDS(m, fields...): m(field) for each of the one to four fields of a form action, comma
// separated.
#define ACTION_FIELD_COUNT(...) ACTION_FIELD_COUNT_(__VA_ARGS__, 4, 3, 2, 1, 0)
#define ACTION_FIELD_COUNT_(a, b, c, d, n, ...) n
#define ACTION_JOIN(a, b) ACTION_JOIN_(a, b)
#define ACTION_JOIN_(a, b) a##b
#define ACTION_FIELDS(m, ...) ACTION_JOIN(ACTION_FIELDS_, ACTION_FIELD_COUNT(__VA_ARGS__))(m, __VA_ARGS__)
#define ACTION_FIELDS_1(m, a) m(a)
#define ACTION_FIELDS_2(m, a, b) m(a), m(b)
#define ACTION_FIELDS_3(m, a, b, c) m(a), m(b), m(c)
#define ACTION_FIELDS_4(m, a, b, c, d) m(a), m(b), m(c), m(d)
#define ACTION_PARAMETER(field) api_arg field

// ACTION_INVOKER(name, wrapper): the wrapper function that answers the line ACTION_API(name, wrapper).
#define ACTION_INVOKER(name, wrapper) ACTION_INVOKER_##wrapper(name)
#define ACTION_INVOKER_own(name) invoke_action_##name
#define ACTION_INVOKER_text(name) invoke_action_##name
#define ACTION_INVOKER_null(name) invoke_null_payload

// For every line of def_action_api.h the handler, which refuses with BE_GENERIC "Machine is busy."
// while a job is claimed or runs. An action without fields then calls its wrapper; a form action
// hands its form body to the form reader, which runs it once the body is in: the body refuses in
// the same way while a job has started meanwhile, reads the fields and calls the wrapper. Every
// answered action leaves a debug record of the exchange. invoke_action_<name> returns
// {"ack":0,"payload":<the implementation's value>} or throws; any thread (scripts call it too).
#define ACTION_WRAPPER_own(name) std::string invoke_action_##name();
#define ACTION_WRAPPER_text(name) ACTION_WRAPPER_own(name)
#define ACTION_WRAPPER_null(name)
#define ACTION_API(name, wrapper)                                      \
  void mg_post_##name##_action(am_response* response, am_request* request); \
  ACTION_WRAPPER_##wrapper(name)
#define ACTION_API_FORM(name, ...)                                                                      \
  void mg_post_##name##_action(am_response* response, am_request* request);                             \
  void mg_post_##name##_action_body(am_response* response, std::string_view content_type,              \
                                    std::string_view body, const am_request& request);                  \
  std::string invoke_action_##name(ACTION_FIELDS(ACTION_PARAMETER, __VA_ARGS__));
#include "api/def_action_api.h"
#undef ACTION_API
#undef ACTION_API_FORM
#undef ACTION_WRAPPER_own
#undef ACTION_WRAPPER_text
#undef ACTION_WRAPPER_null

// ---- the query API (query_api.cpp) --------------------------------------------------------------------

// 62 records, one per line of def_query_api.h, in its order: GET mg_get_<name>_query only.
std::vector<api_route_t> api_query_routes();

// QUERY_INVOKER(name, wrapper): the wrapper function that answers the line QUERY_API(name, wrapper).
#define QUERY_INVOKER(name, wrapper) QUERY_INVOKER_##wrapper(name)
#define QUERY_INVOKER_own(name) invoke_query_##name
#define QUERY_INVOKER_action(name) invoke_action_##name
#define QUERY_INVOKER_null(name) invoke_null_payload

// For every line of def_query_api.h the handler, which takes the declared parameters from the query
// string (a key's first value, decoded; an empty value is absent), times the wrapper's call, leaves a
// debug record of the exchange ending "used: " and the ticks, and answers. No busy test: queries are
// answered while a job runs. invoke_query_<name> returns {"ack":0,"payload":<the implementation's
// value>} or throws; any thread (scripts call it too). The parameters of a QUERY_API_PARAMS line use
// ACTION_FIELDS, so a query takes one to three of them.
#define QUERY_WRAPPER_own(name) std::string invoke_query_##name();
#define QUERY_WRAPPER_action(name)
#define QUERY_WRAPPER_null(name)
#define QUERY_API(name, wrapper)                                           \
  void mg_get_##name##_query(am_response* response, am_request* request); \
  QUERY_WRAPPER_##wrapper(name)
#define QUERY_API_SAME(name, query) void mg_get_##name##_query(am_response* response, am_request* request);
#define QUERY_API_PARAMS(name, ...)                                        \
  void mg_get_##name##_query(am_response* response, am_request* request); \
  std::string invoke_query_##name(ACTION_FIELDS(ACTION_PARAMETER, __VA_ARGS__));
#include "api/def_query_api.h"
#undef QUERY_API
#undef QUERY_API_SAME
#undef QUERY_API_PARAMS
#undef QUERY_WRAPPER_own
#undef QUERY_WRAPPER_action
#undef QUERY_WRAPPER_null

// ---- the "other" family -------------------------------------------------------------------------------

// The machine reload that POST /api/v3/json/other/options runs after it has set the options, and
// the reload actions: installed by the boot's wiring. Without one nothing is rebuilt.
void api_set_machine_reload(std::function<void()> reload);
// That reload, then sig_view_refresh; on the caller's thread.
void api_reload_and_refresh();

// The current job, project and session records, null without one.
void mg_get_job_conf_other(am_response* response, am_request* request);
void mg_get_project_conf_other(am_response* response, am_request* request);
void mg_get_session_conf_other(am_response* response, am_request* request);
// The machine information object; the machine configuration object.
void mg_get_machine_info_other(am_response* response, am_request* request);
void mg_get_configs_other(am_response* response, am_request* request);
// The run-control routes: start and cleanup answer {"ack": <started>}, reset {"ack": <reset>} (false
// while a job is claimed), stop the bare boolean whether a job was running when it asked it to
// stop; release answers {"ack":true} once the last job thread has ended (release_waiter.h).
void mg_get_automatic_machine_start_other(am_response* response, am_request* request);
void mg_get_automatic_machine_stop_other(am_response* response, am_request* request);
void mg_get_automatic_machine_cleanup_other(am_response* response, am_request* request);
void mg_get_automatic_machine_reset_other(am_response* response, am_request* request);
void mg_get_automatic_machine_release_other(am_response* response, am_request* request);
// POST "/", GET "/b" and "/c": as the release route.
void mg_root_other(am_response* response, am_request* request);
void mg_get_options_other(am_response* response, am_request* request);
// POST "/options" and "/options_s" answer the all-options object once the options set are in the
// settings file (stored_answer.h).
void mg_post_options_other(am_response* response, am_request* request);
void mg_post_options_s_other(am_response* response, am_request* request);
void mg_options_with_other(am_response* response, am_request* request);
void mg_get_list_all_apis_other(am_response* response, am_request* request);
void mg_null_other(am_response* response, am_request* request);
