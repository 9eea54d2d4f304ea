#include "run/bnw_timer.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/ios.h"
#include "base/locale.h"
#include "base/notifier.h"
#include "base/utils.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "store/config.h"

#include <boost/asio/steady_timer.hpp>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

std::atomic<bool> auto_probe_enabled{false};
std::atomic<std::int32_t> auto_probe_effective_time{0};
std::atomic<std::chrono::nanoseconds> auto_probe_run_time{std::chrono::nanoseconds::zero()};

namespace {

constexpr std::chrono::seconds k_period{1};

// One run's timer. The tick re-arms on an I/O thread while the job thread may cancel: the asio
// timer is not safe for that, so both go through `mutex`, and `stopped` tells a tick whose wait had
// already completed when the cancel came that the ticking is over.
struct run_timer {
  run_timer(boost::asio::io_context& io, std::function<void()> update_) : timer(io), update(std::move(update_)) {}
  std::mutex mutex;
  boost::asio::steady_timer timer;
  const std::function<void()> update;
  bool stopped = false;
};

// Only the job thread starts and cancels, but the shutdown releases from its own thread.
std::mutex g_holder_mutex;
std::shared_ptr<run_timer> g_holder;

void stop(run_timer& t) {
  const std::lock_guard lock(t.mutex);
  t.stopped = true;
  t.timer.cancel();
}

}  // namespace

void bnw_timer_update() {
  job_used_incr(1);
  project_used_incr(1);
  session_used_incr(1);
  for (bnw_counter* counter : period_counters()) counter->used_incr();
  // A reset by a probe on another thread must not be undone by an add that read the old value.
  std::chrono::nanoseconds run_time = auto_probe_run_time.load();
  while (!auto_probe_run_time.compare_exchange_weak(run_time, run_time + k_period)) {
  }
}

namespace {

// A failed update costs this second only; the timer was re-armed before it, so the ticking goes on.
// What is neither a botex nor a standard exception is a fault of the program, which ends it at
// once: running the static destructors from this I/O thread would tear the I/O service down under
// its other workers, which wait on it for ever.
void update_and_report(const std::function<void()>& update) {
  try {
    update();
  } catch (...) {
    if (const std::optional<std::string> failure = current_failure_text()) {
      BOT_LOG(fatal) << "fatal __real_update__ with " << *failure;
      return;
    }
    BOT_LOG(fatal) << "fatal __real_update__.";
    notify_message(message_kind::error, utf8_to_ansi(translate_str("Quiting ...")),
                   utf8_to_ansi(translate_str("Unknown exception!")));
    std::_Exit(-1);
  }
}

void arm(const std::shared_ptr<run_timer>& t);

// The update runs under the timer's mutex too: once a cancel has returned, no tick of that timer
// is still adding.
void bnw_timer_tick(const std::shared_ptr<run_timer>& t, const boost::system::error_code& status) {
  {
    const std::lock_guard lock(t->mutex);
    if (!status && !t->stopped) {
      t->timer.expires_at(t->timer.expiry() + k_period);
      arm(t);
      update_and_report(t->update);
      return;
    }
  }
  BOT_LOG(debug) << "canceled?";
}

// The handler holds the timer, so the timer lives while a wait is pending.
void arm(const std::shared_ptr<run_timer>& t) {
  t->timer.async_wait([t](const boost::system::error_code& status) { bnw_timer_tick(t, status); });
}

std::shared_ptr<run_timer> exchange_holder(std::shared_ptr<run_timer> next) {
  const std::lock_guard lock(g_holder_mutex);
  return std::exchange(g_holder, std::move(next));
}

}  // namespace

void bnw_timer_start(std::function<void()> update) {
  auto t = std::make_shared<run_timer>(io_service_get(), std::move(update));
  {
    const std::lock_guard lock(t->mutex);
    t->timer.expires_after(k_period);
    arm(t);
  }
  if (const std::shared_ptr<run_timer> previous = exchange_holder(t)) stop(*previous);
}

void bnw_timer_cancel() {
  std::shared_ptr<run_timer> t;
  {
    const std::lock_guard lock(g_holder_mutex);
    t = g_holder;
  }
  if (t) stop(*t);
}

void bnw_timer_release() {
  if (const std::shared_ptr<run_timer> t = exchange_holder(nullptr)) stop(*t);
}

void auto_probe_init() {
  scope_tracer tracer("auto_probe_init");
  auto_probe_enabled.exchange(conf_automatic_use_auto_probe());
  auto_probe_run_time.store(std::chrono::nanoseconds::zero());
  auto_probe_effective_time.exchange(conf_automatic_probe_effective_time());
}

bool auto_probe_due_p() {
  return auto_probe_enabled.load() && auto_probe_run_time.load() > std::chrono::seconds(auto_probe_effective_time.load());
}
