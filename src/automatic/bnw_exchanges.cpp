/*
 * Looks through the media of one role for those used up or full and hands them to the shared
 * exchange procedures, reading the counts afresh at the call. A medium still waiting for its reset
 * gets it before its counts are read, since they decide on the next exchange. Nothing is kept here
 * between calls: the waiting mark lives in the medium.
 */
#include "automatic/bnw_exchanges.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/signals.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "options/options.h"
#include "run/bnw.h"
#include "run/bnw_exchange.h"

#include <algorithm>

namespace {

// With an ancillary tray a Tray-to-Tray input must also be filled up again: 0 parts and 3 free
// cells stays, 0 and 0 goes.
bool used_up(CZio& input, bool tray_to_tray, bool with_ancillary, bool parts_in_sockets) {
  if (bnw::is_feeder_in(input)) return input.use_iocap_get() && input.Remnant() <= 0;
  if (!bnw::is_tray(input)) return false;
  if (!tray_to_tray) return input.Remnant() <= 0;
  if (!with_ancillary) return input.Remnant() <= 0 && !parts_in_sockets;
  if (input.Remnant() > 0 || input.Unoccupied() > 0) return false;
  BOT_LOG(warning) << "source->Remnant() <= 0 && source->Unoccupied() <= 0";
  return true;
}

}  // namespace

namespace brave {

void f_exchange_empty_sources() {
  const zio_list inputs = io_sources();
  bnw::reset_waiting(inputs);
  // Read once before the loop, so the inputs are judged by the same state of the sockets.
  const bool parts_in_sockets = f_devices_remnant() > 0;
  const bool tray_to_tray = its_standalone_tray();
  const bool with_ancillary = io_anctray() != nullptr;
  for (const auto& input : inputs)
    if (used_up(*input, tray_to_tray, with_ancillary, parts_in_sockets)) f_source_exchange(input);
}

void f_exchange_ancillary_tray() {
  const std::shared_ptr<CZio> tray = io_anctray();
  if (!tray) return;
  // Comes before the option test, so a pending reset is done even with the option off.
  if (tray->Wait_Reset()) tray->Reset();
  if (!option_use_ancillary_tray_value() || tray->Remnant() > 0) return;
  tray->Next_Reset();
  bnw::exchange_journalled(tray, "ancillary exchange", bnw::stacker_refresh::none);
}

void f_exchange_full_sinks() { bnw::exchange_full_sinks(); }

void f_exchange_full_ng_sinks() {
  for (const auto& sink : io_ngs()) {
    bnw::reset_waiting({sink});
    if (sink->Unoccupied() >= 1) continue;
    // Called before the exchange, which may end the run by throwing.
    sink->Next_Reset();
    bnw::exchange_journalled(sink, "ng exchange", bnw::stacker_refresh::none);
    if (option_automatic_stop_at_ng_full_value()) f_end_at_full_ng_sink(*sink);
  }
}

void f_end_at_full_ng_sink(const CZio& sink) {
  f_camera_to_zero_position();
  BOT_THROW(BE_NONERROR, translate_format("Sink({1}) is full.", {sink.ZioTag()}));
}

// A flow without an input has no stacker to exchange.
void f_exchange_autotray() {
  if (!io_source_is_autotray() || autotray_tray_to_tray_p()) return;
  const zio_list inputs = io_sources();
  const auto& first = inputs.front();
  bnw::reset_waiting({first});
  // One empty input is enough, yet the first is exchanged: with 5 and 0 parts left, the first
  // goes.
  if (std::none_of(inputs.begin(), inputs.end(), [](const auto& input) { return input->Remnant() <= 0; })) return;
  first->Next_Reset();
  f_camera_to_zero_position();
  sig_machine_message("Automatic tray replacing is in progress.");
  bnw::exchange_journalled(first, "source exchange");
  sig_machine_message(translate_str("Machine is running."));
}

void f_clean_cut_exchange() {
  const std::shared_ptr<CZio> tray = zu_tray();
  if (tray) bnw::exchange_journalled(tray, "tray exchange");
}

}  // namespace brave
