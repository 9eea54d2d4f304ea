/*
 * Drives the stacker through a tray exchange described by a small step text. The text is split
 * into tokens, turned into a list of pauses and levels, and only then played on the exchange
 * output. The exchange ends when the ready input reads nonzero, the same input that Begin checks
 * before it lets the manual tray start.
 */
#include "media/zio_automatic_tray.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/signals.h"
#include "base/utils.h"
#include "motion/api_comizoa.h"
#include "store/config.h"

#include <chrono>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_letter(const std::string& token, char upper) {
  return token.size() == 1 && (token[0] == upper || token[0] == upper - 'A' + 'a');
}

constexpr auto ready_poll_interval = std::chrono::milliseconds(10);
constexpr auto ready_poll_limit = std::chrono::milliseconds(50000);

}  // namespace

// "H100,l" gives "H", "100", "," and "l". No token is ever empty, so readers may look at the first
// character unchecked.
std::vector<std::string> split_step_tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string digits;
  for (const char c : text) {
    if (is_digit(c)) {
      digits += c;
      continue;
    }
    if (!digits.empty()) tokens.push_back(std::move(digits));
    // A moved-from string has no guaranteed content, so it is cleared before the next run of
    // digits.
    digits.clear();
    tokens.emplace_back(1, c);
  }
  if (!digits.empty()) tokens.push_back(std::move(digits));
  return tokens;
}

// "H100,l" becomes high, a pause of 100 ms, low; the comma matches no case and drops out.
std::vector<step_action> read_step_text(const std::string& text) {
  std::vector<step_action> steps;
  for (const auto& token : split_step_tokens(text)) {
    if (is_digit(token[0])) {
      steps.push_back({step_action::kind::pause, conv::stol(token)});
    } else if (is_letter(token, 'H')) {
      steps.push_back({step_action::kind::high});
    } else if (is_letter(token, 'L')) {
      steps.push_back({step_action::kind::low});
    }
  }
  return steps;
}

void perform_steps(const std::vector<step_action>& steps, const std::function<void(bool)>& drive) {
  for (const auto& step : steps) {
    if (step.what == step_action::kind::pause) {
      sleep_unless_fake(std::chrono::milliseconds(step.milliseconds));
    } else {
      drive(step.what == step_action::kind::high);
    }
  }
}

bool autotray_ready_p() { return comizoa_read_input(conf_automatictray_ready_i()) != 0; }

void CAutoTray::Begin() {
  // Checked first, so a refusal leaves the tray as it was.
  if (!autotray_ready_p()) BOT_THROW(BE_GENERIC, translate_str("AutoTray is not ready yet."));
  CManualTray::Begin();
}

void CAutoTray::parse_exchange_steps(CManualTray& tray) {
  // Read before the begin notice, so a text that fails to convert leaves no begin without its end.
  const auto steps = read_step_text(conf_automatictray_exchange_steps());
  tray.sig(make_sig(ZIO_SIG_STEP_BEGIN));
  const cmm_long output = conf_automatictray_xchg_o();
  perform_steps(steps, [output](bool high) { api_comizoa._cmmDoPutOne(output, high ? 1 : 0); });
  BOT_LOG(debug) << tray.ZioTag() << " _step_";
  tray.sig(make_sig(ZIO_SIG_STEP_END));
}

void CAutoTray::eXchng() {
  sig_machine_message("Automatic tray replacing is in progress.");
  parse_exchange_steps(*this);
  // The polling below ends at the first nonzero read, so an input still ready from before the
  // exchange would pass for a finished one without this pause.
  sleep_unless_fake(std::chrono::seconds(2));
  // The polls count the time, not the clock: 5001 reads, back to back on the simulated card.
  for (std::chrono::milliseconds elapsed{0}; elapsed <= ready_poll_limit; elapsed += ready_poll_interval) {
    if (autotray_ready_p()) {
      sig_machine_message(translate_str("Machine is running."));
      return;
    }
    sleep_unless_fake(ready_poll_interval);
  }
  // On a real card this is reached at the earliest about 52 s after the steps: 2 s, then 5001
  // waits of 10 ms.
  BOT_THROW(BE_GENERIC, translate_str("AutoTray eXchng failed."));
}
