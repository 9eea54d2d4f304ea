// The JSON API as scripts call it: the globals action_<name>, query_<name>, option_<name>_get and
// option_<name>_set, one for every line of the action, query and option lists. Each forwards to
// what the route's HTTP handler calls, the invoke wrapper or the option's text accessor, so that a
// script gets the same text as an HTTP client, and adds nothing around the call: no busy test, no
// record, no timing. What the HTTP side puts there (the refusal "Machine is busy.", the 501 answer)
// does not exist for a script.
//
// A call follows the binding layer's rules (lua/lua_bind.h): an action's or query's argument is
// present only as a Lua string, kept whole and in its position, and the result is the answer text;
// an option getter ignores its arguments and answers the option's text, a setter takes its first
// argument's text (a string as it is, a number as Lua writes it, anything else "") and answers
// nothing; a failure is a Lua error with the standard exception's text, otherwise "caught (...)
// exception".
//
// Threads: the registrations run under the Lua lock (lua_register_api); a call runs on the script's
// thread with the Lua lock let go, so a hook that a site worker calls meanwhile is served.
#pragma once

#include <lua.hpp>

// The 62 query_<name> globals, in the order of the query list.
void lua_register_queries(lua_State* L);
// The 82 action_<name> globals, in the order of the action list.
void lua_register_actions(lua_State* L);
// For each of the 128 options of the option list, option_<name>_set and then option_<name>_get.
void lua_register_options(lua_State* L);
