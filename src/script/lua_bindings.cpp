#include "script/lua_bindings.h"

#include "avatar/zu_avatar.h"
#include "base/json_utils.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/zu_point.h"
#include "lua/lua_bind.h"
#include "lua/scriptify.h"
#include "machine/zu_registry.h"
#include "media/zio_ancillary_tray.h"
#include "net/am.h"
#include "records/job.h"
#include "records/project.h"
#include "records/quantity.h"
#include "records/session.h"
#include "script/lua_api.h"
#include "script/lua_card_bindings.h"
#include "store/identity.h"

#include <boost/filesystem/path.hpp>

#include <string>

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

// global name, its value in the registry snapshot `registry`
#define LUA_MACHINE_GLOBALS(X)           \
  X(alarm, registry->zu_alarm)           \
  X(avatar, registry->zu_avatar)         \
  X(procqueue, registry->zu_procqueue)   \
  X(fp0r, registry->zu_fp0r)             \
  X(head, registry->zu_head)             \
  X(devices, registry->zu_devices)       \
  X(reelin1, registry->zu_reelin1)       \
  X(reelin2, registry->zu_reelin2)       \
  X(trashtrays, registry->zu_trashtrays) \
  X(tray, registry->zu_tray)             \
  X(atray, ancillary_tray_of(*registry)) \
  X(reelout, registry->zu_reelout)       \
  X(tubein, registry->zu_tubein)         \
  X(tubeout, registry->zu_tubeout)       \
  X(nozzles, registry->zu_nozzles)

// The ancillary tray is a tray to scripts: it reaches them as the main tray's type.
std::shared_ptr<CManualTray> ancillary_tray_of(const zu_registry_t& registry) { return registry.zu_ancillary_tray; }

void register_point(lua_State* L) {
  luab::usertype<zu_point_t>(L, "Point")
      .method("get_x", [](const zu_point_t& point) { return point.x; })
      .method("get_y", [](const zu_point_t& point) { return point.y; })
      .method("get_z", [](const zu_point_t& point) { return point.z; })
      .method("set_x", [](zu_point_t& point, double x) { point.x = x; })
      .method("set_y", [](zu_point_t& point, double y) { point.y = y; })
      .method("set_z", [](zu_point_t& point, double z) { point.z = z; });
  luab::set_function(L, "new_point", [](double x, double y, double z) { return std::make_shared<zu_point_t>(x, y, z); });
}

void register_quantity(lua_State* L) {
  luab::usertype<quantity>(L, "quantity").field("qty", &quantity::qty).field("ctrl", &quantity::ctrl);
  // The records' functions take JSON objects; scripts make them from JSON text.
  luab::set_function(L, "json_value", [](const std::string& text) { return string_to_json(text); });
}

// A member of the common record fields as a member of the record type.
template <class INFO, class M>
M INFO::*record_member(M record_fields::*member) {
  return member;
}

// The record usertype and the eleven functions of the current record of one kind.
template <class INFO>
void register_records(lua_State* L, const char* type_name, const std::string& kind) {
  using records = record_kind<INFO>;
  luab::usertype<INFO>(L, type_name)
      .constructor([] { return INFO{}; })
      .field("rowid", record_member<INFO>(&record_fields::rowid))
      .field("name", record_member<INFO>(&record_fields::name))
      .field("qty", record_member<INFO>(&record_fields::qty))
      .field("pass", record_member<INFO>(&record_fields::pass))
      .field("fail", record_member<INFO>(&record_fields::fail))
      .field("used", record_member<INFO>(&record_fields::used))
      .field("start_at", record_member<INFO>(&record_fields::start_at))
      .field("stop_at", record_member<INFO>(&record_fields::stop_at))
      .field("ts", record_member<INFO>(&record_fields::ts));
  const auto name = [&kind](const char* suffix) { return kind + suffix; };
  luab::set_function(L, ("this_" + kind + "_info").c_str(), &records::current);
  luab::set_function(L, name("_open").c_str(), &records::open);
  luab::set_function(L, name("_new").c_str(), &records::create);
  luab::set_function(L, name("_start").c_str(), &records::start);
  luab::set_function(L, name("_stop").c_str(), &records::stop);
  luab::set_function(L, name("_sync").c_str(), &records::sync);
  luab::set_function(L, name("_used_incr").c_str(), &records::used_incr);
  luab::set_function(L, name("_pass_incr").c_str(), &records::pass_incr);
  luab::set_function(L, name("_fail_incr").c_str(), &records::fail_incr);
  luab::set_function(L, name("_reset").c_str(), &records::reset);
  luab::set_function(L, name("_device_socket_code").c_str(), &records::device_socket_code);
}

