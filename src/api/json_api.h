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
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- route tables -------------------------------------------------------------------------------------

// The families in the order the map takes them; a later family would win a shared full path.
std::span<const api_route_family> api_route_families();

// 128 records, one per line of def_option_api.h: GET mg_get_<name>_option, POST mg_post_<name>_option.
std::vector<api_route_t> api_option_routes();
// The "other" family.
std::vector<api_route_t> api_other_routes();

// ---- answer envelope ----------------------------------------------------------------------------------

struct ack_payload {
  Json::Value payload;
  std::int32_t ack = 0;
};

// {"ack":0,"payload":<payload>}, compact.
std::string ack_payload_to_string(ack_payload envelope);
// {"ack":0,"payload":null}
std::string invoke_null_payload();

// ---- the option API (def_option_api.cpp) ---------------------------------------------------------------

// {"ack": ack}
Json::Value option_ack_json(bool ack);

// For every line of def_option_api.h: GET answers {"value": <text>}; POST hands the set body to the
// form reader, which runs it once the body is in: the form field "value" goes to option_<name>_set
// and the answer is {"ack":true}, or {"ack":false,"info":"value is not present."} without it.
#define OPTION_API(name)                                                                                \
  void mg_get_##name##_option(am_response* response, am_request* request);                             \
  void mg_post_##name##_option(am_response* response, am_request* request);                            \
  void mg_post_##name##_option_body(am_response* response, std::string content_type, std::string body, \
                                    request_map_t map);
#include "options/def_option_api.h"
#undef OPTION_API

// ---- the "other" family -------------------------------------------------------------------------------

// What POST /api/v3/json/other/options runs after it has set the options: the machine reload,
// installed by the boot's wiring. Without one the options are set and nothing is rebuilt.
void api_set_machine_reload(std::function<void()> reload);

void mg_get_options_other(am_response* response, am_request* request);
void mg_post_options_other(am_response* response, am_request* request);
void mg_post_options_s_other(am_response* response, am_request* request);
void mg_options_with_other(am_response* response, am_request* request);
void mg_get_list_all_apis_other(am_response* response, am_request* request);
void mg_null_other(am_response* response, am_request* request);
