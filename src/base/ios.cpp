#include "base/ios.h"

#include "base/debug.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

boost::asio::io_context service;
// Keeps the run loops alive while the queue is empty; only a stop ends them.
auto work_guard = boost::asio::make_work_guard(service);
boost::thread_group workers;
std::size_t worker_count = 0;
std::mutex service_mutex;
thread_local bool on_worker_thread = false;

void run_worker() {
  on_worker_thread = true;
  service.run();
}

}  // namespace

std::size_t io_service_thread_count(unsigned hardware_threads) {
  return std::max<std::size_t>(1, hardware_threads);
}

void io_service_start() {
  std::lock_guard lock(service_mutex);
  BOT_LOG(debug) << "io_service_start";
  // After a halt (a process that boots the machine again) the stopped loop must run anew.
  if (service.stopped()) service.restart();
  const std::size_t count = io_service_thread_count(std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < count; ++i) workers.create_thread(run_worker);
  worker_count += count;
}

void io_service_stop() {
  std::lock_guard lock(service_mutex);
  BOT_LOG(debug) << "io_service_stop";
  service.stop();
}

void io_service_thread_join() {
  std::lock_guard lock(service_mutex);
  BOT_LOG(debug) << "io_service_thread_join";
  workers.join_all();
  worker_count = 0;
}

boost::asio::io_context& io_service_get() {
  if (!on_worker_thread) {
    std::lock_guard wait_for_start_stop_or_join(service_mutex);
  }
  return service;
}

std::size_t io_service_threads() {
  std::lock_guard lock(service_mutex);
  return worker_count;
}
