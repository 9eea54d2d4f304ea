#include "json_api.h"

#include "debug.h"
#include "json_utils.h"

#include <array>

// ---- route tables -------------------------------------------------------------------------------------

namespace {
constexpr std::size_t other_table_room = 100;
}  // namespace

std::vector<api_route_t> api_other_routes() {
  struct row {
    const char* path;
    void (*get)(am_response*, am_request*);
    void (*post)(am_response*, am_request*);
  };
  static constexpr std::array rows{
      row{"/list/all/apis", mg_get_list_all_apis_other, nullptr},
      row{"/source", mg_null_other, mg_null_other},
      row{"/sink", mg_null_other, mg_null_other},
  };
  std::vector<api_route_t> table;
  table.reserve(other_table_room);
  for (const auto& [path, get, post] : rows) {
    api_route_t route{path, std::nullopt, std::nullopt};
    if (get) route.get = get;
    if (post) route.post = post;
    table.push_back(std::move(route));
  }
  return table;
}

std::span<const api_route_family> api_route_families() {
  static constexpr std::array families{
      api_route_family{"/api/v3/json/other", api_other_routes},
  };
  return families;
}

// ---- answer envelope ----------------------------------------------------------------------------------

std::string ack_payload_to_string(ack_payload envelope) {
  Json::Value root;
  root["ack"] = envelope.ack;
  root["payload"] = std::move(envelope.payload);
  return json_to_string(root);
}

std::string invoke_null_payload() { return ack_payload_to_string({Json::Value(), 0}); }

// ---- the "other" family -------------------------------------------------------------------------------

namespace {

// Logs the exchange at debug and answers the value as compact JSON.
void answer_json(am_response* response, am_request* request, const Json::Value& value) {
  const std::string text = json_to_string(value);
  BOT_LOG(debug) << am_exchange_text(am_request_map(request), text);
  am_reply_json(response, text);
}

}  // namespace

void mg_get_list_all_apis_other(am_response* response, am_request* request) {
  Json::Value routes(Json::arrayValue);
  for (const auto& [path, route] : api_route_map) {
    Json::Value entry;
    entry["url"] = path;
    if (route.get) entry["method"] = "GET";
    routes.append(std::move(entry));
  }
  answer_json(response, request, routes);
}

void mg_null_other(am_response* response, am_request*) { am_reply_json(response, json_to_styled_string(Json::Value())); }
