#include "script/lua_card_bindings.h"

#include "lua/lua_bind.h"
#include "motion/api_comizoa.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// An out-variable may stand for an array the card reads or fills (the axes of a line, of a homing of
// several axes), so our storage has room for every axis the library knows, zeroed.
constexpr std::size_t out_elements = 64;
constexpr lua_Integer buffer_limit = 4096;

constexpr const char* out_refusal = "an out-variable of the card takes nil";
constexpr const char* buffer_refusal = "a buffer of the card takes nil, a length from 0 to 4096 or a string";
constexpr const char* pointer_refusal = "a pointer of the card takes nil or the buffer of cmmMstAll_AutoGetBuf";

// One parameter of a card operation: `refusal` checks the argument before anything is held (a Lua
// error must not jump over live C++ objects), `read` takes it, `pass` gives the card its value and
// `push` pushes what the card left for the script, returning how many results that is.
template <class P>
struct card_parameter;

// A number the script left out or gave as another kind of value would reach the card as 0, which a
// card takes as a real axis, position or level; such a call is refused. A string holding a number
// converts, as everywhere in Lua.
const char* number_refusal(lua_State* L, int index) {
  return lua_isnumber(L, index) ? nullptr : luab::no_matching_call;
}

template <std::integral P>
struct card_parameter<P> {
  static const char* refusal(lua_State* L, int index) { return number_refusal(L, index); }
  void read(lua_State* L, int index) { value = luab::to_integral<P>(L, index); }
  P pass() { return value; }
  int push(lua_State*) const { return 0; }
  P value{};
};

template <>
struct card_parameter<double> {
  static const char* refusal(lua_State* L, int index) { return number_refusal(L, index); }
  void read(lua_State* L, int index) { value = luab::to_number(L, index); }
  double pass() { return value; }
  int push(lua_State*) const { return 0; }
  double value{};
};

template <>
struct card_parameter<const char*> {
  static const char* refusal(lua_State*, int) { return nullptr; }
  void read(lua_State* L, int index) {
    present = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER;
    if (present) text = luab::to_text(L, index);
  }
  const char* pass() { return present ? text.c_str() : nullptr; }
  int push(lua_State*) const { return 0; }
  bool present = false;
  std::string text;
};

template <class T>
  requires std::same_as<T, cmm_long> || std::same_as<T, double>
struct card_parameter<T*> {
  static const char* refusal(lua_State* L, int index) { return lua_isnil(L, index) ? nullptr : out_refusal; }
  void read(lua_State*, int) {}
  T* pass() { return storage.data(); }
  int push(lua_State* L) const {
    luab::push_value(L, storage[0]);
    return 1;
  }
  std::array<T, out_elements> storage{};
};

// A text buffer comes back up to its first zero byte, a byte buffer at its given length. The card is
// told a buffer's size by a separate argument the script chooses, so every buffer has at least the
// largest length a script may ask for.
template <class C>
  requires std::same_as<C, char> || std::same_as<C, unsigned char>
struct card_parameter<C*> {
  static const char* refusal(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TSTRING: return nullptr;
    case LUA_TNUMBER: {
      const lua_Integer length = luab::to_integral<lua_Integer>(L, index);
      return length >= 0 && length <= buffer_limit ? nullptr : buffer_refusal;
    }
    default: return buffer_refusal;
    }
  }
  void read(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) {
      const char* text = lua_tolstring(L, index, &length);
      storage.assign(text, text + length);
    } else {
      length = static_cast<std::size_t>(lua_isnil(L, index) ? buffer_limit : luab::to_integral<lua_Integer>(L, index));
    }
    // Zeroed beyond a copied text, so the text ends there.
    storage.resize(std::max(storage.size() + 1, static_cast<std::size_t>(buffer_limit)), 0);
  }
  C* pass() { return reinterpret_cast<C*>(storage.data()); }
  int push(lua_State* L) const {
    std::size_t shown = length;
    if constexpr (std::same_as<C, char>) shown = strnlen(storage.data(), shown);
    lua_pushlstring(L, storage.data(), shown);
    return 1;
  }
  std::vector<char> storage;
  std::size_t length = 0;
};

