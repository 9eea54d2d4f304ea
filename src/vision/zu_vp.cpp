/*
 * Carries a vision job from its making to its answer. make_vision_job copies the pictures and
 * pushes the job; the queue's worker runs process, which encodes and calls the service without a
 * lock, then takes m_result_lock to fill in the answer, try the record, set processed and wake the
 * waiters. A caller uses wait_processed first and answer_of after it, both under that same lock,
 * so it sees an answer either whole or not at all.
 */
#include "vision/zu_vp.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "machine/zu_registry.h"
#include "options/options.h"
#include "store/config.h"
#include "vision/db_cv.h"

#include <boost/algorithm/string/predicate.hpp>
#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>

namespace {

enum class record_mode { never, stripped, with_pictures };

// The limits themselves are not interesting: with r true, x = 20, a = 3 and q = 0.1 give false,
// while x = -20.5 gives true. A failed job has r false and therefore counts as interesting.
bool interesting(const vision_job& job) {
  return !job.r || std::abs(job.x) > 20 || std::abs(job.y) > 20 || std::abs(job.a) > 3 || job.q > 0.1;
}

// The start of cv_save chooses the jobs and its end the form, independently: "interest" with x =
// 25 records the pictures too, "all" followed by "stripped" writes every job without them.
record_mode record_mode_for(const std::string& cv_save, const vision_job& job) {
  const bool wanted = boost::starts_with(cv_save, "all") || (boost::starts_with(cv_save, "interest") && interesting(job));
  if (!wanted) return record_mode::never;
  return boost::ends_with(cv_save, "stripped") ? record_mode::stripped : record_mode::with_pictures;
}

// Clears the numbers as well, because vision_job_read_answer may have stored some of them before
// it raised.
void fail_answer(vision_job& job, const std::string& text) {
  job.x = job.y = job.a = job.q = 0;
  job.r = false;
  job.error = 1;
  job.error_string = text;
}

}  // namespace

void vision_job_read_answer(vision_job& job, const std::string& text) {
  const Json::Value answer = string_to_json(text);
  if (!answer.isObject()) BOT_THROW(BE_VISION, "the vision service's answer is not a JSON object: " + text);
  // The const value matters: on it a missing member reads as null and is not inserted, so an
  // absent "offset" gives x = 0 and y = 0.
  job.a = answer["angle"].asDouble();
  job.r = answer["result"].asBool();
  job.x = answer["offset"]["x"].asDouble();
  job.y = answer["offset"]["y"].asDouble();
  job.q = answer["quality"].asDouble();
  job.error = VJ_OK;
  job.error_string.clear();
}

cv_bytes vision_jpeg(const cv::Mat& picture) {
  cv_bytes bytes;
  cv::imencode(".jpg", picture, bytes);
  return bytes;
}

CProcQueue::CProcQueue(std::uint64_t threads, std::uint64_t capacity) : KBaseWorkQueue(threads, capacity) {}

// The stop has to happen here and not in the base class: the workers call process and use m_ng and
// the result lock, which are gone by the time the base destructor runs.
CProcQueue::~CProcQueue() { stop(); }

void CProcQueue::process(vision_job_p job) {
  BOT_LOG(debug) << "processing: --- JOB ---\nid: " << job->id << "\nname: " << job->name << "\nmodule: " << job->module
                 << "\n";
  cv_call_result answer;
  try {
    const cv_bytes capture = vision_jpeg(job->img);
    const cv_bytes templ = vision_jpeg(job->templ);
    // The classic form whatever the global locale: the service reads the id back as a number.
    answer = m_ng.call(job->module, capture, templ, std::to_string(job->id));
  } catch (const std::exception& e) {
    // A failed call becomes an answer that is not ok, so it ends through the same fail_answer path
    // as a refusal by the service.
    answer = {e.what(), false};
  }

  const std::lock_guard lock(m_result_lock);
  BOT_LOG(debug) << fmt::format("ngcv ({}), {}", answer.ok, answer.text);
  try {
    if (answer.ok) vision_job_read_answer(*job, answer.text);
    else fail_answer(*job, answer.text);
  } catch (const botex& e) {
    fail_answer(*job, botex_message(e));
  } catch (const std::exception& e) {
    BOT_LOG(error) << "vision job " << job->id << ": " << e.what();
    fail_answer(*job, e.what());
  }
  // The record is a diagnostic: a write that fails costs the row, never the answer.
  try {
    record(*job);
  } catch (const botex& e) {
    BOT_LOG(error) << "vision job " << job->id << " is not recorded: " << botex_message(e);
  } catch (const std::exception& e) {
    BOT_LOG(error) << "vision job " << job->id << " is not recorded: " << e.what();
  }
  // Set last and under the lock, so a waiter cannot test the flag and fall asleep between the
  // change and the notification.
  job->processed = true;
  // Waiters wait for different jobs: each must recheck its own.
  m_result_cond.notify_all();
}

void CProcQueue::record(const vision_job& job) {
  const record_mode mode = record_mode_for(conf_cv_save(), job);
  if (mode == record_mode::never) return;
  db_cv_row row;
  row.id = job.id;
  row.name = job.name;
  row.module = job.module;
  row.tag = option_machine_io_label_value();
  row.error = job.error;
  row.error_string = job.error_string;
  row.x = job.x;
  row.y = job.y;
  row.a = job.a;
  row.q = job.q;
  row.r = job.r;
  row.scale = fmt::format("{}, {}", job.scale.first, job.scale.second);
  if (mode == record_mode::stripped) db_cv_insert_stripped(row);
  else db_cv_insert(row, vision_jpeg(job.img), vision_jpeg(job.templ));
}

bool CProcQueue::wait_processed(const vision_job_p& job, std::chrono::milliseconds wait) {
  // One deadline for the whole wait: the other jobs that finish meanwhile wake this waiter too, and
  // must not give it another full wait each.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(m_result_lock);
  while (!job->processed) {
    BOT_LOG(debug) << "wait for processed: " << job->processed;
    // The flag is tested again after a timeout, so a job that finishes right at the deadline still
    // counts as processed.
    if (m_result_cond.wait_until(lock, deadline) == std::cv_status::timeout && !job->processed)
      return false;
    BOT_LOG(debug) << "there is the processed: " << job->processed;
  }
  return true;
}

// The copied cv::Mat members share their pixels with the job; only the plain fields are
// independent.
vision_job CProcQueue::answer_of(const vision_job_p& job) {
  const std::lock_guard lock(m_result_lock);
  return *job;
}

vision_job_p make_vision_job(const cv::Mat& picture, const cv::Mat& templ, std::pair<double, double> scale,
                             const std::string& module, const std::string& name, std::int64_t id) {
  auto job = std::make_shared<vision_job>();
  job->id = id;
  job->scale = scale;
  job->name = name;
  job->module = module;
  // Assigning a cv::Mat would share its pixels; the clones let the caller reuse its pictures while
  // the worker encodes these.
  job->img = picture.clone();
  job->templ = templ.clone();
  // The local pointer keeps the queue alive during the push. A job refused by a full queue is
  // never processed, so waiting for it lasts until the deadline.
  if (const std::shared_ptr<CProcQueue> queue = zu_procqueue()) queue->push(job);
  return job;
}
