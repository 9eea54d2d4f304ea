// The one Lua state: created at the machine bootstrap, released at the shutdown; the start-up
// hooks load the model's script into it. Filled by the Lua state component; until then no state
// exists and loading a script does nothing.
#pragma once

#include <string>

void lua_init();
void lua_slurp(const std::string& path);
void lua_release();
// The script's rework_code(device, socket, code) for the result of a programmed socket, under the
// state's lock; the code unchanged while no script defines it.
int lua_rework_code(const std::string& device, const std::string& socket, int code);
// The sink index of a part's result code: the script's parcel_triage(code), under the state's lock;
// while no script defines it, 0 (the output) for code 0 and 1 (the first reject sink) for any other.
// The number of reject sinks is handed along for the script's sake.
int lua_parcel_triage(int code, int ng_count);
