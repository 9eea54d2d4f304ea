#include "lua/scriptify.h"

#include "base/botex.h"
#include "base/debug.h"
#include "lua/jstr.h"
#include "lua/lua_bind.h"
#include "lua/lua_children.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr const char* lua_error_head = "lua: error: ";
constexpr const char* panic_text = "An unexpected error occurred and panic has been invoked";
constexpr const char* stopped_text = "stopped";
// Instructions between two looks of a stoppable run at its check: the look is an atomic read, the
// count keeps a loop that never ends within microseconds of the stop.
constexpr int stop_hook_count = 1000;

std::mutex registrations_mutex;
#define LUA_REGISTRATION_COUNT(name) +1
constexpr std::size_t registration_count = 0 LUA_REGISTRATION_SLOTS(LUA_REGISTRATION_COUNT);
#undef LUA_REGISTRATION_COUNT
std::array<lua_registrar, registration_count> registrations;

std::string lua_error_text(lua_State* L, int index) {
  const char* message = lua_tostring(L, index);
  return std::string(lua_error_head) + (message ? message : panic_text);
}

// Only reached for an error outside every protected call, such as a failed allocation of a new
// runner thread: the caller gets it as an exception instead of an abort.
int throwing_panic(lua_State* L) { throw std::runtime_error(lua_error_text(L, -1)); }

// The check of the stoppable run on this thread: null while none runs here, and while a hook call
// runs here from inside one (a bound native call may call a hook).
thread_local const lua_stop_check* running_stop = nullptr;

bool stop_asked() { return running_stop && (*running_stop)(); }

// Sleeps wait here; lua_wake_sleepers makes the stoppable ones look at their checks again.
std::mutex sleep_mutex;
std::condition_variable sleep_wake;

// The count hook of a stoppable run. Once stopped it comes at every instruction: a pcall that
// catches "stopped" meets it again as soon as it returns, and so does every caller up to the run.
void stop_hook(lua_State* L, lua_Debug*) {
  if (!stop_asked()) return;
  lua_sethook(L, &stop_hook, LUA_MASKCOUNT, 1);
  lua_pushstring(L, stopped_text);
  lua_error(L);
}

// Makes the check (null: none) this thread's for the scope, and gives the outer one back after.
class stop_scope {
public:
  explicit stop_scope(const lua_stop_check* stop) : m_outer(std::exchange(running_stop, stop)) {}
  ~stop_scope() { running_stop = m_outer; }
  stop_scope(const stop_scope&) = delete;
  stop_scope& operator=(const stop_scope&) = delete;

private:
  const lua_stop_check* m_outer;
};

// The hooks a runner's thread is ready for.
enum class lua_hook { parcel_triage, rework_code };
constexpr const char* hook_names[] = {"parcel_triage", "rework_code"};

// What every runner's thread holds below whatever its run pushes: the globals table at 1, then the
// hooks' names, interned once, so that a hook call reads its global without a registry look-up
// and without hashing its name again.
constexpr int globals_slot = 1;
constexpr int hook_name_slot(lua_hook hook) { return globals_slot + 1 + static_cast<int>(hook); }
constexpr int thread_base = globals_slot + static_cast<int>(std::size(hook_names));

void prepare_runner_thread(lua_State* T) {
  lua_pushglobaltable(T);
  for (const char* name : hook_names) lua_pushstring(T, name);
}

// The Lua threads of a state whose last run ended, kept for the next runner (the registry
// reference keeps each one from the collector), beside the main thread that makes new ones. Owned
// by a userdata in the state's registry.
struct idle_thread {
  int reference;
  lua_State* thread;
};
struct runner_threads {
  lua_State* main;
  std::vector<idle_thread> idle;
};
const char runner_threads_key = 0;

int runner_threads_gc(lua_State* L) {
  static_cast<runner_threads*>(lua_touserdata(L, 1))->~runner_threads();
  return 0;
}

void make_runner_threads(lua_State* L) {
  new (lua_newuserdata(L, sizeof(runner_threads))) runner_threads{L, {}};
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &runner_threads_gc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &runner_threads_key);
}

runner_threads* threads_of(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &runner_threads_key);
  auto* threads = static_cast<runner_threads*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return threads;
}

// Serialises every runner; a bound native call lets it go (lua_bind.h). Guards everything below.
std::mutex lua_mutex;
lua_context_t current_state;
// The threads of current_state, kept beside it so that a hook call reaches them in one read.
runner_threads* current_threads = nullptr;

// A runner whose bound call has let the lock go may see its state replaced (lua_init) or released
// meanwhile; such a state is kept here until no runner is under way. A count under the lock costs a
// hook call less than an atomic share of the state would.
int runners_under_way = 0;
std::vector<lua_context_t> retired_states;

