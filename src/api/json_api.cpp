#include "api/json_api.h"

#include "api/release_waiter.h"
#include "api/stored_answer.h"
#include "automatic/bnw_automatic.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/signals.h"
#include "base/paths.h"
#include "machine/zu_registry.h"
#include "net/am_files.h"
#include "options/option_views.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "run/bnw.h"
#include "store/config.h"
#include "store/identity.h"

#include <algorithm>
#include <array>
#include <memory>

// ---- route tables -------------------------------------------------------------------------------------

namespace {
constexpr std::size_t action_table_room = 100;
constexpr std::size_t other_table_room = 100;
constexpr std::size_t option_table_room = 200;
}  // namespace

std::vector<api_route_t> api_action_routes() {
  std::vector<api_route_t> table;
  table.reserve(action_table_room);
#define ACTION_API(name, wrapper) table.push_back({"/" #name, std::nullopt, mg_post_##name##_action});
#define ACTION_API_FORM(name, ...) ACTION_API(name, own)
#include "api/def_action_api.h"
#undef ACTION_API
#undef ACTION_API_FORM
  return table;
}

std::vector<api_route_t> api_option_routes() {
  std::vector<api_route_t> table;
  table.reserve(option_table_room);
#define OPTION_API(name) table.push_back({"/" #name, mg_get_##name##_option, mg_post_##name##_option});
#include "options/def_option_api.h"
#undef OPTION_API
  return table;
}

