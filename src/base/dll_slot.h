// The entry points of a vendor library loaded by name at run time (the motion card's, the two
// camera libraries'): one typed slot per exported name, and the load that binds a whole table or
// nothing.
//
// A table is loaded and released on the bootstrap and shutdown thread; in between any thread calls
// its slots. Binding and release are atomic per slot, and the call of a slot that is not bound goes
// to the table's own `unbound` function, which raises a botex, instead of jumping to nothing.
#pragma once

#include <boost/dll/shared_library.hpp>

#include <atomic>
#include <memory>
#include <span>

template <typename Signature, auto Unbound>
class dll_slot;

// One entry point of the signature R(A...); Unbound is a [[noreturn]] void(const char* name).
template <typename R, typename... A, auto Unbound>
class dll_slot<R(A...), Unbound> {
public:
  using function = R (*)(A...);

  explicit constexpr dll_slot(const char* name) : m_name(name) {}
  dll_slot(const dll_slot&) = delete;
  dll_slot& operator=(const dll_slot&) = delete;

  R operator()(A... arguments) const {
    const function call = m_function.load(std::memory_order_acquire);
    if (!call) Unbound(m_name);
    return call(arguments...);
  }
  explicit operator bool() const { return m_function.load(std::memory_order_acquire) != nullptr; }
  const char* name() const { return m_name; }
  // The bound function itself, null when unbound: for a caller that keeps its own copy.
  function target() const { return m_function.load(std::memory_order_acquire); }

  void bind(function call) { m_function.store(call, std::memory_order_release); }
  void unbind() { m_function.store(nullptr, std::memory_order_release); }

private:
  const char* m_name;
  std::atomic<function> m_function{nullptr};
};

// Loads the library `file` by its bare name through the library search path (LD_LIBRARY_PATH, the
// loader's cache, the standard directories) and checks that it exports every one of `names`; the
// caller then binds its slots from the library it gets. BE_GENERIC "<shown> is not found!
// code(<n>), message(<loader's text>)" when it cannot be loaded, n the system error number that
// text names (ENOENT for a file that is not there) or 0 when it names none; "<shown> is not
// loaded!" when the loader gives no library, and "<shown> lacks the entry points: <names>." when
// names are missing: half a table would only fail later at some call of the machine, so then
// nothing is kept loaded.
std::unique_ptr<boost::dll::shared_library> dll_load_complete(const char* file, const char* shown,
                                                              std::span<const char* const> names);
