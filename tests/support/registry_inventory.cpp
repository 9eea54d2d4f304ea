/*
 * Turns one snapshot of the registry into text lines in a fixed order of kinds, so that two
 * machines can be compared as lists of strings. An absent object adds no line. Clamps and sites
 * are gathered in one line each, where only deviations from the regular arrangement are spelled
 * out in brackets.
 */
#include "registry_inventory.h"

#include "machine/zu_registry.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_trash_tray.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "motion/zu_head_tx20.h"
#include "motion/zu_nozzle.h"
#include "sites/zu_clamp_30.h"
#include "sites/zu_clamp_50.h"
#include "sites/zu_clamp_50e.h"
#include "sites/zu_device.h"

#include <memory>

namespace {

template <typename T>
void add_medium(std::vector<std::string>& lines, const char* entry, const std::shared_ptr<T>& medium) {
  if (medium) lines.push_back(std::string(entry) + " " + medium->ZioName() + " (" + medium->ZioTag() + ")");
}

// The first match wins, so 50e is tested before 50: a clamp that is both is reported as the 50e.
// Any other type gives "?".
std::string clamp_kind(const CZuClamp& clamp) {
  if (dynamic_cast<const CZuClamp_30*>(&clamp)) return "CZuClamp_30";
  if (dynamic_cast<const CZuClamp_50e*>(&clamp)) return "CZuClamp_50e";
  if (dynamic_cast<const CZuClamp_50*>(&clamp)) return "CZuClamp_50";
  return "?";
}

}  // namespace

std::vector<std::string> inventory() {
  const std::shared_ptr<const zu_registry_t> r = zu_registry_snapshot();
  std::vector<std::string> lines;
  if (r->zu_alarm) lines.push_back("tower light");
  if (r->zu_head) lines.push_back(dynamic_cast<CZuHead_vardex*>(r->zu_head.get()) ? "head vardex" : "head");
  std::shared_ptr<CRotateAxis> previous;
  for (const auto& nozzle : r->zu_nozzles) {
    std::string line = nozzle->GetNozzleName();
    if (dynamic_cast<CZuNozzle_vardex*>(nozzle.get())) line += " vardex";
    const auto& axis = nozzle->GetAxis();
    line += axis ? " axis " + std::to_string(axis->axis()) : " no axis";
    // Compared with the nozzle just before only: axes A, A, B mark the second nozzle as shared,
    // while A, B, A mark none.
    if (axis && axis == previous) line += " shared";
    previous = axis;
    lines.push_back(line);
  }
  if (!r->zu_clamps.empty()) {
    // The first clamp's kind stands for the whole line; begin() is valid because the map is not
    // empty here.
    std::string line = "clamps " + clamp_kind(*r->zu_clamps.begin()->second) + ":";
    for (const auto& [key, clamp] : r->zu_clamps) {
      line += " " + key;
      // Key "1" with the name "Clamp_1" and the common kind adds just " 1"; named "Clamp_2" it
      // adds " 1(Clamp_2 CZuClamp_30)", if that is its kind.
      if (clamp->Name() != "Clamp_" + key || clamp_kind(*clamp) != clamp_kind(*r->zu_clamps.begin()->second))
        line += "(" + clamp->Name() + " " + clamp_kind(*clamp) + ")";
    }
    lines.push_back(line);
  }
  if (!r->zu_devices.empty()) {
    std::string line = "sites";
    for (const auto& [key, site] : r->zu_devices) {
      line += " " + key;
      const auto own = r->zu_clamps.find(key);
      const auto clamp = site->clamp_of();
      // A site must hold the very clamp object registered under its own key, or none when that key
      // has no clamp; otherwise it is marked.
      if (own == r->zu_clamps.end() ? clamp != nullptr : clamp != own->second) line += "(other clamp)";
      // Left out when the registry has no clamps at all, since it would then be repeated for every
      // site.
      if (own == r->zu_clamps.end() && !r->zu_clamps.empty()) line += "(no clamp)";
    }
    lines.push_back(line);
  }
  for (const auto& tray : r->zu_trashtrays) add_medium(lines, "reject", tray);
  add_medium(lines, "tray", r->zu_tray);
  add_medium(lines, "ancillary", r->zu_ancillary_tray);
  add_medium(lines, "reelin1", r->zu_reelin1);
  add_medium(lines, "reelin2", r->zu_reelin2);
  add_medium(lines, "tubein", r->zu_tubein);
  add_medium(lines, "reelout", r->zu_reelout);
  add_medium(lines, "tubeout", r->zu_tubeout);
  if (r->zu_fixed_camera) lines.push_back("fixed camera");
  if (r->zu_carried_camera) lines.push_back("carried camera");
  if (r->zu_vision) lines.push_back("vision");
  if (r->cpk_mark) lines.push_back("capability mark");
  return lines;
}