std::vector<api_route_t> api_other_routes() {
  struct row {
    const char* path;
    void (*get)(am_response*, am_request*);
    void (*post)(am_response*, am_request*);
  };
  static constexpr std::array rows{
      row{"/job/conf", mg_get_job_conf_other, nullptr},
      row{"/project/conf", mg_get_project_conf_other, nullptr},
      row{"/session/conf", mg_get_session_conf_other, nullptr},
      row{"/automatic/machine/start", mg_get_automatic_machine_start_other, nullptr},
      row{"/automatic/machine/stop", mg_get_automatic_machine_stop_other, nullptr},
      row{"/automatic/machine/cleanup", mg_get_automatic_machine_cleanup_other, nullptr},
      row{"/automatic/machine/reset", mg_get_automatic_machine_reset_other, nullptr},
      row{"/automatic/machine/release", mg_get_automatic_machine_release_other, nullptr},
      row{"/machine/info", mg_get_machine_info_other, nullptr},
      row{"/", nullptr, mg_root_other},
      row{"/configs", mg_get_configs_other, nullptr},
      row{"/options", mg_get_options_other, mg_post_options_other},
      row{"/options_s", nullptr, mg_post_options_s_other},
      row{"/options_with", mg_options_with_other, mg_options_with_other},
      row{"/list/all/apis", mg_get_list_all_apis_other, nullptr},
      row{"/b", mg_root_other, nullptr},
      row{"/c", mg_root_other, nullptr},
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

std::vector<api_route_t> api_page_routes() {
  return {am_file_route("/", [] { return path_system() / "resources"; })};
}

std::span<const api_route_family> api_route_families() {
  static constexpr std::array families{
      api_route_family{"", api_page_routes},
      api_route_family{"/api/v3/json/action", api_action_routes},
      api_route_family{"/api/v3/json/query", api_query_routes},
      api_route_family{"/api/v3/json/option", api_option_routes},
      api_route_family{"/api/v3/json/other", api_other_routes},
  };
  return families;
}

// ---- answer envelope ----------------------------------------------------------------------------------

std::string ack_payload_to_string(ack_payload envelope) {
  return json_object_text().add_integer("ack", envelope.ack).add_value("payload", envelope.payload).text();
}

std::string ack_payload_json_to_string(std::string_view payload) {
  return json_object_text().add_integer("ack", 0).add_json("payload", payload).text();
}

std::string invoke_null_payload() { return ack_payload_to_string({Json::Value(), 0}); }

// ---- the "other" family -------------------------------------------------------------------------------

namespace {

// Logs the exchange at debug and answers the text.
void answer_text(am_response* response, am_request* request, const std::string& text) {
  BOT_LOG(debug) << am_exchange_text(am_request_map(request), text);
  am_reply_json(response, text);
}

// The value as compact JSON.
void answer_json(am_response* response, am_request* request, const Json::Value& value) {
  answer_text(response, request, json_to_string(value));
}

constexpr std::string_view json_content_type = "application/json";
constexpr const char* json_refusal = "I only accept: Content-Type: application/json";

// What a JSON-body route does with the parsed body, the severities of its records, and whether its
// answer waits until the options it set are in the settings file.
struct json_body_route {
  Json::Value (*step)(const Json::Value& body);
  bot_severity answer_severity;
  bot_severity failure_severity;
  bool sets;
};

struct json_body_state {
  am_response* response;
  request_map_t map;
  std::string body;
};

void log_json_exchange(const json_body_route& route, const request_map_t& map, const std::string& answer,
                       bool failed) {
  BOT_LOG_FROM(failed ? route.failure_severity : route.answer_severity, __FILE__, __LINE__)
      << am_exchange_text(map, answer);
}

void run_json_body(const json_body_route& route, json_body_state& state) {
  try {
    std::string text = json_to_string(route.step(string_to_json(state.body)));
    if (route.sets) {
      answer_once_stored(state.response, std::move(text), [&route, map = state.map](const std::string& answer,
                                                                                     bool failed) {
        log_json_exchange(route, map, answer, failed);
      });
      return;
    }
    log_json_exchange(route, state.map, text, false);
    am_reply_json(state.response, text);
  } catch (...) {
    const Json::Value error = error_answer_of_current_exception();
    log_json_exchange(route, state.map, json_to_string(error), true);
    am_reply_error(state.response, error);
  }
}

// Refuses a content type other than JSON before the body is read; the busy guard comes after that
// test. The body is parsed and handed to the route's step once its last chunk is in.
void read_json_body(am_response* response, am_request* request, const json_body_route& route, bool busy_guard) {
  if (!request->header("content-type").starts_with(json_content_type)) {
    const std::string text = json_to_string(Json::Value(json_refusal));
    BOT_LOG(debug) << am_exchange_text(am_request_map(request), text);
    response->write_status(am_internal_error_status);
    am_reply_json(response, text);
    return;
  }
  if (busy_guard && zubal_busy_p()) BOT_THROW(BE_GENERIC, "Machine is busy.");
  response->on_aborted([] {});
  auto state = std::make_shared<json_body_state>(json_body_state{response, am_request_map(request), {}});
  response->on_data([state, &route](std::string_view chunk, bool last) {
    state->body.append(chunk);
    if (last) run_json_body(route, *state);
  });
}

std::function<void()> machine_reload;

Json::Value set_options_and_reload(const Json::Value& body) {
  options_from_json(body);
  api_reload_and_refresh();
  return options_to_json();
}

Json::Value set_options(const Json::Value& body) {
  options_from_json(body);
  return options_to_json();
}

using enum boost::log::trivial::severity_level;
constexpr json_body_route options_route{set_options_and_reload, trace, error, true};
constexpr json_body_route options_s_route{set_options, debug, debug, true};
constexpr json_body_route options_with_route{options_with_to_json, debug, debug, false};

}  // namespace

void api_set_machine_reload(std::function<void()> reload) { machine_reload = std::move(reload); }

void api_reload_and_refresh() {
  if (machine_reload) machine_reload();
  sig_view_refresh();
}

void mg_get_automatic_machine_start_other(am_response* response, am_request* request) {
  answer_json(response, request, option_ack_json(brave::f_brave_start()));
}

void mg_get_automatic_machine_stop_other(am_response* response, am_request* request) {
  answer_json(response, request, bnw::bnw_stop());
}

void mg_get_automatic_machine_cleanup_other(am_response* response, am_request* request) {
  answer_json(response, request, option_ack_json(brave::f_brave_cleanup()));
}

void mg_get_automatic_machine_reset_other(am_response* response, am_request* request) {
  answer_json(response, request, option_ack_json(bnw::bnw_reset()));
}

void mg_get_automatic_machine_release_other(am_response* response, am_request* request) {
  answer_at_job_release(response, request);
}

void mg_root_other(am_response* response, am_request* request) { answer_at_job_release(response, request); }

void mg_get_job_conf_other(am_response* response, am_request* request) {
  answer_json(response, request, this_job_json());
}

void mg_get_project_conf_other(am_response* response, am_request* request) {
  answer_json(response, request, this_project_json());
}

void mg_get_session_conf_other(am_response* response, am_request* request) {
  answer_json(response, request, session_info_json());
}

void mg_get_machine_info_other(am_response* response, am_request* request) {
  answer_text(response, request, machine_info_s());
}

void mg_get_configs_other(am_response* response, am_request* request) {
  answer_json(response, request, conf_to_json());
}

void mg_get_options_other(am_response* response, am_request* request) {
  answer_json(response, request, options_to_json());
}

void mg_post_options_other(am_response* response, am_request* request) {
  read_json_body(response, request, options_route, true);
}

void mg_post_options_s_other(am_response* response, am_request* request) {
  read_json_body(response, request, options_s_route, false);
}

void mg_options_with_other(am_response* response, am_request* request) {
  read_json_body(response, request, options_with_route, false);
}

namespace {

// Only the routes of the four tables are listed: the embedded pages, under the empty base, are
// files the server hands out, as "/hello" is an answer of its own.
bool listed_route(std::string_view path) {
  const auto families = api_route_families();
  return std::any_of(families.begin(), families.end(), [path](const api_route_family& family) {
    return !family.base.empty() && path.starts_with(family.base);
  });
}

}  // namespace

void mg_get_list_all_apis_other(am_response* response, am_request* request) {
  Json::Value routes(Json::arrayValue);
  for (const auto& [path, route] : am_route_map()) {
    if (!listed_route(path)) continue;
    Json::Value entry;
    entry["url"] = path;
    if (route.get) entry["method"] = "GET";
    routes.append(std::move(entry));
  }
  answer_json(response, request, routes);
}

void mg_null_other(am_response* response, am_request*) { am_reply_json(response, json_to_styled_string(Json::Value())); }
