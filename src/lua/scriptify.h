// The one Lua state of the process: created at the machine bootstrap (lua_init), filled by the
// registrations of the layers above through their slots, released at the shutdown. It runs Lua
// files (lua_slurp) and the two hook functions a script may define (parcel_triage, rework_code).
//
// Threads: every runner (a file, a hook call, a registration) takes the Lua lock and runs on a Lua
// thread of its own of the one state, in a protected call; a bound native call lets the lock go
// while it runs (lua/lua_bind.h), so a hook from a site worker is served while a script sleeps or
// waits on a machine operation. An error of the Lua code becomes a lua_script_error, "lua: error: "
// with Lua's message, and the state stays usable.
//
// A file run may be stoppable (the start-up script, a script job): a stop reaches it wherever it
// is, in a sleep or in a loop that never ends, while the hook calls an automatic run waits for go
// on undisturbed.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// An error of a script's own code, told apart from our faults by the callers of the hooks, for
// which a script's error is a failed result and not a failure of the program.
class lua_script_error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Closes the state when the last holder lets go of it.
class lua_state_t {
public:
  lua_state_t();
  ~lua_state_t();
  lua_state_t(const lua_state_t&) = delete;
  lua_state_t& operator=(const lua_state_t&) = delete;
  lua_State* get() const { return m_L; }

private:
  lua_State* m_L;
};
using lua_context_t = std::shared_ptr<lua_state_t>;

// The registrations lua_init calls, in this order, each with the state while the lock is held.
#define LUA_REGISTRATION_SLOTS(X) \
  X(point)                        \
  X(comizoa_first)                \
  X(comizoa_second)               \
  X(quantity)                     \
  X(project)                      \
  X(session)                      \
  X(job)                          \
  X(paths)                        \
  X(am)                           \
  X(machine)                      \
  X(device)                       \
  X(reelout)                      \
  X(reelin)                       \
  X(tubeout)                      \
  X(tubein)                       \
  X(tray)                         \
  X(slot)                         \
  X(parcel)

enum class lua_registration {
#define LUA_REGISTRATION_ENUM(name) name,
  LUA_REGISTRATION_SLOTS(LUA_REGISTRATION_ENUM)
#undef LUA_REGISTRATION_ENUM
};
using lua_registrar = std::function<void(lua_State*)>;
// Installs a registration (the wiring does, before lua_init); an empty one clears the slot.
void lua_set_registration(lua_registration slot, lua_registrar registrar);

// A new state with the standard libraries, the registrations, sleep, logt ... logf, jstr and JSON.
void lua_init();
// Empties the state; a runner still holding it finishes first.
void lua_release();
// The current state, empty before lua_init and after lua_release.
lua_context_t lua_context();

// Runs the registration with the state under the lock (on its main thread, not protected: the
// registration only adds values); nothing when there is no state.
void lua_with_state(const std::function<void(lua_State*)>& registration);
// Loads and runs the text as a chunk of that name, under the lock and protected.
void lua_run_chunk(const std::string& chunk, const std::string& name);

// Whether a stoppable file run is to end; asked on the run's thread, so it must be cheap and
// thread-safe (an atomic read).
using lua_stop_check = std::function<bool()>;

// What a stoppable run that was stopped raises, whatever its Lua code made of the stop; the text
// is "lua: error: " and the Lua error, "stopped" unless the script raised its own.
class lua_stopped : public lua_script_error {
public:
  using lua_script_error::lua_script_error;
};

// Loads the file ("bt") and runs it; its results are dropped. With a stop check the run is
// stoppable: once the check answers true, its sleep returns at once and its Lua code raises the
// error "stopped" within a thousand instructions (a pcall that catches it meets it again), and the
// run ends with lua_stopped; a run whose check answers true already does not start. The hooks
// (parcel_triage, rework_code) are never stopped, also when a stoppable run calls them.
void lua_slurp(const std::string& path, const lua_stop_check& stop = {});
// Wakes the sleeping stoppable runs to ask their checks again: whoever makes a check answer true
// calls it afterwards.
void lua_wake_sleepers();
// The sink index for a part's result code: parcel_triage(code), else 0 for code 0 and 1 otherwise.
int lua_parcel_triage(int code);
// The code to use for a programmed socket: rework_code(device, socket, code), else the code.
int lua_rework_code(const std::string& device, const std::string& socket, int code);
// The sink index of a part's result code: the script's parcel_triage(code), under the state's lock;
// while no script defines it, 0 (the output) for code 0 and 1 (the first reject sink) for any other.
// The number of reject sinks is handed along for the script's sake.
int lua_parcel_triage(int code, int ng_count);
