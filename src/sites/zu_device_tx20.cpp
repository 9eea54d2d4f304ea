#include "sites/zu_device_tx20.h"

#include "base/botex.h"
#include "base/debug.h"
#include "machine/busy_state.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "store/config.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int clamp_wait_ms = 1000;

// Closes and opens the nozzle's clamp over the socket the nozzle stands on.
void reseat(CZuHead& head, CZuNozzle& nozzle) {
  const std::vector<std::function<bool()>> unclamped = {[&nozzle] { return nozzle.IsUnclamped(); }};
  head.with_lock([&] {
    f_wait_for_bool(unclamped, clamp_wait_ms, true);
    nozzle.Clamp(true);
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    nozzle.Unclamp(true);
    f_wait_for_bool(unclamped, clamp_wait_ms, true);
  });
}

}  // namespace

CZuDevice_vardex::CZuDevice_vardex(std::string name) : CZuDevice(std::move(name), nullptr) {}

CZuDevice_vardex::~CZuDevice_vardex() = default;

void CZuDevice_vardex::__correct__(IDevice_ng::flag_map ready) {
  BOT_LOG(debug) << ZioTag() << ": trying to lock handler mutex, and do the work.";
  const run_token_hold token;
  if (busy_state_flag) {
    try {
      const std::shared_ptr<CZuHead> head = zu_head();
      if (!head) BOT_THROW(BE_GENERIC, "No head to correct the sockets with.");
      const std::shared_ptr<CZuNozzle> nozzle = zu_nozzles().at(0);
      const int index = nozzle->GetNozzleId();
      for (const auto& socket : sockets()) {
        if (ready[socket->GetSlotName()]) continue;
        head->NozzleToPoint(socket->x, socket->y, socket->z, index, axis_ratio_t(), 1);
        reseat(*head, *nozzle);
      }
    } catch (...) {
      // The correction never fails its caller, whatever went wrong: the server is asked again.
      BOT_LOG(error) << ZioTag() << ": all errors inside correction procedure are ignored.";
    }
  }
  BOT_LOG(debug) << ZioTag() << ": relinquish to next waiter.";
}

void f_wait_for_bool(std::vector<std::function<bool()>> predicates, int timeout_ms, bool expected) {
  const auto start = std::chrono::system_clock::now();
  const bool pause = conf_comizoa_mounted() != "fake";
  for (;;) {
    bool all = true;
    for (const auto& predicate : predicates) all = (predicate() == expected) && all;
    if (all) return;
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::chrono::system_clock::now() - start >= std::chrono::milliseconds(timeout_ms)) {
      BOT_LOG(error) << "f_wait_for_bool() failed.";
      return;
    }
  }
}
