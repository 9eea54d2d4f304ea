#include "media/zio_reelout_rs232.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "store/config.h"

#include <fmt/format.h>

namespace {

std::mutex reelout_rs232_state_mutex;
std::mutex reelout_rs232_step_mutex;
// The readiness checks and the step jobs share the feeder's transfer handle: one at a time.
std::mutex reelout_rs232_query_mutex;

}  // namespace

const step_server_texts reelout_rs232_texts{
    .query_mutex = reelout_rs232_query_mutex,
    .query_record = "REMOTE/RS232 query: ",
    .timeout_seconds = 10,
    .reads_status_word = true,
    .no_handle_info = "REMOTE/RS232 Tapeout ERROR: curl == 0",
    .no_handle_peer_is_url = true,
    .no_handle_record = nullptr,
    .curl_failure_info = nullptr,
    .transfer_failure_info = nullptr,
    .records_code_with_text = true,
    .answer_failure_head = "\nReelOut Server responsed with error message: ",
};

CTapeOut_rs232::CTapeOut_rs232(std::string name, std::string tag)
    : CTapeOut(std::move(name), std::move(tag), reelout_rs232_state_mutex, reelout_rs232_step_mutex),
      m_link(reelout_rs232_texts) {}

int CTapeOut_rs232::Open() {
  CTapeOut::Open();
  clear_step_error();
  return 0;
}

void CTapeOut_rs232::Close() { clear_step_error(); }

int CTapeOut_rs232::IoReady() {
  if (query(step_server_url(peer(), "good")) == "yes") return 1;
  BOT_LOG(error) << "reel/rs232 not ready.";
  return 0;
}

void CTapeOut_rs232::Step(int n) {
  if (step_error() != 0) BOT_THROW(BE_GENERIC, ZioTag() + " / " + "Found a stepping out error!");
  post_steps(n, [this, n] { step_job(n); });
}

std::string CTapeOut_rs232::query(const std::string& url) { return m_link.query(url, peer()); }

std::string CTapeOut_rs232::peer() const { return conf_reelout_rs232_uri(); }

void CTapeOut_rs232::step_request(int n) { query(step_server_url(peer(), fmt::format("go?step={}", n))); }

void CTapeOut_rs232::step_job(int n) {
  {
    const std::lock_guard held(step_mutex());
    try {
      step_request(n);
    } catch (...) {
      const auto failure = current_failure_text();
      BOT_LOG(error) << "query failed!" << failure.value_or("");
      keep_step_failure(-1, translate_format("query failed! {1}", {failure.value_or("unknown")}), held);
    }
  }
  // The parts placed before the step have gone with the tape, whether the server moved it or not.
  for (const auto& cell : key_cells()) {
    if (cell->GetPayload()) cell->Unload();
  }
}
