/*
 * Appends timing marks to the shared list, finds a socket by its slot name, and turns a lost part
 * into a botex and a bad site into a JSON object.
 */
#include "automatic/brave_shared.h"

#include "base/botex.h"
#include "base/locale.h"
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine/zu_socket.h"
#include "motion/zu_nozzle.h"
#include "run/bnw_books.h"
#include "sites/zu_device.h"

#include <json/value.h>

#include <chrono>

namespace brave {

void checkpoint_mark(const std::string& label) {
  if (!use_checkpoint.load()) return;
  // The steady clock counts from an arbitrary point, so only differences between marks mean
  // anything: 5,000,000 apart is 5 ms.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  checkpoints.push_back({label, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()});
}

std::shared_ptr<CSocket> socket_by_name(const std::shared_ptr<CZio>& site, const std::string& name) {
  const auto& slots = site->GetSlotMap();
  const auto found = slots.find(name);
  if (found == slots.end()) BOT_THROW(BE_GENERIC, "LOGIC BUG.1");
  return std::dynamic_pointer_cast<CSocket>(found->second);
}

void f_part_missing_from(CZuNozzle& nozzle) {
  const std::string text = translate_str("Missing IC?") + nozzle.GetNozzleName();
  // Marked before Unload, while the nozzle still gives access to its part; the books are written
  // before the throw, as nothing after it runs.
  if (const auto part = nozzle.GetPayload()) part->set_mark(text);
  nozzle.Unload();
  bnw::step_books_persist();
  BOT_THROW(BE_GENERIC, text);
}

Json::Value device_bad_info(const CZuDevice& site) {
  Json::Value info;
  info["device"] = site.ZioTag();
  info["info"] = site.GetDescription();
  return info;
}

}  // namespace brave
