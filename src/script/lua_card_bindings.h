// The motion-card library as Lua globals: one function per operation of the entry table, named like
// the operation and calling the function the entry held at registration. cmmIntHandlerSetup stays
// nil: a script cannot hand the card a native interrupt handler.
//
// A call takes no lock and returns the card's status code first, never raising it. An integer or
// a number parameter takes a number (or a string holding one); anything else, nil for a missing
// argument included, is the binding layer's "sol: no matching function call ..." and the card is
// not called. An out-variable (`long*`, `double*`) takes nil and gets storage of ours, whose value
// follows the status as a further result, in parameter order; a text or byte buffer takes nil
// (4096 bytes), a length (up to 4096) or a string (copied in) and comes back as a string of that
// length after the status; the storage behind it always has room for 4096 bytes. Structure, void
// and window pointers take nil; `TCmMstAll*` and `void*` also the buffer of cmmMstAll_AutoGetBuf.
// Anything else in a pointer position is a Lua error and the card is not called.
//
// Threads: the registration runs under the Lua lock at the state's initialisation; a call runs on
// the script's thread with the Lua lock let go.
#pragma once

#include <lua.hpp>

// The operations cmmGnDeviceLoad ... cmmPlsrIsActive.
void lua_register_card_first(lua_State* L);
// The operations cmmMsRegisterSlave ... cmmLmxGetSts.
void lua_register_card_second(lua_State* L);
