#include "lua/scriptify.h"

void lua_init() {}
void lua_slurp(const std::string&) {}
void lua_release() {}
int lua_rework_code(const std::string&, const std::string&, int code) { return code; }
int lua_parcel_triage(int code, int) { return code == 0 ? 0 : 1; }