// The one pointer a script can hold is the library's own buffer of all axes' states.
template <class T>
constexpr bool takes_buffer = std::same_as<T, TCmMstAll> || std::same_as<T, void>;

template <class T>
  requires std::is_class_v<T> || std::is_void_v<T>
struct card_parameter<T*> {
  static const char* refusal(lua_State* L, int index) {
    if (lua_isnil(L, index)) return nullptr;
    if (takes_buffer<T> && luab::to_object<TCmMstAll>(L, index)) return nullptr;
    return pointer_refusal;
  }
  void read(lua_State* L, int index) {
    if constexpr (takes_buffer<T>) buffer = luab::to_object<TCmMstAll>(L, index);
  }
  T* pass() { return static_cast<T*>(static_cast<void*>(buffer.get())); }
  int push(lua_State*) const { return 0; }
  std::shared_ptr<TCmMstAll> buffer;
};

// The card writes a handle here; the script has no use for it, but the card gets somewhere to write.
template <>
struct card_parameter<void**> {
  static const char* refusal(lua_State* L, int index) { return lua_isnil(L, index) ? nullptr : pointer_refusal; }
  void read(lua_State*, int) {}
  void** pass() { return &handle; }
  int push(lua_State*) const { return 0; }
  void* handle = nullptr;
};

// The buffer belongs to the library, so the script's value never frees it.
void push_status(lua_State* L, TCmMstAll* buffer) {
  luab::push_object(L, std::shared_ptr<TCmMstAll>(buffer, [](TCmMstAll*) {}));
}
template <std::integral R>
void push_status(lua_State* L, R status) {
  luab::push_value(L, status);
}

template <class R, class... P>
struct card_function {
  using target = R (*)(P...);

  static int call(lua_State* L) {
    lua_settop(L, static_cast<int>(sizeof...(P)));
    using check = const char* (*)(lua_State*, int);
    constexpr std::array<check, sizeof...(P)> checks{&card_parameter<P>::refusal...};
    for (int index = 1; index <= static_cast<int>(checks.size()); ++index)
      if (const char* refusal = checks[static_cast<std::size_t>(index) - 1](L, index))
        return luaL_error(L, "argument %d: %s", index, refusal);
    return run(L, *static_cast<target*>(lua_touserdata(L, lua_upvalueindex(1))), std::index_sequence_for<P...>{});
  }

private:
  template <std::size_t... I>
  static int run(lua_State* L, target card, std::index_sequence<I...>) {
    std::tuple<card_parameter<P>...> held;
    (std::get<I>(held).read(L, static_cast<int>(I) + 1), ...);
    R status{};
    {
      const luab::lua_lock_release unlocked;
      status = card(std::get<I>(held).pass()...);
    }
    push_status(L, status);
    int results = 1;
    ((results += std::get<I>(held).push(L)), ...);
    return results;
  }
};

template <class R, class... P>
void push_card_function(lua_State* L, R (*card)(P...)) {
  if (!card) {
    lua_pushnil(L);
    return;
  }
  *static_cast<R (**)(P...)>(lua_newuserdata(L, sizeof card)) = card;
  lua_pushcclosure(L, &card_function<R, P...>::call, 1);
}

template <comizoa_entry E, class Slot>
void register_entry(lua_State* L, const Slot& slot) {
  if constexpr (E == comizoa_entry::cmmIntHandlerSetup) lua_pushnil(L);
  else push_card_function(L, slot.target());
  lua_setglobal(L, comizoa_entry_name(E));
}

using card_registration = void (*)(lua_State*);
constexpr card_registration card_registrations[] = {
#define CARD_REGISTRATION(name, result, parameters) \
  [](lua_State* L) { register_entry<comizoa_entry::name>(L, api_comizoa._##name); },
    COMIZOA_ENTRIES(CARD_REGISTRATION)
#undef CARD_REGISTRATION
};

constexpr int second_half = static_cast<int>(comizoa_entry::cmmMsRegisterSlave);

void register_entries(lua_State* L, int first, int end) {
  for (int entry = first; entry < end; ++entry) card_registrations[entry](L);
}

}  // namespace

void lua_register_card_first(lua_State* L) { register_entries(L, 0, second_half); }

void lua_register_card_second(lua_State* L) { register_entries(L, second_half, comizoa_entry_count); }