using path_function = boost::filesystem::path (*)();
struct path_binding {
  const char* name;
  path_function path;
};
constexpr path_binding path_bindings[] = {
    {"path_bin", &path_bin},       {"path_system", &path_system}, {"path_inst", &path_system},
    {"path_work", &path_work},     {"path_lib", &path_lib},       {"path_output", &path_output},
    {"path_temp", &path_temp},
};

void register_paths(lua_State* L) {
  for (const path_binding& binding : path_bindings)
    luab::set_function(L, binding.name, [path = binding.path] { return path().string(); });
  luab::set_function(L, "paths_setup", &paths_setup);
  luab::set_function(L, "paths_info", &paths_info);
}

void register_am(lua_State* L) {
  luab::set_function(L, "am_start_http_server", static_cast<void (*)()>(&am_start_http_server));
  luab::set_function(L, "am_register_signals", &am_register_signals);
  luab::set_function(L, "am_stop_http_server", &am_stop_http_server);
  luab::set_function(L, "am_broadcast_jv", &am_broadcast_jv);
  luab::set_function(L, "am_broadcast", &am_broadcast);
}

// The containers a script is handed of the machine are views of the registry at the call: reading,
// pairs and # work, and a write raises, so no script adds or drops a machine's site or nozzle.
int refuse_write(lua_State* L) { return luaL_error(L, "the machine's objects cannot be changed by a script"); }
int view_pairs(lua_State* L) {
  lua_getglobal(L, "next");
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "__index");
  lua_remove(L, -2);
  lua_pushnil(L);
  return 3;
}
int view_length(lua_State* L) {
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "__index");
  lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, -1)));
  return 1;
}

// Replaces the table on the top of the stack by its read-only view.
void make_read_only(lua_State* L) {
  lua_newtable(L);
  lua_createtable(L, 0, 5);
  lua_rotate(L, -3, -1);
  lua_setfield(L, -2, "__index");
  const luaL_Reg view[] = {{"__newindex", &refuse_write}, {"__pairs", &view_pairs}, {"__len", &view_length}, {nullptr, nullptr}};
  luaL_setfuncs(L, view, 0);
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, -2);
}

template <auto Entry>
int push_registry_view(lua_State* L) {
  luab::push_table_of(L, zu_registry_snapshot().get()->*Entry);
  make_read_only(L);
  return 1;
}

