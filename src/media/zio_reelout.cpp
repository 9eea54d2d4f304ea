#include "media/zio_reelout.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/locale.h"
#include "media/zio_reelin.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"

CTapeOut::CTapeOut(std::string name, std::string tag, std::mutex& state_mutex, std::mutex& step_mutex)
    : CZio(std::move(name), std::move(tag)), m_state_mutex(state_mutex), m_step_mutex(step_mutex) {}

int CTapeOut::GetCellNo() { return option_io_reelout_cell_number_value(); }

void CTapeOut::post(const std::string& js) {
  const Json::Value document = string_to_json(js);
  const tape_capacity_post asked = read_tape_capacity_post(document, ZioTag());
  if (asked.capacity) set_tape_capacity(*this, *asked.capacity, asked.use_capacity);
  if (asked.use_capacity_number) use_iocap_set(*asked.use_capacity_number != 0);
  look_up_reels(document);
  if (asked.reels) set_tape_capacity(*this, *asked.reels, asked.use_capacity);
  sig_counter_update();
}

void CTapeOut::post_check(const Json::Value& document) const { check_tape_capacity_post(document, ZioTag()); }

void CTapeOut::Begin() {
  Last_Error();
  if (IoReady() == 0) BOT_THROW(BE_GENERIC, translate_format("Tape Out Not IoReady: {1}", {ZioTag()}));
}

void CTapeOut::eXchng() {
  BOT_THROW(BE_GENERIC, translate_format("Please replace the {1} with a new one.", {ZioTag()}));
}

std::shared_ptr<CSlot> CTapeOut::Place_Current() {
  const int steps = m_steps;
  if (steps < 0 || static_cast<std::size_t>(steps) >= m_slots.size())
    BOT_THROW(BE_GENERIC, translate_format("Logic Error @ reelout, left({1}) for slots({2}).",
                                           {std::to_string(steps), std::to_string(m_slots.size())}));
  return std::next(m_slots.begin(), steps)->second;
}

void CTapeOut::Place_Next(const std::shared_ptr<CSlot>&) {
  ++m_steps;
  Inc_Count();
}

int CTapeOut::BeginPlace() {
  const int steps = m_steps;
  if (steps != 0) {
    Step(steps);
    m_steps = 0;
    BOT_LOG(warning) << "Extra reelout steps: " << steps;
  }
  return 0;
}

int CTapeOut::BeginCellPlace(int, const std::string&) {
  if (!Wait()) BOT_THROW(BE_GENERIC, ZioTag() + " / " + "Failed to wait.");
  const auto [text, no_failure] = Last_Error();
  if (no_failure) return 0;
  BOT_THROW(BE_GENERIC, ZioTag() + " / " + "Found an error during last step operation: " + text);
}

int CTapeOut::EndCellPlace(int, const std::string&) {
  const int cells = static_cast<int>(m_slots.size());
  const int steps = m_steps;
  if (f_count_active_nozzles() > 0 && steps >= cells) {
    Step(cells - steps + 1);
    m_steps = cells - 1;
  }
  return 0;
}

int CTapeOut::EndPlace() {
  Step(m_steps);
  m_steps = 0;
  return 0;
}

std::pair<std::string, bool> CTapeOut::Last_Error() {
  const std::lock_guard state(m_state_mutex);
  m_jobs.wait_for_posted();
  const std::lock_guard step(m_step_mutex);
  std::pair<std::string, bool> result{std::exchange(m_last_error, {}), m_step_error == 0};
  m_step_error = 0;
  return result;
}

bool CTapeOut::Wait() {
  const std::lock_guard state(m_state_mutex);
  m_jobs.wait_for_posted();
  const std::lock_guard step(m_step_mutex);
  return true;
}

void CTapeOut::post_steps(int n, std::function<void()> job) {
  if (n <= 0) return;
  // The notices come before the job takes the drive's step lock and after it has let go of it.
  auto notified = [this, job = std::move(job)] {
    step_between_notices([this] { raise(ZIO_SIG_STEP_BEGIN); }, job, [this] { raise(ZIO_SIG_STEP_END); });
  };
  m_jobs.post(shared_from_this(), std::move(notified), [this](const std::string& failure) {
    BOT_LOG(error) << ZioTag() << " step failed: " << failure;
    keep_step_failure(-1, failure);
  });
}

void CTapeOut::keep_step_failure(int code, std::string text, const std::lock_guard<std::mutex>&) {
  m_last_error = std::move(text);
  m_step_error = code;
}

void CTapeOut::keep_step_failure(int code, std::string text) {
  const std::lock_guard held(m_step_mutex);
  keep_step_failure(code, std::move(text), held);
}

std::string CTapeOut::last_error_copy() {
  const std::lock_guard held(m_step_mutex);
  return m_last_error;
}
