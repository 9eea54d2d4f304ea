/*
 * Steps a tape feeder by playing a configured text of tokens on its output, and holds back the
 * next pick until the drive has settled. Step queues the job and notes the time; Wait lets the job
 * end, then sleeps whatever remains of the settling time counted from that note.
 */
#include "media/zio_reelin_ele.h"

#include "base/debug.h"
#include "base/utils.h"
#include "media/zio_automatic_tray.h"
#include "motion/api_comizoa.h"
#include "options/options.h"
#include "store/config.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <mutex>

namespace {

// Both electric feeders hang on one drive controller: never two steps at once.
std::mutex reelin_ele_step_mutex;

bool all_digits(const std::string& token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The time stamp starts at construction, so a Wait before the first Step counts the settling time
// from there.
CTapeIn_ele::CTapeIn_ele(std::string name, std::string tag)
    : CTapeIn(std::move(name), std::move(tag)), m_last_step(std::chrono::system_clock::now()) {}

int CTapeIn_ele::Step() {
  // If this throws, nothing is queued and the time stamp stays.
  raise_kept_step_failure();
  BOT_LOG(debug) << ZioTag() << " Step";
  post_step([this] { step_job(); });
  m_last_step = std::chrono::system_clock::now();
  return 0;
}

void CTapeIn_ele::step_job() {
  stepping(reelin_ele_step_mutex, [this] {
    // The tokens "L", "50", "H" pull the output low, pause 50 ms and leave it high; the letters'
    // case does not matter.
    for (const auto& token : split_step_tokens(conf_reelin_steps())) {
      // A pause beyond 32 bits is refused by the conversion; the step then fails and is reported.
      if (all_digits(token)) sleep_unless_fake(std::chrono::milliseconds(conv::stoi(token)));
      else if (boost::iequals(token, "H")) On();
      else if (boost::iequals(token, "L")) Off();
    }
    BOT_LOG(debug) << ZioTag() << " _step_";
  });
}

void CTapeIn_ele::Wait() {
  wait_for_steps();
  raise_kept_step_failure();
  const std::lock_guard lock(reelin_ele_step_mutex);
  // With 200 ms to settle, a Wait that gets here 120 ms after the Step sleeps 80 ms more; after
  // 250 ms it returns at once.
  const auto ready_at = m_last_step.load() + std::chrono::milliseconds(option_reelin_ele_wait_time_value());
  const auto now = std::chrono::system_clock::now();
  if (now < ready_at) sleep_unless_fake(std::chrono::duration_cast<std::chrono::microseconds>(ready_at - now));
}

void CTapeIn_ele::put_step_output(bool on) {
  if (const auto channel = tapein_step_output(ZioTag(), tapein_drive::ele)) tapein_output_put(*channel, on);
  else BOT_LOG(fatal) << "reelin_ele_fatal";
}

void CTapeIn_ele::On() {
  BOT_LOG(debug) << "reelin_ele_on";
  put_step_output(true);
}

void CTapeIn_ele::Off() {
  BOT_LOG(debug) << "reelin_ele_off";
  put_step_output(false);
}

bool CTapeIn_ele::IsOn() { return tapein_output_get(tapein_step_output(ZioTag(), tapein_drive::ele)) == 1; }