// Takes the state out of use; it is closed at once (when the caller drops it) unless a runner is
// under way.
lua_context_t retire(lua_context_t replacement) {
  current_threads = replacement ? threads_of(replacement->get()) : nullptr;
  lua_context_t previous = std::exchange(current_state, std::move(replacement));
  if (previous && runners_under_way > 0) retired_states.push_back(previous);
  return previous;
}

// The lock, a Lua thread of the one state for this run, and the protected call on it; with a stop
// check (a stoppable file run) the thread carries the stop hook while the run lasts.
class lua_runner {
public:
  explicit lua_runner(const lua_stop_check* stop = nullptr)
      : m_lock(lua_mutex), m_holder(m_lock), m_threads(current_threads), m_stop(stop), m_stop_scope(stop) {
    if (!m_threads) return;
    ++runners_under_way;
    std::vector<idle_thread>& idle = m_threads->idle;
    if (idle.empty()) {
      m_thread = lua_newthread(m_threads->main);
      m_reference = luaL_ref(m_threads->main, LUA_REGISTRYINDEX);
      prepare_runner_thread(m_thread);
    } else {
      m_reference = idle.back().reference;
      m_thread = idle.back().thread;
      idle.pop_back();
    }
    if (m_stop) lua_sethook(m_thread, &stop_hook, LUA_MASKCOUNT, stop_hook_count);
  }
  ~lua_runner() {
    if (!m_threads) return;
    // The thread goes back to the pool, where a hook call may take it next.
    if (m_stop) lua_sethook(m_thread, nullptr, 0, 0);
    lua_settop(m_thread, thread_base);
    m_threads->idle.push_back({m_reference, m_thread});
    if (--runners_under_way == 0) retired_states.clear();
  }
  lua_runner(const lua_runner&) = delete;
  lua_runner& operator=(const lua_runner&) = delete;

  explicit operator bool() const { return m_threads != nullptr; }
  lua_State* thread() const { return m_thread; }

  // Calls the function below its `arguments` on the thread; the error as "lua: error: ".
  void call(int arguments, int results) {
    if (lua_pcall(m_thread, arguments, results, 0) != LUA_OK) fail();
  }
  [[noreturn]] void fail() {
    const std::string text = lua_error_text(m_thread, -1);
    lua_settop(m_thread, thread_base);
    if (stopped()) throw lua_stopped(text);
    throw lua_script_error(text);
  }
  bool stopped() const { return m_stop && (*m_stop)(); }

private:
  std::unique_lock<std::mutex> m_lock;
  luab::lua_lock_holder m_holder;
  runner_threads* m_threads;
  const lua_stop_check* m_stop;
  stop_scope m_stop_scope;
  lua_State* m_thread = nullptr;
  int m_reference = LUA_NOREF;
};

void load_and_run(lua_runner& runner, int status) {
  if (status != LUA_OK) runner.fail();
  runner.call(0, 0);
}

struct log_function {
  const char* name;
  bot_severity severity;
};
constexpr log_function log_functions[] = {
    {"logt", bot_severity::trace},   {"logd", bot_severity::debug}, {"logi", bot_severity::info},
    {"logw", bot_severity::warning}, {"loge", bot_severity::error}, {"logf", bot_severity::fatal},
};

// A stoppable run's sleep ends at its stop; any other sleeps its time.
void lua_sleep(std::int64_t milliseconds) {
  if (milliseconds <= 0) return;
  using clock = std::chrono::steady_clock;
  const clock::time_point now = clock::now();
  // Scripts wait "for ever" with huge numbers: the deadline stops at the clock's end.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - now);
  const clock::time_point deadline = now + std::min(std::chrono::milliseconds(milliseconds), left);
  std::unique_lock lock(sleep_mutex);
  sleep_wake.wait_until(lock, deadline, [] { return stop_asked(); });
}

void register_own_functions(lua_State* L) {
  luab::set_function(L, "sleep", &lua_sleep);
  for (const log_function& f : log_functions)
    luab::set_function(L, f.name,
                       [severity = f.severity](const std::string& text) { BOT_LOG_FROM(severity, __FILE__, __LINE__) << text; });
  lua_pushstring(L, jstr);
  lua_setglobal(L, "jstr");
}

// The module returns nil, a position and a message for bad JSON; scripts expect decode to raise.
constexpr const char* json_chunk = " \n JSON = load(jstr)() \n ";
constexpr const char* json_decode_chunk = R"lua(
local decode = JSON.decode
JSON.decode = function(text, ...)
  local value, position, message = decode(text, ...)
  if message ~= nil then error(message, 2) end
  return value, position
end
)lua";