void register_machine(lua_State* L) {
  luab::set_function(L, "avatar_bodycheck", &avatar_bodycheck);
  luab::set_function(L, "avatar_action_guard", &avatar_action_guard);
  luab::set_function(L, "zubal_busy_p", &zubal_busy_p);
  luab::set_function(L, "zu_alarm", &zu_alarm);
  luab::set_function(L, "zu_avatar", &zu_avatar);
  luab::set_function(L, "zu_procqueue", &zu_procqueue);
  luab::set_function(L, "zu_fp0r", &zu_fp0r);
  luab::set_function(L, "zu_head", &zu_head);
  lua_register(L, "zu_devices", &push_registry_view<&zu_registry_t::zu_devices>);
  luab::set_function(L, "zu_reelin1", &zu_reelin1);
  luab::set_function(L, "zu_reelin2", &zu_reelin2);
  lua_register(L, "zu_trashtrays", &push_registry_view<&zu_registry_t::zu_trashtrays>);
  luab::set_function(L, "zu_tray", &zu_tray);
  luab::set_function(L, "zu_ancillary_tray", [] { return ancillary_tray_of(*zu_registry_snapshot()); });
  luab::set_function(L, "zu_reelout", &zu_reelout);
  luab::set_function(L, "zu_tubein", &zu_tubein);
  luab::set_function(L, "zu_tubeout", &zu_tubeout);
  luab::set_function(L, "zu_nozzles", &zu_nozzles);
  lua_register(L, "zu_nozzles_mut", &push_registry_view<&zu_registry_t::zu_nozzles>);
#define LUA_IDENTITY_FUNCTIONS(X)                                                                             \
  X(machine_code_init) X(machine_code) X(machine_code_s) X(machine_model) X(machine_model_s) X(machine_exec)  \
  X(machine_start_time) X(machine_init) X(machine_start) X(machine_user_name) X(machine_host_name)            \
  X(machine_info_s) X(machine_model_norm) X(machine_vendor) X(machine_produced_by) X(machine_produced_at)     \
  X(machine_serial_number) X(machine_distributor) X(machine_agent_code) X(machine_agent_name_short)           \
  X(machine_agent_name_long)
#define LUA_IDENTITY_FUNCTION(name) luab::set_function(L, #name, &name);
  LUA_IDENTITY_FUNCTIONS(LUA_IDENTITY_FUNCTION)
#undef LUA_IDENTITY_FUNCTION
#undef LUA_IDENTITY_FUNCTIONS
}

}  // namespace

void lua_install_registrations() {
  lua_set_registration(lua_registration::point, register_point);
  lua_set_registration(lua_registration::comizoa_first, lua_register_card_first);
  lua_set_registration(lua_registration::comizoa_second, lua_register_card_second);
  lua_set_registration(lua_registration::quantity, register_quantity);
  lua_set_registration(lua_registration::project, [](lua_State* L) { register_records<project_info_t>(L, "project_info_t", "project"); });
  lua_set_registration(lua_registration::session, [](lua_State* L) { register_records<session_info_t>(L, "session_info_t", "session"); });
  lua_set_registration(lua_registration::job, [](lua_State* L) { register_records<job_info_t>(L, "job_info_t", "job"); });
  lua_set_registration(lua_registration::paths, register_paths);
  lua_set_registration(lua_registration::am, register_am);
  lua_set_registration(lua_registration::machine, register_machine);
}

void lua_register_api() {
  lua_with_state([](lua_State* L) {
    lua_register_queries(L);
    lua_register_actions(L);
    lua_register_options(L);
  });
  lua_run_chunk(printers_chunk, "=print_r");
}

void lua_set_machine_globals() {
  const std::shared_ptr<const zu_registry_t> registry = zu_registry_snapshot();
  lua_with_state([&registry](lua_State* L) {
#define LUA_MACHINE_GLOBAL_SET(global, value) \
  luab::push_value(L, value);                 \
  lua_setglobal(L, #global);
    LUA_MACHINE_GLOBALS(LUA_MACHINE_GLOBAL_SET)
#undef LUA_MACHINE_GLOBAL_SET
  });
}

void lua_clear_machine_globals() {
  lua_with_state([](lua_State* L) {
#define LUA_MACHINE_GLOBAL_CLEAR(global, value) \
  lua_pushnil(L);                               \
  lua_setglobal(L, #global);
    LUA_MACHINE_GLOBALS(LUA_MACHINE_GLOBAL_CLEAR)
#undef LUA_MACHINE_GLOBAL_CLEAR
    lua_gc(L, LUA_GCCOLLECT, 0);
  });
}
