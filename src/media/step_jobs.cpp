/*
 * Runs the jobs of one feeder strictly one after another on the shared I/O service. A post appends
 * its job and starts a drainer only when none is active; the drainer works until the queue is
 * empty and then ends, so an idle feeder occupies no worker. Two counters under the queue's mutex
 * tell a waiting thread when the jobs it cares about have ended.
 */
#include "media/step_jobs.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/ios.h"

#include <boost/asio/post.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

struct step_jobs::queue {
  struct entry {
    std::shared_ptr<const void> owner;
    job work;
    failure_sink on_failure;
  };

  std::mutex mutex;
  std::condition_variable finished_one;
  std::deque<entry> entries;
  bool draining = false;
  // Jobs are numbered as they are posted and end in that order, so "every job posted before" is
  // every number up to the count posted then.
  std::uint64_t posted = 0;
  std::uint64_t finished = 0;
};

namespace {

void run_one(step_jobs::job& work, const step_jobs::failure_sink& on_failure) {
  try {
    work();
  } catch (...) {
    // Nothing may leave this function: an exception would end the drainer with draining still
    // true, and no later post would start another.
    const std::string failure = current_failure_text().value_or("unknown");
    try {
      on_failure(failure);
    } catch (...) {
      BOT_LOG(error) << "a step failure could not be kept: " << failure;
    }
  }
}

}  // namespace

void step_jobs::drain(const std::shared_ptr<queue>& q) {
  for (;;) {
    std::optional<queue::entry> next;
    {
      const std::lock_guard lock(q->mutex);
      if (q->entries.empty()) {
        // Cleared under the same lock as the empty test. A post therefore either gets its entry in
        // before the test or finds the flag false and starts a new drainer.
        q->draining = false;
        return;
      }
      next.emplace(std::move(q->entries.front()));
      q->entries.pop_front();
    }
    run_one(next->work, next->on_failure);
    // The feeder may go with its last job; it must not be held while the waiters wake.
    next.reset();
    {
      const std::lock_guard lock(q->mutex);
      ++q->finished;
    }
    q->finished_one.notify_all();
  }
}

step_jobs::step_jobs() : m_queue(std::make_shared<queue>()) {}

void step_jobs::post(std::shared_ptr<const void> owner, job work, failure_sink on_failure) {
  bool start_drainer = false;
  {
    const std::lock_guard lock(m_queue->mutex);
    m_queue->entries.push_back({std::move(owner), std::move(work), std::move(on_failure)});
    ++m_queue->posted;
    start_drainer = !std::exchange(m_queue->draining, true);
  }
  // The handler holds the queue itself, so the queued jobs still run after the step_jobs object is
  // gone.
  if (start_drainer) boost::asio::post(io_service_get(), [q = m_queue] { drain(q); });
}

void step_jobs::wait_for_posted() const {
  std::unique_lock lock(m_queue->mutex);
  // The target is fixed at entry: with 5 posted and 3 finished it waits for 5, and a sixth job
  // does not prolong it. A job must not call this on its own queue, as it counts as finished only
  // after it returns.
  const std::uint64_t target = m_queue->posted;
  m_queue->finished_one.wait(lock, [&] { return m_queue->finished >= target; });
}

void step_between_notices(const std::function<void()>& begun, const std::function<void()>& step,
                          const std::function<void()>& ended) {
  // Outside the try: when this notice throws, neither the step nor the end notice runs.
  begun();
  std::exception_ptr failure;
  try {
    step();
  } catch (...) {
    failure = std::current_exception();
  }
  ended();
  if (failure) std::rethrow_exception(failure);
}
