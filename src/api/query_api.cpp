// The query API, generated from the list def_query_api.h: for each line the handler
// mg_get_<name>_query, and the wrapper invoke_query_<name> of a query with its own. Handlers run on
// the API server thread; their answer records name the list file and the query's line in it. What
// a query does is its implementation in querys.cpp.
#include "api/json_api.h"
#include "api/querys.h"
#include "base/debug.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <ratio>
#include <sstream>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

constexpr const char* query_list_file = "def_query_api.h";

// The elapsed time in ticks of 100 ns, the clock's period on the system the records are read on.
using query_ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

// Each declared parameter, in order: the first value of its key, present when not empty. Decoding
// is no part of the time measured, nor are the request map, the record and the answer.
template <std::size_t N, typename... Arguments>
void run_query(int line, const std::array<std::string_view, N>& parameters, std::string (*invoke)(Arguments...),
               am_response* response, am_request* request) {
  std::array<api_arg, N> values;
  for (std::size_t i = 0; i < N; ++i) {
    std::string value = am_query_value(request->query(), parameters[i]);
    if (!value.empty()) values[i] = std::move(value);
  }
  const auto before = std::chrono::system_clock::now();
  const std::string answer = std::apply(invoke, std::move(values));
  const auto used = std::chrono::duration_cast<query_ticks>(std::chrono::system_clock::now() - before);
  BOT_LOG_FROM(::boost::log::trivial::debug, query_list_file, line)
      << am_exchange_text(am_request_map(request), answer) << "used: " << used.count() << "[1/10000000]s";
  am_reply_json(response, answer);
}

}  // namespace

#define QUERY_PARAMETER_NAME(parameter) std::string_view(#parameter)
#define QUERY_ARGUMENT(parameter) std::move(parameter)
#define QUERY_INVOKE(name, arguments) return ack_payload_to_string({impl_query_##name arguments, 0});

#define QUERY_DEFINE_own(name) \
  std::string invoke_query_##name() { QUERY_INVOKE(name, ()) }
#define QUERY_DEFINE_action(name)
#define QUERY_DEFINE_null(name)

#define QUERY_API(name, wrapper)                                                                        \
  QUERY_DEFINE_##wrapper(name)                                                                          \
  void mg_get_##name##_query(am_response* response, am_request* request) {                             \
    run_query(__LINE__, std::array<std::string_view, 0>{}, QUERY_INVOKER(name, wrapper), response, request); \
  }
#define QUERY_API_SAME(name, query)                                                                      \
  void mg_get_##name##_query(am_response* response, am_request* request) {                              \
    run_query(__LINE__, std::array<std::string_view, 0>{}, QUERY_INVOKER(query, own), response, request); \
  }
#define QUERY_API_PARAMS(name, ...)                                                                          \
  std::string invoke_query_##name(ACTION_FIELDS(ACTION_PARAMETER, __VA_ARGS__)) {                           \
    QUERY_INVOKE(name, (ACTION_FIELDS(QUERY_ARGUMENT, __VA_ARGS__)))                                         \
  }                                                                                                          \
  void mg_get_##name##_query(am_response* response, am_request* request) {                                  \
    run_query(__LINE__, std::array{ACTION_FIELDS(QUERY_PARAMETER_NAME, __VA_ARGS__)}, invoke_query_##name,   \
              response, request);                                                                            \
  }
#include "api/def_query_api.h"
#undef QUERY_API
#undef QUERY_API_SAME
#undef QUERY_API_PARAMS

namespace {
constexpr std::size_t query_table_room = 100;
}  // namespace

std::vector<api_route_t> api_query_routes() {
  std::vector<api_route_t> table;
  table.reserve(query_table_room);
#define QUERY_API(name, ...) table.push_back({"/" #name, mg_get_##name##_query, std::nullopt});
#define QUERY_API_SAME(name, query) QUERY_API(name)
#define QUERY_API_PARAMS(name, ...) QUERY_API(name)
#include "api/def_query_api.h"
#undef QUERY_API
#undef QUERY_API_SAME
#undef QUERY_API_PARAMS
  return table;
}
