#include "media/zio_reelout_io.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "motion/api_comizoa.h"
#include "options/options.h"
#include "store/config.h"

#include <chrono>
#include <thread>

namespace {

std::mutex reelout_io_state_mutex;
std::mutex reelout_io_step_mutex;

// How long the feeder may take to report ready after a pocket.
constexpr auto ready_limit = std::chrono::milliseconds(5000);
constexpr auto ready_poll = std::chrono::milliseconds(50);

void put_output(std::int32_t channel, bool on) { api_comizoa._cmmDoPutOne(channel, on ? 1 : 0); }

}  // namespace

CTapeOut_io::CTapeOut_io(std::string name, std::string tag)
    : CTapeOut(std::move(name), std::move(tag), reelout_io_state_mutex, reelout_io_step_mutex) {}

int CTapeOut_io::Open() {
  cmm_long power = 0;
  api_comizoa._cmmDoGetOne(conf_tapeout_io_pwr_o(), &power);
  if (power == 0) put_output(conf_tapeout_io_pwr_o(), true);
  clear_step_error();
  return 0;
}

void CTapeOut_io::Close() {
  clear_step_error();
  if (conf_reelout_poweroff() == "auto") put_output(conf_tapeout_io_pwr_o(), false);
}

int CTapeOut_io::IoReady() {
  cmm_long ready = 0;
  api_comizoa._cmmDiGetOne(conf_tapeout_io_ready_i(), &ready);
  return ready;
}

void CTapeOut_io::Step(int n) {
  if (step_error() != 0)
    BOT_THROW(BE_GENERIC, ZioTag() + " / " + "Found a stepping error!" + "\n" + last_error_copy());
  post_steps(n, [this, n] { step_job(n); });
}

void CTapeOut_io::step_job(int n) {
  // The drive is held to the end of the job, the parts' moves included: another feeder of the
  // drive steps only once this one's parts are where its tape has taken them.
  const std::lock_guard held(step_mutex());
  BOT_LOG(debug) << "steps: " << n;
  for (int left = n - 1; left >= 0 && step_error() == 0; --left) {
    step_one_pocket(left, held);
    try {
      shift_cells();
    } catch (...) {
      const auto failure = current_failure_text();
      keep_step_failure(-3, translate_str("Found a marking failure: ") + failure.value_or(""), held);
    }
  }
  BOT_LOG(debug) << "step end msg send.";
}

void CTapeOut_io::step_one_pocket(int still_to_follow, const std::lock_guard<std::mutex>& held) {
  BOT_LOG(debug) << "step: " << still_to_follow;
  BOT_LOG(debug) << "step on";
  put_output(conf_tapeout_io_step_o(), true);
  sleep_unless_fake(std::chrono::milliseconds(option_reelout_timing_high_value()));
  BOT_LOG(debug) << "step off";
  put_output(conf_tapeout_io_step_o(), false);
  sleep_unless_fake(std::chrono::milliseconds(option_reelout_timing_wait_value()));

  const auto asked = std::chrono::steady_clock::now();
  BOT_LOG(debug) << "step wait";
  while (IoReady() == 0) {
    if (std::chrono::steady_clock::now() - asked > ready_limit) {
      keep_step_failure(-1, translate_str("Reelout I/O is not ready."), held);
      break;
    }
    sleep_unless_fake(ready_poll);
    // The simulated card polls without a pause; the other threads still get their turn.
    std::this_thread::yield();
  }
  BOT_LOG(debug) << "step ready";
  sleep_unless_fake(std::chrono::milliseconds(option_reelout_timing_timeout_value()));
  BOT_LOG(debug) << "step end";
}

void CTapeOut_io::shift_cells() {
  const auto cells = key_cells();
  if (cells.empty()) return;
  if (cells.front()->GetPayload()) cells.front()->Unload();
  else BOT_LOG(warning) << "No payload found at first slot;";
  for (std::size_t i = 0; i + 1 < cells.size() && cells[i + 1]->GetPayload(); ++i)
    cells[i]->Load(cells[i + 1]->Unload());
}
