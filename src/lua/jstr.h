// The text of the JSON module (dkjson) the Lua state loads as the global JSON, embedded when the
// program is built.
#pragma once

extern const char* const jstr;
