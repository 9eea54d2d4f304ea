/*
 * Empty entry points that keep Lua's callers linking; lua_slurp ignores its path.
 */
#include "scriptify.h"

void lua_init() {}
void lua_register_api() {}
void lua_set_machine_globals() {}
void lua_slurp(const std::string&) {}
void lua_release() {}
