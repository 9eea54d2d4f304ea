// The step jobs of one tape feeder: the background work that moves its tape after `Step` has
// returned, and the wait of the picking or placing thread for that work.
//
// Jobs of one feeder run on the shared I/O service one at a time, in the order they were posted,
// so a feeder's step notifications come in pairs and its pockets are counted in order. A job keeps
// its feeder alive until it has run, and nothing it raises reaches the I/O service: the failure is
// handed, as a text, to the feeder, which keeps it for its next call.
//
// Threads: post and wait_for_posted on any caller's thread (the job thread, the API server, Lua);
// the jobs on the I/O service's workers. No lock of the queue is held while a job runs.
#pragma once

#include <functional>
#include <memory>
#include <string>

class step_jobs {
public:
  using job = std::function<void()>;
  using failure_sink = std::function<void(const std::string& failure)>;

  step_jobs();
  step_jobs(const step_jobs&) = delete;
  step_jobs& operator=(const step_jobs&) = delete;

  // Queues the job behind the feeder's earlier ones and returns at once. `owner` is held until the
  // job has ended; what the job raises goes to `on_failure` (on the worker thread), described as
  // current_failure_text describes it, "unknown" for what it cannot describe.
  void post(std::shared_ptr<const void> owner, job work, failure_sink on_failure);
  // Returns once every job posted before the call has ended, queued ones included.
  void wait_for_posted() const;

private:
  struct queue;
  // One drainer per feeder at a time: it runs the queue dry on an I/O-service worker.
  static void drain(const std::shared_ptr<queue>& q);

  std::shared_ptr<queue> m_queue;
};

// Runs the step between the notices of its beginning and its end, the end's also when the step
// fails, whose exception then goes on.
void step_between_notices(const std::function<void()>& begun, const std::function<void()>& step,
                          const std::function<void()>& ended);
