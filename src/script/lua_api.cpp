#include "script/lua_api.h"

#include "api/json_api.h"
#include "lua/lua_bind.h"
#include "options/options.h"

// Every global is bound to the very function its route calls: the binding layer reads one argument
// per parameter of that function, an optional text for a wrapper and a text for a setter.

void lua_register_queries(lua_State* L) {
#define QUERY_API(name, wrapper) luab::set_function(L, "query_" #name, &QUERY_INVOKER(name, wrapper));
#define QUERY_API_SAME(name, query) luab::set_function(L, "query_" #name, &invoke_query_##query);
#define QUERY_API_PARAMS(name, ...) luab::set_function(L, "query_" #name, &invoke_query_##name);
#include "api/def_query_api.h"
#undef QUERY_API
#undef QUERY_API_SAME
#undef QUERY_API_PARAMS
}

void lua_register_actions(lua_State* L) {
#define ACTION_API(name, wrapper) luab::set_function(L, "action_" #name, &ACTION_INVOKER(name, wrapper));
#define ACTION_API_FORM(name, ...) luab::set_function(L, "action_" #name, &invoke_action_##name);
#include "api/def_action_api.h"
#undef ACTION_API
#undef ACTION_API_FORM
}

void lua_register_options(lua_State* L) {
#define OPTION_API(name)                                                  \
  luab::set_function(L, "option_" #name "_set", &option_##name##_set); \
  luab::set_function(L, "option_" #name "_get", &option_##name##_get);
#include "options/def_option_api.h"
#undef OPTION_API
}
