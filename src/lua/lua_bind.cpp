#include "lua/lua_bind.h"

#include "base/botex.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace luab {

namespace {

// Keys of our own in the registry and in the metatables.
const char box_mark = 0;
const char opaque_metatable = 0;
const char callable_metatable = 0;
const char methods_key = 0;
const char getters_key = 0;
const char setters_key = 0;
const char constructors_key = 0;

int box_gc(lua_State* L) {
  static_cast<object_box*>(lua_touserdata(L, 1))->~object_box();
  return 0;
}

int callable_gc(lua_State* L) {
  static_cast<callable_base*>(lua_touserdata(L, 1))->~callable_base();
  return 0;
}

// A new metatable for boxes: marked as ours, with the box's __gc.
void push_box_metatable(lua_State* L, const char* name) {
  lua_createtable(L, 0, 4);
  lua_pushboolean(L, 1);
  lua_rawsetp(L, -2, &box_mark);
  lua_pushcfunction(L, &box_gc);
  lua_setfield(L, -2, "__gc");
  lua_pushstring(L, name);
  lua_setfield(L, -2, "__name");
}

void push_internal(lua_State* L, int metatable, const void* key) {
  lua_rawgetp(L, metatable, key);
}

// value.key: a field's getter first, then the methods.
int instance_index(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  return 1;
}

// value.key = v: only fields can be written.
int instance_newindex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TNIL)
    return luaL_error(L, "no writable member named '%s'", luaL_tolstring(L, 2, nullptr));
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 3);
  lua_call(L, 2, 0);
  return 0;
}

// Type.field(value) reads, Type.field(value, v) writes.
int field_function(lua_State* L) {
  const int count = lua_gettop(L);
  if (count != 1 && count != 2) return luaL_error(L, "%s", field_argument_count);
  lua_pushvalue(L, lua_upvalueindex(count));
  lua_insert(L, 1);
  lua_call(L, count, count == 1 ? 1 : 0);
  return count == 1 ? 1 : 0;
}

// Type.new(...): the constructor taking that many arguments.
int construct(lua_State* L) {
  lua_pushnil(L);
  const bool none = lua_next(L, lua_upvalueindex(1)) == 0;
  if (none) return luaL_error(L, "%s", non_constructible);
  lua_pop(L, 2);
  const int count = lua_gettop(L);
  if (lua_rawgeti(L, lua_upvalueindex(1), count) == LUA_TNIL) return luaL_error(L, "%s", no_matching_call);
  lua_insert(L, 1);
  lua_call(L, count, 1);
  return 1;
}

}  // namespace

lua_lock_release::lua_lock_release() : m_lock(std::exchange(detail::held_lock, nullptr)) {
  if (m_lock) m_lock->unlock();
}
lua_lock_release::~lua_lock_release() {
  if (m_lock) m_lock->lock();
  detail::held_lock = m_lock;
}

double to_number(lua_State* L, int index) {
  int is_number = 0;
  const lua_Number value = lua_tonumberx(L, index, &is_number);
  return is_number ? value : 0.0;
}

std::string to_text(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
  // A number is converted on a copy: lua_tolstring would change the argument in place.
  lua_pushvalue(L, index);
  std::size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  std::string result(text, length);
  lua_pop(L, 1);
  return result;
}

bool to_boolean(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

std::optional<std::string> to_optional_text(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING) return std::nullopt;
  return to_text(L, index);
}

void raise(lua_State* L, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
  lua_error(L);
  std::terminate();  // lua_error does not return
}

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text ? text : "";
  } catch (...) {
    return "caught (...) exception";
  }
}

object_box* to_box(lua_State* L, int index) {
  void* memory = lua_touserdata(L, index);
  if (!memory || lua_islightuserdata(L, index) || !lua_getmetatable(L, index)) return nullptr;
  const bool ours = lua_rawgetp(L, -1, &box_mark) == LUA_TBOOLEAN;
  lua_pop(L, 2);
  return ours ? static_cast<object_box*>(memory) : nullptr;
}

void push_box(lua_State* L, const void* type, std::shared_ptr<void> object) {
  new (lua_newuserdata(L, sizeof(object_box))) object_box{type, std::move(object)};
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, type) == LUA_TNIL) {
    lua_pop(L, 1);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &opaque_metatable) == LUA_TNIL) {
      lua_pop(L, 1);
      push_box_metatable(L, "opaque");
      lua_pushvalue(L, -1);
      lua_rawsetp(L, LUA_REGISTRYINDEX, &opaque_metatable);
    }
  }
  lua_setmetatable(L, -2);
}

void push_callable_metatable(lua_State* L) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &callable_metatable) != LUA_TNIL) return;
  lua_pop(L, 1);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &callable_gc);
  lua_setfield(L, -2, "__gc");
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &callable_metatable);
}

void make_usertype(lua_State* L, const void* type, const char* name) {
  push_box_metatable(L, name);
  const int metatable = lua_gettop(L);
  const int methods = metatable + 1;  // also the usertype's global table
  const int getters = metatable + 2;
  const int setters = metatable + 3;
  const int constructors = metatable + 4;
  for (const void* key : {&methods_key, &getters_key, &setters_key, &constructors_key}) {
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, metatable, key);
  }
  lua_pushvalue(L, methods);
  lua_pushvalue(L, getters);
  lua_pushcclosure(L, &instance_index, 2);
  lua_setfield(L, metatable, "__index");
  lua_pushvalue(L, setters);
  lua_pushcclosure(L, &instance_newindex, 1);
  lua_setfield(L, metatable, "__newindex");
  lua_pushvalue(L, constructors);
  lua_pushcclosure(L, &construct, 1);
  lua_setfield(L, methods, "new");
  lua_pushvalue(L, methods);
  lua_setglobal(L, name);
  lua_settop(L, metatable);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, type);
}

void add_method(lua_State* L, const char* name) {
  push_internal(L, -2, &methods_key);
  lua_insert(L, -2);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

void add_field(lua_State* L, const char* name) {
  // metatable, getter, setter
  push_internal(L, -3, &setters_key);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
  push_internal(L, -3, &getters_key);
  lua_pushvalue(L, -3);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
  lua_pushcclosure(L, &field_function, 2);
  add_method(L, name);
}

void add_meta(lua_State* L, const char* name) { lua_setfield(L, -2, name); }

void add_constructor(lua_State* L, int arity) {
  push_internal(L, -2, &constructors_key);
  lua_insert(L, -2);
  lua_rawseti(L, -2, arity);
  lua_pop(L, 1);
}

}  // namespace luab
