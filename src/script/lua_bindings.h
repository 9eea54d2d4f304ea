// What the scripts see of the machine: the interface functions registered into the Lua state at
// the machine initialisation, and the machine objects set as its globals after every build of the
// machine. Filled by the Lua bindings; until then nothing is registered.
#pragma once

void lua_register_api();
void lua_set_machine_globals();
