// Our typed binding layer on the Lua C API: native functions, usertypes and opaque values that
// scripts call and hold, with the argument and result conversions every binding shares.
//
// Conversions at the boundary (no type check for plain values; a missing argument is nil):
//   number   the Lua number; a string holding a number converts; anything else 0
//   integer  a Lua integer as it is, any other value through its number rounded half away from
//            zero; NaN gives 0, infinities and values out of the target's range clamp to it
//   text     a Lua string, a number in its Lua text form, anything else the empty text
//   boolean  false for nil and false, true for every other value
//   enum     as its underlying integer
//   optional text (API arguments)  present only for a Lua string
//   object   (T&, const T&, std::shared_ptr<T>) a value of T's usertype or an opaque value of T;
//            anything else refuses the call with the checked-call text before it runs
// Results: void none; numbers, texts, booleans their Lua kind; std::optional empty as nil; a
// shared pointer shares ownership with the script (nil when empty); another class value is moved
// into a new object the script owns; vectors and maps of strings become new tables (from 1, by key).
//
// Every object a script holds is a std::shared_ptr<T> in a userdata, released by its __gc; a
// usertype's metatable is found by T, and a T without usertype is opaque: it can be stored, passed
// back and tested for presence.
//
// Threads: a bound native call runs on the calling script's thread with the Lua lock released
// (lua_lock_holder records which lock that is); the arguments are read before and the results
// pushed after, under the lock again. An exception leaving the call becomes a Lua error (a text's
// or standard exception's text, anything else "caught (...) exception"); the native call never
// touches the Lua state, so Lua's own unwinding never passes through that handler.
#pragma once

#include <lua.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace luab {

inline constexpr const char* no_matching_call =
    "sol: no matching function call takes this number of arguments and the specified types";
inline constexpr const char* non_constructible = "sol: cannot call this constructor (tagged as non-constructible)";
inline constexpr const char* field_argument_count = "sol: incorrect number of arguments to member variable function";

// ---- the lock a bound call lets go of -------------------------------------------------------------

namespace detail {
// The lock the calling thread holds while it runs Lua code; null while it holds none.
inline thread_local std::unique_lock<std::mutex>* held_lock = nullptr;
}  // namespace detail

// Marks the lock the calling thread holds while it runs Lua code; nested holders restore the outer
// one. Inline, since every hook call makes one.
class lua_lock_holder {
public:
  explicit lua_lock_holder(std::unique_lock<std::mutex>& lock) : m_outer(std::exchange(detail::held_lock, &lock)) {}
  ~lua_lock_holder() { detail::held_lock = m_outer; }
  lua_lock_holder(const lua_lock_holder&) = delete;
  lua_lock_holder& operator=(const lua_lock_holder&) = delete;

private:
  std::unique_lock<std::mutex>* m_outer;
};

// Releases the calling thread's recorded lock for its lifetime (nothing when it holds none).
class lua_lock_release {
public:
  lua_lock_release();
  ~lua_lock_release();
  lua_lock_release(const lua_lock_release&) = delete;
  lua_lock_release& operator=(const lua_lock_release&) = delete;

private:
  std::unique_lock<std::mutex>* m_lock;
};

// ---- plain conversions ----------------------------------------------------------------------------

// The integer nearest to the number, halves away from zero; NaN 0, the rest clamped to I.
template <std::integral I>
I clamp_number(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // 2^digits is exact in a double and the first value above the range.
  const double above = std::ldexp(1.0, std::numeric_limits<I>::digits);
  if (rounded >= above) return std::numeric_limits<I>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  return static_cast<I>(rounded);
}

