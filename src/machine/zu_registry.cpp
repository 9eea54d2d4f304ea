/*
 * Publishes the machine objects as shared snapshots and keeps jobs and reloads apart. Getters go
 * through zu_registry_snapshot and setters through zu_registry_update. A starter claims the job,
 * the job thread then locks and unlocks, and the claim is given back last; a reload holds the same
 * mutex for its lifetime.
 */
#include "machine/zu_registry.h"

#include "base/botex.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

struct registry_state {
  std::shared_mutex mutex;
  std::shared_ptr<const zu_registry_t> current = std::make_shared<const zu_registry_t>();
};

registry_state& registry() {
  static registry_state state;
  return state;
}

struct busy_state {
  std::mutex mutex;
  // Declared after the mutex it refers to, and deferred so that building the state locks nothing.
  std::unique_lock<std::mutex> lock{mutex, std::defer_lock};
  std::atomic<bool> owns{false};
  // The claim and the reload test each other under this gate, so that one of them always wins.
  std::mutex gate;
  std::atomic<bool> claimed{false};
  bool reloading = false;
};

busy_state& busy() {
  static busy_state state;
  return state;
}

}  // namespace

std::shared_ptr<const zu_registry_t> zu_registry_snapshot() {
  auto& state = registry();
  std::shared_lock lock(state.mutex);
  return state.current;
}

void zu_registry_update(const std::function<void(zu_registry_t&)>& change) {
  auto& state = registry();
  // The objects a change lets go of are destroyed after the lock is released: their destructors
  // (and the threads they join) may read the registry.
  std::shared_ptr<const zu_registry_t> previous;
  {
    std::unique_lock lock(state.mutex);
    // Copied under the exclusive lock, so two writers cannot lose each other's change. If the
    // change throws, the old snapshot stays published.
    auto next = std::make_shared<zu_registry_t>(*state.current);
    change(*next);
    previous = std::exchange(state.current, std::move(next));
  }
}

#define ZU_REGISTRY_ACCESSORS(name, type)                                                  \
  type name() { return zu_registry_snapshot()->name; }                                     \
  void name##_set(type value) {                                                            \
    zu_registry_update([&value](zu_registry_t& entries) { entries.name = std::move(value); }); \
  }
ZU_REGISTRY_ENTRIES(ZU_REGISTRY_ACCESSORS)
#undef ZU_REGISTRY_ACCESSORS

zu_registry_reload::zu_registry_reload() {
  auto& state = busy();
  {
    const std::lock_guard gate(state.gate);
    // The claim counts even before the job thread has locked the mutex. try_lock refuses at once
    // instead of waiting.
    if (!state.claimed && state.mutex.try_lock()) {
      state.reloading = true;
      return;
    }
  }
  BOT_THROW(BE_GENERIC, "Machine is busy.");
}

zu_registry_reload::~zu_registry_reload() {
  auto& state = busy();
  const std::lock_guard gate(state.gate);
  state.reloading = false;
  // A mutex is released by the thread that locked it, so the reload object must end on the thread
  // that made it.
  state.mutex.unlock();
}

bool zubal_busy_p() { return busy().claimed.load() || busy().owns.load(); }

bool zubal_busy_claim() {
  auto& state = busy();
  const std::lock_guard gate(state.gate);
  if (state.claimed || state.reloading || state.owns) return false;
  state.claimed = true;
  return true;
}

void zubal_busy_unclaim() { busy().claimed = false; }

void zubal_busy_lock() {
  auto& state = busy();
  state.lock.lock();
  // An atomic copy of the lock's state, because other threads may not query the unique_lock while
  // this one changes it.
  state.owns = true;
}

void zubal_busy_unlock() {
  auto& state = busy();
  state.owns = false;
  state.lock.unlock();
}
