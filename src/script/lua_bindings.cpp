#include "script/lua_bindings.h"

#include "lua/lua_bind.h"
#include "lua/scriptify.h"
#include "machine/zu_registry.h"

namespace {

// print_r lists a table once and marks a value met again with "*"; dump has no such guard.
constexpr const char* printers_chunk = R"lua(
function print_r(value)
  local met = {}
  local function list(item, indent)
    local text = tostring(item)
    if met[text] then
      print(indent .. "*" .. text)
      return
    end
    met[text] = true
    if type(item) ~= "table" then
      print(indent .. text)
      return
    end
    for key, element in pairs(item) do
      local name = tostring(key)
      if type(element) == "table" then
        print(indent .. "[" .. name .. "] => " .. text .. " {")
        list(element, indent .. string.rep(" ", #name + 8))
        print(indent .. string.rep(" ", #name + 6) .. "}")
      elseif type(element) == "string" then
        print(indent .. "[" .. name .. '] => "' .. element .. '"')
      else
        print(indent .. "[" .. name .. "] => " .. tostring(element))
      end
    end
  end
  if type(value) == "table" then
    print(tostring(value) .. " {")
    list(value, "  ")
    print("}")
  else
    list(value, "  ")
  end
  print()
end

function dump(value)
  if type(value) ~= "table" then return tostring(value) end
  local text = "{ "
  for key, element in pairs(value) do
    if type(key) ~= "number" then key = '"' .. tostring(key) .. '"' end
    text = text .. "[" .. key .. "] = " .. dump(element) .. ","
  end
  return text .. "} "
end
)lua";

// global name, registry entry
#define LUA_MACHINE_GLOBALS(X) \
  X(alarm, zu_alarm)           \
  X(avatar, zu_avatar)         \
  X(procqueue, zu_procqueue)   \
  X(fp0r, zu_fp0r)             \
  X(head, zu_head)             \
  X(devices, zu_devices)       \
  X(reelin1, zu_reelin1)       \
  X(reelin2, zu_reelin2)       \
  X(trashtrays, zu_trashtrays) \
  X(tray, zu_tray)             \
  X(atray, zu_ancillary_tray)  \
  X(reelout, zu_reelout)       \
  X(tubein, zu_tubein)         \
  X(tubeout, zu_tubeout)       \
  X(nozzles, zu_nozzles)

}  // namespace

void lua_register_api() { lua_run_chunk(printers_chunk, "=print_r"); }

void lua_set_machine_globals() {
  const std::shared_ptr<const zu_registry_t> registry = zu_registry_snapshot();
  lua_with_state([&registry](lua_State* L) {
#define LUA_MACHINE_GLOBAL_SET(global, entry) \
  luab::push_value(L, registry->entry);       \
  lua_setglobal(L, #global);
    LUA_MACHINE_GLOBALS(LUA_MACHINE_GLOBAL_SET)
#undef LUA_MACHINE_GLOBAL_SET
  });
}

void lua_clear_machine_globals() {
  lua_with_state([](lua_State* L) {
#define LUA_MACHINE_GLOBAL_CLEAR(global, entry) \
  lua_pushnil(L);                               \
  lua_setglobal(L, #global);
    LUA_MACHINE_GLOBALS(LUA_MACHINE_GLOBAL_CLEAR)
#undef LUA_MACHINE_GLOBAL_CLEAR
    lua_gc(L, LUA_GCCOLLECT, 0);
  });
}