template <std::integral I>
I clamp_integer(lua_Integer value) {
  if (std::cmp_greater(value, std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  if (std::cmp_less(value, std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  return static_cast<I>(value);
}

double to_number(lua_State* L, int index);
std::string to_text(lua_State* L, int index);
bool to_boolean(lua_State* L, int index);
std::optional<std::string> to_optional_text(lua_State* L, int index);

template <std::integral I>
I to_integral(lua_State* L, int index) {
  // Whatever Lua converts to an integer exactly (a float or a text of a whole number too) reads the
  // same through its number when a double holds every value of I, and one call serves: the hooks
  // read their results this way at every call.
  if constexpr (std::numeric_limits<I>::digits <= std::numeric_limits<double>::digits) {
    int is_integer = 0;
    const lua_Integer value = lua_tointegerx(L, index, &is_integer);
    if (is_integer) return clamp_integer<I>(value);
  } else if (lua_isinteger(L, index)) {
    return clamp_integer<I>(lua_tointeger(L, index));
  }
  return clamp_number<I>(to_number(L, index));
}

// Raises a Lua error with the text; never returns.
[[noreturn]] void raise(lua_State* L, const std::string& text);

// The text of the exception being handled, by the rules above; only inside a catch handler.
std::string current_exception_text();

// ---- objects --------------------------------------------------------------------------------------

// The identity of T, also of an incomplete T.
template <class T>
const void* type_key() {
  static const char key = 0;
  return &key;
}

// The userdata of every object: the type it was pushed as and the shared object.
struct object_box {
  const void* type;
  std::shared_ptr<void> object;
};

// The box at the index when it is one of ours, else null.
object_box* to_box(lua_State* L, int index);
// Pushes a box of the type with T's usertype metatable, or the opaque one.
void push_box(lua_State* L, const void* type, std::shared_ptr<void> object);

template <class T>
std::shared_ptr<T> to_object(lua_State* L, int index) {
  const object_box* box = to_box(L, index);
  if (!box || box->type != type_key<std::remove_cv_t<T>>()) return nullptr;
  return std::static_pointer_cast<T>(box->object);
}

template <class T>
std::shared_ptr<T> check_object(lua_State* L, int index) {
  std::shared_ptr<T> object = to_object<T>(L, index);
  if (!object) raise(L, no_matching_call);
  return object;
}

template <class T>
void push_object(lua_State* L, std::shared_ptr<T> object) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  push_box(L, type_key<std::remove_cv_t<T>>(), std::const_pointer_cast<void>(std::shared_ptr<const void>(std::move(object))));
}

// ---- argument and result traits -------------------------------------------------------------------

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_shared : std::false_type {};
template <class T>
struct is_shared<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
inline constexpr bool is_plain =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>;

// The C++ value an argument of declared type A is read into: plain values by value, objects as
// their shared pointer (kept for the call, so the object lives while the lock is let go).
template <class A>
struct argument {
  using value_t = std::remove_cvref_t<A>;
  static auto read(lua_State* L, int index) {
    if constexpr (std::is_same_v<value_t, bool>) return to_boolean(L, index);
    else if constexpr (std::is_integral_v<value_t>) return to_integral<value_t>(L, index);
    else if constexpr (std::is_enum_v<value_t>) return static_cast<value_t>(to_integral<std::underlying_type_t<value_t>>(L, index));
    else if constexpr (std::is_floating_point_v<value_t>) return static_cast<value_t>(to_number(L, index));
    else if constexpr (std::is_same_v<value_t, std::string>) return to_text(L, index);
    else if constexpr (std::is_same_v<value_t, std::optional<std::string>>) return to_optional_text(L, index);
    else if constexpr (is_shared<value_t>::value) return check_object<typename value_t::element_type>(L, index);
    else return check_object<value_t>(L, index);
  }
  // The held value as the callable takes it.
  template <class H>
  static decltype(auto) pass(H& held) {
    if constexpr (is_plain<value_t> || is_shared<value_t>::value) return (held);
    else return (*held);
  }
};

template <class R>
void push_value(lua_State* L, R&& value);

template <class T>
void push_table_of(lua_State* L, const T& container) {
  lua_createtable(L, 0, 0);
  lua_Integer position = 0;
  for (const auto& element : container) {
    if constexpr (is_vector<T>::value) {
      push_value(L, element);
      lua_rawseti(L, -2, ++position);
    } else {
      push_value(L, element.second);
      lua_setfield(L, -2, element.first.c_str());
    }
  }
}

template <class R>
void push_value(lua_State* L, R&& value) {
  using value_t = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<value_t, bool>) lua_pushboolean(L, value ? 1 : 0);
  else if constexpr (std::is_integral_v<value_t>) lua_pushinteger(L, clamp_integer<lua_Integer>(value));
  else if constexpr (std::is_enum_v<value_t>) lua_pushinteger(L, static_cast<lua_Integer>(value));
  else if constexpr (std::is_floating_point_v<value_t>) lua_pushnumber(L, static_cast<lua_Number>(value));
  else if constexpr (std::is_same_v<value_t, std::string>) lua_pushlstring(L, value.data(), value.size());
  else if constexpr (std::is_same_v<value_t, const char*> || std::is_same_v<value_t, char*>) lua_pushstring(L, value);
  else if constexpr (is_optional<value_t>::value) {
    if (value) push_value(L, *std::forward<R>(value));
    else lua_pushnil(L);
  } else if constexpr (is_shared<value_t>::value) push_object(L, value_t(std::forward<R>(value)));
  else if constexpr (is_vector<value_t>::value || is_string_map<value_t>::value) push_table_of(L, value);
  else push_object(L, std::make_shared<value_t>(std::forward<R>(value)));
}

// ---- native functions -----------------------------------------------------------------------------

template <class F>
struct signature : signature<decltype(&F::operator())> {};
template <class R, class... A>
struct signature<R (*)(A...)> {
  using result = R;
  using arguments = std::tuple<A...>;
};
template <class R, class... A>
struct signature<R(A...)> : signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct signature<R (C::*)(A...) const> : signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct signature<R (C::*)(A...)> : signature<R (*)(A...)> {};

// A callable in a userdata, destroyed by the one __gc of every callable.
struct callable_base {
  virtual ~callable_base() = default;
};
template <class F>
struct callable_holder final : callable_base {
  explicit callable_holder(F f) : callable(std::move(f)) {}
  F callable;
};
void push_callable_metatable(lua_State* L);

template <class F>
F& callable_upvalue(lua_State* L) {
  return static_cast<callable_holder<F>*>(static_cast<callable_base*>(lua_touserdata(L, lua_upvalueindex(1))))->callable;
}

// Reads the arguments from `first` on, calls with the lock let go and pushes the result.
template <class F, class R, class... A, std::size_t... I>
int invoke(lua_State* L, F& callable, int first, std::index_sequence<I...>) {
  // Missing arguments are nil, also beyond the stack space a C function is given.
  if (lua_gettop(L) < first + static_cast<int>(sizeof...(A)) - 1) lua_settop(L, first + static_cast<int>(sizeof...(A)) - 1);
  auto held = std::make_tuple(argument<A>::read(L, first + static_cast<int>(I))...);
  std::string failure;
  bool failed = false;
  if constexpr (std::is_void_v<R>) {
    {
      const lua_lock_release unlocked;
      try {
        callable(argument<A>::pass(std::get<I>(held))...);
      } catch (...) {
        failure = current_exception_text();
        failed = true;
      }
    }
    if (failed) raise(L, failure);
    return 0;
  } else {
    std::optional<std::remove_cvref_t<R>> result;
    {
      const lua_lock_release unlocked;
      try {
        result.emplace(callable(argument<A>::pass(std::get<I>(held))...));
      } catch (...) {
        failure = current_exception_text();
        failed = true;
      }
    }
    if (failed) raise(L, failure);
    push_value(L, std::move(*result));
    return 1;
  }
}

template <class F, class Arguments>
struct trampoline;
template <class F, class... A>
struct trampoline<F, std::tuple<A...>> {
  static int call(lua_State* L) {
    return invoke<F, typename signature<F>::result, A...>(L, callable_upvalue<F>(L), 1, std::index_sequence_for<A...>{});
  }
  static constexpr int arity = sizeof...(A);
};

// Pushes the callable as a Lua function: each call converts its arguments and result by the rules
// above and runs it with the Lua lock let go.
template <class F>
void push_function(lua_State* L, F callable) {
  using stored = std::decay_t<F>;
  void* memory = lua_newuserdata(L, sizeof(callable_holder<stored>));
  callable_base* holder = new (memory) callable_holder<stored>(std::move(callable));
  static_cast<void>(holder);
  push_callable_metatable(L);
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, &trampoline<stored, typename signature<stored>::arguments>::call, 1);
}

template <class F>
void set_function(lua_State* L, const char* name, F callable) {
  push_function(L, std::move(callable));
  lua_setglobal(L, name);
}

// ---- usertypes ------------------------------------------------------------------------------------

// Makes T's usertype: its metatable (left on the stack) and its global table of methods, field
// functions and `new`, which refuses until a constructor is added.
void make_usertype(lua_State* L, const void* type, const char* name);
// On the metatable on the stack below them: pops a method (in the global table and found on the
// values), a field's getter and setter, a metamethod, or a constructor taking `arity` arguments.
void add_method(lua_State* L, const char* name);
void add_field(lua_State* L, const char* name);
void add_meta(lua_State* L, const char* name);
void add_constructor(lua_State* L, int arity);

// What a field of T of type M reads and writes: a plain value as a copy converted by the rules,
// an object as a reference into the holder that keeps the holder alive, assigned as a copy.
template <class T, class M>
struct field_access {
  static int get(lua_State* L) {
    const std::shared_ptr<T> self = check_object<T>(L, 1);
    M T::*member = *static_cast<M T::**>(lua_touserdata(L, lua_upvalueindex(1)));
    if constexpr (is_plain<M>) push_value(L, (*self).*member);
    else push_object(L, std::shared_ptr<M>(self, &((*self).*member)));
    return 1;
  }
  static int set(lua_State* L) {
    const std::shared_ptr<T> self = check_object<T>(L, 1);
    M T::*member = *static_cast<M T::**>(lua_touserdata(L, lua_upvalueindex(1)));
    auto held = argument<M>::read(L, 2);
    (*self).*member = argument<M>::pass(held);
    return 0;
  }
};

// Builds T's usertype under its global name; without constructors its `new` refuses.
template <class T>
class usertype {
public:
  usertype(lua_State* L, const char* name) : m_L(L) { make_usertype(L, type_key<T>(), name); }
  ~usertype() { lua_pop(m_L, 1); }
  usertype(const usertype&) = delete;
  usertype& operator=(const usertype&) = delete;

  // A callable taking T (by reference or shared pointer) first; member function pointers too.
  template <class F>
  usertype& method(const char* name, F callable) {
    push_member(callable);
    add_method(m_L, name);
    return *this;
  }
  template <class F>
  usertype& meta(const char* name, F callable) {
    push_member(callable);
    add_meta(m_L, name);
    return *this;
  }
  template <class M>
  usertype& field(const char* name, M T::*member) {
    for (lua_CFunction access : {&field_access<T, M>::get, &field_access<T, M>::set}) {
      *static_cast<M T::**>(lua_newuserdata(m_L, sizeof(member))) = member;
      lua_pushcclosure(m_L, access, 1);
    }
    add_field(m_L, name);
    return *this;
  }
  // One overload of `new`, chosen by the number of arguments; returns T or a shared pointer to it.
  template <class F>
  usertype& constructor(F callable) {
    using stored = std::decay_t<F>;
    push_function(m_L, std::move(callable));
    add_constructor(m_L, trampoline<stored, typename signature<stored>::arguments>::arity);
    return *this;
  }

private:
  template <class F>
  void push_member(F callable) {
    if constexpr (std::is_member_function_pointer_v<F>) push_function(m_L, member_call(callable));
    else push_function(m_L, std::move(callable));
  }
  template <class C, class R, class... A>
  static auto member_call(R (C::*pointer)(A...)) {
    return [pointer](T& self, A... arguments) -> R { return (self.*pointer)(std::forward<A>(arguments)...); };
  }
  template <class C, class R, class... A>
  static auto member_call(R (C::*pointer)(A...) const) {
    return [pointer](const T& self, A... arguments) -> R { return (self.*pointer)(std::forward<A>(arguments)...); };
  }

  lua_State* m_L;
};

}  // namespace luab
