// What the scripts see of the machine: the interface functions registered into the Lua state at
// the end of every machine initialisation (lua_register_api: the JSON API's globals and the table
// printers print_r and dump), and the fifteen machine objects set as globals after every build of
// the machine.
//
// Threads: the initialisation worker, a reload's thread (GUI or API server) and the shutdown; each
// takes the Lua lock, so a running script sees the globals before or after, never half of them.
#pragma once

// Installs the registrations of the machine's types and functions into the Lua state's slots, for
// every later initialisation of the state (the wiring does, once, before the first).
void lua_install_registrations();
// The 400 globals of the JSON API (script/lua_api.h), then the chunk defining print_r and dump.
void lua_register_api();
// alarm, avatar, procqueue, fp0r, head, devices, reelin1, reelin2, trashtrays, tray, atray,
// reelout, tubein, tubeout, nozzles from the registry; an absent object is nil, the three
// collections are tables copied now.
void lua_set_machine_globals();
// The same globals set to nil and the state collected, so that the objects a script was given go
// before the machine aggregate checks that nothing else holds them.
void lua_clear_machine_globals();
