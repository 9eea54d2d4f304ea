// Vision jobs and the vision job queue. A job is one question to the remote vision service (a grey
// picture, the template to look for, the scenario as module) with its answer. The queue has one
// worker that sends the jobs one after another, fills in the answers, records them in cv8.db as
// cv_save asks and wakes the threads that wait for them.
//
// Threads: any thread pushes (make_vision_job) and waits on the result condition; the queue's
// worker processes. m_lock guards the waiting jobs, m_result_lock the answer fields of every job;
// neither is held while the other is taken, and the remote call runs under none of them.
#pragma once

#include "vision/cv_ng.h"

#include <opencv2/core/mat.hpp>

#include <boost/thread/thread.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

inline constexpr std::int32_t VJ_OK = 0;

struct vision_job {
  double x = 0;
  double y = 0;
  double a = 0;
  bool r = false;
  double q = 0;
  std::pair<double, double> scale{0, 0};
  std::string name;
  std::string module;
  cv::Mat templ;
  cv::Mat img;
  bool processed = false;
  std::int64_t id = -1;
  std::int32_t error = 1;
  std::string error_string;
};
using vision_job_p = std::shared_ptr<vision_job>;

// Takes the service's answer text into the job: a JSON object whose "angle", "result", "offset"
// ("x", "y") and "quality" it reads (a missing member as 0 or false), and clears the job's error.
// BE_VISION for a text that is no JSON object (not JSON: the JSON reader's std::runtime_error), the
// JSON library's exception for a member of another type; the job may then be half filled, and the
// queue fails it whole.
void vision_job_read_answer(vision_job& job, const std::string& text);

// A bounded queue served by worker threads. A stopped queue still processes what was queued before
// its workers saw the stop; stop returns after that.
template <typename T>
class KBaseWorkQueue {
public:
  // threads 0: one per processor.
  KBaseWorkQueue(std::uint64_t threads, std::uint64_t capacity)
      : m_threads(threads ? threads : boost::thread::hardware_concurrency()), m_capacity(capacity) {}
  virtual ~KBaseWorkQueue() = default;
  KBaseWorkQueue(const KBaseWorkQueue&) = delete;
  KBaseWorkQueue& operator=(const KBaseWorkQueue&) = delete;

  void start_threads() {
    for (std::uint64_t i = 0; i < m_threads; ++i) m_workers.create_thread([this] { run(); });
  }

  // Queues the element unless the queue is full; a refused element is handed to on_full.
  void push(const T& element) {
    std::unique_lock lock(m_lock);
    if (is_full()) {
      if (!on_full(element)) return;
    } else {
      m_jobs.push_back(element);
    }
    if (m_waiting != 0) m_cond.notify_one();
  }

  void stop() {
    {
      const std::lock_guard lock(m_lock);
      m_running = false;
      m_cond.notify_all();
    }
    m_workers.join_all();
  }

  std::uint64_t threads() const { return m_threads; }

protected:
  virtual void on_start() = 0;
  virtual void on_stop() = 0;
  virtual void process(T element) = 0;
  virtual bool is_full() { return m_jobs.size() >= m_capacity; }
  virtual bool on_full(T) { return false; }

  virtual void run() {
    std::unique_lock lock(m_lock);
    on_start();
    for (;;) {
      while (m_jobs.empty()) {
        if (!m_running) {
          on_stop();
          return;
        }
        ++m_waiting;
        m_cond.wait(lock);
        --m_waiting;
      }
      T element = std::move(m_jobs.front());
      m_jobs.pop_front();
      lock.unlock();
      process(element);
      lock.lock();
    }
  }

  std::uint64_t m_threads;
  std::uint64_t m_capacity;
  bool m_running = true;
  std::uint64_t m_waiting = 0;
  std::deque<T> m_jobs;
  std::mutex m_lock;
  std::condition_variable_any m_cond;
  boost::thread_group m_workers;
};

class CProcQueue : public KBaseWorkQueue<vision_job_p> {
public:
  CProcQueue(std::uint64_t threads, std::uint64_t capacity);
  // Stops the workers first: a queue let go of without a stop (at the program's exit) must not
  // wait for ever on a worker that waits for work, nor leave one running into freed memory.
  ~CProcQueue() override;

  // Waits until the job is processed, at most `wait` from the call however often other finished
  // jobs wake it (every finished job wakes every waiter): false when the wait ran out first.
  bool wait_processed(const vision_job_p& job, std::chrono::milliseconds wait);
  // Reads the job's answer under the result lock.
  vision_job answer_of(const vision_job_p& job);

protected:
  void on_start() override {}
  void on_stop() override {}
  // Never raises: whatever fails on the way to the answer (an answer that is not the expected JSON
  // object, a picture that cannot be encoded) ends the job with error 1 and the text; a failed
  // record of the job is logged and leaves the answer as it is.
  void process(vision_job_p job) override;
  bool on_full(vision_job_p) override { return false; }

private:
  void record(const vision_job& job);

  std::condition_variable m_result_cond;
  std::mutex m_result_lock;
  CV_ng m_ng;
};

// The JPEG file of a picture (".jpg", the encoder's default parameters).
cv_bytes vision_jpeg(const cv::Mat& picture);

// Makes a job of deep copies of picture and template and pushes it onto the queue of
// zu_procqueue (no queue: the job is made all the same); the job is returned whether queued or not.
vision_job_p make_vision_job(const cv::Mat& picture, const cv::Mat& templ, std::pair<double, double> scale,
                             const std::string& module, const std::string& name, std::int64_t id);
