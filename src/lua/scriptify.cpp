#include "lua/scriptify.h"

void lua_init() {}
void lua_slurp(const std::string&) {}
void lua_release() {}
