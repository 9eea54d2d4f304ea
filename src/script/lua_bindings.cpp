#include "script/lua_bindings.h"

void lua_register_api() {}
void lua_set_machine_globals() {}
