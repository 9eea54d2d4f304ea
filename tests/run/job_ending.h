// How a job of the job thread ended, for the tests of the run modes: the job is started, waited
// for, and the botex it ended with (through sig_bnw_error) is handed back.
#pragma once

#include "base/botex.h"
#include "base/signals.h"
#include "run/bnw.h"

#include <json/value.h>

#include <functional>
#include <mutex>
#include <optional>

// Nothing for a job that returned.
struct job_ending {
  std::optional<int> code;
  Json::Value info;
};

// Calls the starter, waits until the job has ended.
inline job_ending run_job(const std::function<void()>& start) {
  std::mutex mutex;
  job_ending ended;
  const boost::signals2::scoped_connection errors = sig_bnw_error.connect([&](const botex& e) {
    const std::lock_guard lock(mutex);
    ended = {static_cast<int>(botex_code(e)), botex_info_of(e)};
  });
  start();
  bnw::bnw_release();
  const std::lock_guard lock(mutex);
  return ended;
}
