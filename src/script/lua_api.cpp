#include "script/lua_api.h"

#include "api/json_api.h"
#include "lua/lua_bind.h"
#include "options/options.h"

// Every global is bound to the wrapper's own function: the list gives its name, the binding layer
// reads one optional text per parameter of the wrapper.

void lua_register_queries(lua_State* L) { static_cast<void>(L); }

void lua_register_actions(lua_State* L) {
#define ACTION_WRAPPER_own(name) &invoke_action_##name
#define ACTION_WRAPPER_null(name) &invoke_null_payload
#define ACTION_API(name, wrapper) luab::set_function(L, "action_" #name, ACTION_WRAPPER_##wrapper(name));
#define ACTION_API_FORM(name, ...) luab::set_function(L, "action_" #name, &invoke_action_##name);
#include "api/def_action_api.h"
#undef ACTION_API
#undef ACTION_API_FORM
#undef ACTION_WRAPPER_own
#undef ACTION_WRAPPER_null
}

void lua_register_options(lua_State* L) {
#define OPTION_API(name)                                                  \
  luab::set_function(L, "option_" #name "_set", &option_##name##_set); \
  luab::set_function(L, "option_" #name "_get", &option_##name##_get);
#include "options/def_option_api.h"
#undef OPTION_API
}
