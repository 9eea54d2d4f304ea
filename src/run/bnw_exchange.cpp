/*
 * Swaps used-up or full media while a run is on and resets the ones marked for it. exchange_medium
 * sets the mark before anything moves, so an eXchng that throws leaves it standing, and
 * reset_waiting finds it on a later pass and resets the medium. The event is written on both sides
 * of eXchng, so a lone first event tells of an exchange that did not return. exchange_full_sinks
 * does the waiting resets before it asks for the room left, so the count it goes by is the one
 * after the reset.
 */
#include "run/bnw_exchange.h"

#include "machine/zio.h"
#include "base/botex.h"
#include "media/zio_automatic_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "run/bnw.h"
#include "store/config.h"
#include "store/events.h"

#include <json/value.h>

#include <ctime>

namespace {

// The stacker has its new tray once eXchng returns; nothing waits for the operator to reset it.
void refresh_stacker(CZio& medium) {
  if (!dynamic_cast<CAutoTray*>(&medium)) return;
  medium.Reset();
  // A mark left standing would have reset_waiting reset the stacker again on the next pass.
  medium.Clear_Reset();
}

}  // namespace

namespace bnw {

bool is_feeder_in(const CZio& medium) {
  return dynamic_cast<const CTapeIn*>(&medium) || dynamic_cast<const CTubeIn*>(&medium);
}

bool is_feeder_out(const CZio& medium) {
  return dynamic_cast<const CTapeOut*>(&medium) || dynamic_cast<const CTubeOut*>(&medium);
}

bool is_tray(const CZio& medium) { return dynamic_cast<const CManualTray*>(&medium) != nullptr; }

void reset_medium(CZio& medium) {
  medium.Reset();
  medium.sig_reset_update();
  medium.sig_counter_update();
}

void reset_waiting(const std::vector<std::shared_ptr<CZio>>& media) {
  for (const auto& medium : media)
    if (medium->Wait_Reset()) reset_medium(*medium);
}

void journal_exchange(const CZio& medium, const char* event) {
  event_insert(event, "session", std::time(nullptr), medium.ZioTag(), Json::Value(), Json::Value());
}

void exchange_journalled(const std::shared_ptr<CZio>& medium, const char* event, stacker_refresh refresh) {
  const bool by_key = refresh == stacker_refresh::by_key;
  // The key is read once, ahead of eXchng, so the stacker is reset on one side of it and not on
  // both, even if the key changes meanwhile.
  const bool instant = by_key && conf_automatic_instant_refresh();
  journal_exchange(*medium, event);
  if (instant) refresh_stacker(*medium);
  medium->eXchng();
  if (by_key && !instant) refresh_stacker(*medium);
  journal_exchange(*medium, event);
}

void exchange_medium(const std::shared_ptr<CZio>& medium, const char* event) {
  medium->Next_Reset();
  f_camera_to_zero_position();
  exchange_journalled(medium, event);
}

void exchange_full_sinks() {
  const zio_list outputs = io_sinks();
  reset_waiting(outputs);
  for (const auto& output : outputs) {
    if (!is_feeder_out(*output) && !is_tray(*output)) BOT_THROW(BE_GENERIC, "<NOT HERE>");
    const bool counted = is_tray(*output) || output->use_iocap_get();
    if (counted && output->Unoccupied() <= 0) exchange_medium(output, "sink exchange");
  }
}

}  // namespace bnw
