/*
 * Answers requests once bnw_release has returned, without holding up the thread that brought them.
 * answer_at_job_release queues the request; one background thread, started by the first, takes the
 * whole queue, calls bnw_release once for it and gives every request the same result. A mutex
 * guards the queue and the end flag, and is not held during the release.
 */
#include "api/release_waiter.h"

#include "base/debug.h"
#include "base/json_utils.h"
#include "run/bnw.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct pending_release {
  am_later_answer answer;
  request_map_t map;
};

// One thread for all: every request that waits waits for the same end.
class release_waiter {
public:
  release_waiter() = default;
  ~release_waiter() {
    {
      const std::lock_guard lock(m_mutex);
      // Set under the lock, so that serve cannot miss it between testing its condition and going
      // to sleep.
      m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  release_waiter(const release_waiter&) = delete;
  release_waiter& operator=(const release_waiter&) = delete;

  void add(pending_release pending) {
    const std::lock_guard lock(m_mutex);
    m_pending.push_back(std::move(pending));
    // Tested under the lock, so two first requests cannot both start a thread.
    if (!m_thread.joinable()) m_thread = std::thread(&release_waiter::serve, this);
    m_changed.notify_all();
  }

private:
  void serve() {
    for (;;) {
      std::vector<pending_release> due;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ending || !m_pending.empty(); });
        // Requests still queued at the end are served first; the thread leaves only with an empty
        // queue.
        if (m_pending.empty()) return;
        // Requests that arrive during the release go into the emptied queue and get a release of
        // their own.
        due.swap(m_pending);
      }
      answer(due);
    }
  }

  static void answer(const std::vector<pending_release>& due) {
    try {
      bnw::bnw_release();
    } catch (...) {
      const Json::Value error = error_answer_of_current_exception();
      for (const auto& [later, map] : due) {
        BOT_LOG(debug) << am_exchange_text(map, json_to_string(error));
        // The error is captured by value, so the answer does not depend on this function's locals.
        later.give([error](am_response* response) { am_reply_error(response, error); });
      }
      return;
    }
    Json::Value released;
    released["ack"] = true;
    const std::string text = json_to_string(released);
    for (const auto& [later, map] : due) {
      BOT_LOG(debug) << am_exchange_text(map, text);
      later.give([text](am_response* response) { am_reply_json(response, text); });
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<pending_release> m_pending;
  bool m_ending = false;
  std::thread m_thread;
};

release_waiter& waiter() {
  static release_waiter one;
  return one;
}

}  // namespace

void answer_at_job_release(am_response* response, am_request* request) {
  waiter().add({am_answer_later(response), am_request_map(request)});
}