// Replaces the nil of a hook's raw read (and the metatable above it) by the read through the
// globals' metatable, whose metamethod may raise: a protected call of its own.
int push_hook_through_metatable(lua_runner& runner, lua_hook hook) {
  lua_State* T = runner.thread();
  lua_pop(T, 2);
  lua_pushcfunction(T, [](lua_State* H) -> int {
    lua_getglobal(H, lua_tostring(H, 1));
    return 1;
  });
  lua_pushvalue(T, hook_name_slot(hook));
  runner.call(1, 1);
  return lua_type(T, -1);
}

// Runs the hook's global with the arguments the pusher gives; the default when it is not defined.
// A global that is there is what the raw read gives; only for one that is not does a metatable of
// the globals table have a say.
template <class Push>
int call_hook(lua_hook hook, int arguments, int fallback, Push push) {
  lua_runner runner;
  if (!runner) return fallback;
  lua_State* T = runner.thread();
  lua_pushvalue(T, hook_name_slot(hook));
  int type = lua_rawget(T, globals_slot);
  if (type == LUA_TNIL && lua_getmetatable(T, globals_slot)) type = push_hook_through_metatable(runner, hook);
  if (type == LUA_TNIL) return fallback;
  push(T);
  runner.call(arguments, 1);
  return luab::to_integral<int>(T, -1);
}

}  // namespace

lua_state_t::lua_state_t() : m_L(luaL_newstate()) {
  if (!m_L) throw std::runtime_error(std::string(lua_error_head) + "not enough memory");
  lua_atpanic(m_L, &throwing_panic);
  make_runner_threads(m_L);
}

lua_state_t::~lua_state_t() { lua_close(m_L); }

void lua_set_registration(lua_registration slot, lua_registrar registrar) {
  const std::lock_guard<std::mutex> lock(registrations_mutex);
  registrations.at(static_cast<std::size_t>(slot)) = std::move(registrar);
}

void lua_init() {
  scope_tracer tracer("lua_init");
  auto state = std::make_shared<lua_state_t>();
  lua_context_t previous;
  {
    std::unique_lock<std::mutex> lock(lua_mutex);
    const luab::lua_lock_holder holder(lock);
    lua_State* L = state->get();
    luaL_openlibs(L);
    lua_children_install(L);
    std::array<lua_registrar, registrations.size()> slots;
    {
      const std::lock_guard<std::mutex> registrations_lock(registrations_mutex);
      slots = registrations;
    }
    for (const lua_registrar& registrar : slots)
      if (registrar) registrar(L);
    register_own_functions(L);
    previous = retire(state);
  }
  lua_run_chunk(json_chunk, "=JSON");
  lua_run_chunk(json_decode_chunk, "=JSON.decode");
}

void lua_release() {
  lua_context_t released;
  const std::lock_guard<std::mutex> lock(lua_mutex);
  released = retire(nullptr);
}

lua_context_t lua_context() {
  const std::lock_guard<std::mutex> lock(lua_mutex);
  return current_state;
}

void lua_with_state(const std::function<void(lua_State*)>& registration) {
  std::unique_lock<std::mutex> lock(lua_mutex);
  const luab::lua_lock_holder holder(lock);
  if (current_state) registration(current_state->get());
}

void lua_run_chunk(const std::string& chunk, const std::string& name) {
  lua_runner runner;
  if (!runner) BOT_THROW(BE_GENERIC, "The Lua state is not initialised.");
  load_and_run(runner, luaL_loadbufferx(runner.thread(), chunk.data(), chunk.size(), name.c_str(), "t"));
}

void lua_slurp(const std::string& path, const lua_stop_check& stop) {
  lua_runner runner(stop ? &stop : nullptr);
  scope_tracer tracer("lua_slurp");
  if (!runner) BOT_THROW(BE_GENERIC, "The Lua state is not initialised.");
  if (runner.stopped()) throw lua_stopped(std::string(lua_error_head) + stopped_text);
  load_and_run(runner, luaL_loadfilex(runner.thread(), path.c_str(), "bt"));
}

void lua_wake_sleepers() {
  // Taken once, so that a sleeper that looked at its check before the change is waiting by now.
  { const std::lock_guard lock(sleep_mutex); }
  sleep_wake.notify_all();
}

int lua_parcel_triage(int code) {
  return call_hook(lua_hook::parcel_triage, 1, code != 0 ? 1 : 0, [code](lua_State* T) { lua_pushinteger(T, code); });
}

int lua_rework_code(const std::string& device, const std::string& socket, int code) {
  return call_hook(lua_hook::rework_code, 3, code, [&](lua_State* T) {
    lua_pushlstring(T, device.data(), device.size());
    lua_pushlstring(T, socket.data(), socket.size());
    lua_pushinteger(T, code);
  });
}
