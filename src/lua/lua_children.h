// Lua's os.execute and io.popen, as the standard library has them, but with the processes started
// through child_signals: a script's command begins with no blocked signal and the usual default
// actions, not with the mask of the script's thread. The C library's system() would also ignore
// SIGINT in the whole program while the command runs. Installed by lua_init; runs on the script's
// thread, under the Lua lock as the library's own functions do.
#pragma once

#include <lua.hpp>

// Replaces os.execute and io.popen of a state whose standard libraries are open.
void lua_children_install(lua_State* L);
