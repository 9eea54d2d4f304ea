// The one Lua state: created at the machine bootstrap, given the machine's functions and globals
// at the initialisation, released at the shutdown.
// Lua is not built into this program yet: the entry points do nothing.
#pragma once

#include <string>

void lua_init();
void lua_register_api();
void lua_set_machine_globals();
void lua_slurp(const std::string& path);
void lua_release();
