#include "run/bnw_everest.h"

#include "base/botex.h"
#include "base/scope_hook.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "machine/zu_slot.h"
#include "machine/zu_socket.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "run/bnw.h"
#include "run/bnw_cali.h"
#include "sites/zu_device.h"
#include "vision/cv_utils.h"

#include <algorithm>

namespace {

run_result& ever_info() {
  static run_result result;
  return result;
}

using nozzle_handle = std::shared_ptr<CZuNozzle>;

nozzle_handle first_nozzle() {
  const zu_nozzle_list nozzles = zu_nozzles();
  if (nozzles.empty() || !nozzles.front()) BOT_THROW(BE_GENERIC, "There is no nozzle to measure the heights with.");
  return nozzles.front();
}

std::shared_ptr<CSlot> first_slot(const CZio& medium) {
  const auto slots = medium.GetSlotMap();
  return slots.empty() ? nullptr : slots.begin()->second;
}

bool keeps_position(const CSlot& slot) {
  return dynamic_cast<const CSlot_p*>(&slot) || dynamic_cast<const CSocket*>(&slot);
}

void set_height(CSlot& slot, double z) {
  slot.set_org(slot.x, slot.y, z);
  slot.update_position();
}

enum class handover { pick, place };

// The nozzle over the slot, then the pick or place there with it alone. A head that refuses has
// not moved the part, which the walk must not take for done.
void pass_part(handover kind, const std::shared_ptr<CSlot>& slot, const CZuNozzle& nozzle) {
  const std::shared_ptr<CZuHead> head = head_or_raise();
  const int n = nozzle.GetNozzleId();
  head->NozzleTo(slot, n, zu_point_t{}, 0, axis_ratio_t{}, 1);
  nozzle_index_list failures;
  const std::uint32_t done = kind == handover::pick ? head->Pick(slot, {n}, failures, 1) : head->Place(slot, {n}, failures, 1);
  if (done == CZuHead::refused)
    BOT_THROW(BE_GENERIC, kind == handover::pick ? "ever: the head refused the pick." : "ever: the head refused the place.");
}

void f_pick_from(const std::shared_ptr<CSlot>& slot, const CZuNozzle& nozzle) { pass_part(handover::pick, slot, nozzle); }
void f_place_to(const std::shared_ptr<CSlot>& slot, const CZuNozzle& nozzle) { pass_part(handover::place, slot, nozzle); }

void f_probe_slot(const std::shared_ptr<CSlot>& slot, const CZuNozzle& nozzle, double margin) {
  if (!cv_check_chip_in_slot(slot)) BOT_THROW(BE_GENERIC, "there isn't a chip inside the slot.");
  f_stop_if_paused();
  const std::shared_ptr<CZuHead> head = head_or_raise();
  const int n = nozzle.GetNozzleId();
  head->NozzleTo(slot, n, zu_point_t{}, 0, axis_ratio_t{}, 1);
  double height = 0;
  // A head that is not ready has measured nothing; its 0 must not become the slot's height.
  if (head->probe_height(slot, slot->z + margin, &height, n) != 0)
    BOT_THROW(BE_GENERIC, "Failed to probe height, the head is not ready.");
  if (keeps_position(*slot)) slot->set_org(slot->x, slot->y, height);
  slot->update_position();
}

void f_ever_slot(const std::shared_ptr<CSlot>& slot, const CZuNozzle& nozzle, double margin) {
  f_measure_slot(ever_info(), slot, [&] { f_probe_slot(slot, nozzle, margin); });
}

bool f_slot_measured_p(const CSlot& slot) {
  const std::shared_ptr<CZio> owner = slot.GetZio().lock();
  const Json::Value info = ever_info().copy();
  if (!owner || !info.isObject()) return false;
  const Json::Value medium = info.get(owner->ZioTag(), Json::Value());
  if (!medium.isObject()) return false;
  const Json::Value entry = medium.get(slot.GetSlotName(), Json::Value());
  return entry.isObject() && !entry.isMember("error");
}

template <typename Medium>
bool is_a(const CZio& medium) {
  return dynamic_cast<const Medium*>(&medium) != nullptr;
}

// The media whose key cells share one working height.
constexpr bool (*shared_height_media[])(const CZio&) = {is_a<CTapeOut>, is_a<CTubeOut>, is_a<CTubeIn>,
                                                       is_a<CManualTray>};

void copy_height_to_key_cells(CZio& medium, double z) {
  for (const auto& cell : medium.key_cells()) set_height(*cell, z);
}

// Every socket of every site takes a socket's height, the key cells of a medium one of theirs.
void copy_height_to_siblings(const CSlot& slot) {
  const double z = slot.z;
  const std::shared_ptr<CZio> owner = slot.GetZio().lock();
  if (!owner) return;
  if (is_a<CZuDevice>(*owner))
    for (const auto& [name, site] : zu_devices())
      for (const auto& [socket_name, socket] : site->GetSlotMap()) set_height(*socket, z);
  if (std::any_of(std::begin(shared_height_media), std::end(shared_height_media),
                  [&owner](auto is) { return is(*owner); }))
    copy_height_to_key_cells(*owner, z);
}

// Where the part of one walk is: the tape-input cell it came from, and the slot it was set into
// while that slot is measured.
struct part_trail {
  std::shared_ptr<CSlot> home;
  std::shared_ptr<CSlot> set_into;
};

// Into the slot, measured, out again, and its height to its siblings.
void f_measure_with_part(const std::shared_ptr<CSlot>& slot, const CZuNozzle& nozzle, double margin,
                         part_trail& part) {
  f_place_to(slot, nozzle);
  part.set_into = slot;
  f_ever_slot(slot, nozzle, margin);
  f_pick_from(slot, nozzle);
  part.set_into.reset();
  copy_height_to_siblings(*slot);
}

void f_ever_inputs(CZio& tape, const CZuNozzle& nozzle, double margin) {
  for (const auto& cell : tape.key_cells()) {
    f_ever_slot(cell, nozzle, margin);
    copy_height_to_siblings(*cell);
  }
}

// Only the first socket that was calibrated without a failure is measured.
void f_ever_devices(const device_list& sites, const CZuNozzle& nozzle, double margin, part_trail& part) {
  const Json::Value calibration = cali::f_cali_info();
  if (calibration.isNull()) BOT_THROW(BE_GENERIC, "Please do calibration first.");
  for (const auto& site : sites) {
    const Json::Value entries = calibration.isObject() ? calibration.get(site->ZioTag(), Json::Value()) : Json::Value();
    if (!entries.isObject()) continue;
    for (const auto& socket : site->key_cells()) {
      const Json::Value entry = entries.get(socket->GetSlotName(), Json::Value());
      if (!entry.isObject() || !entry.isMember("delta") || entry.isMember("error")) continue;
      f_measure_with_part(socket, nozzle, margin, part);
      return;
    }
  }
}

// The first cell of a tape input whose height was measured, with the part picked from it; null
// when there is none.
std::shared_ptr<CSlot> take_part(const CZuNozzle& nozzle) {
  for (const std::shared_ptr<CTapeIn>& tape : {zu_reelin1(), zu_reelin2()}) {
    if (!tape) continue;
    const std::shared_ptr<CSlot> cell = first_slot(*tape);
    if (!cell || !f_slot_measured_p(*cell)) continue;
    f_pick_from(cell, nozzle);
    return cell;
  }
  return nullptr;
}

void __ever_loop__(const nozzle_handle& nozzle, double margin) {
  for (const std::shared_ptr<CTapeIn>& tape : {zu_reelin1(), zu_reelin2()}) {
    if (!tape || !tape->IsUsed()) continue;
    const std::shared_ptr<CSlot> cell = first_slot(*tape);
    if (!cell) BOT_THROW(BE_GENERIC, "ever: the tape input " + tape->ZioTag() + " has no cell.");
    cv_make_chip_inside_slot(cell);
    f_ever_inputs(*tape, *nozzle, margin);
  }
  part_trail part;
  // A run that ends while the part lies in the slot being measured fetches it first, so that it
  // really goes home. A put-back that fails is logged by the guard; the run's own exception is
  // what the job reports.
  const hook_guard back = scope_hook([&] { part.home = take_part(*nozzle); },
                                     [&] {
                                       if (!part.home) return;
                                       if (part.set_into) f_pick_from(part.set_into, *nozzle);
                                       f_place_to(part.home, *nozzle);
                                     });
  f_ever_devices(io_devices(), *nozzle, margin, part);
  if (const std::shared_ptr<CTapeOut> out = zu_reelout())
    for (const auto& cell : out->key_cells()) f_measure_with_part(cell, *nozzle, margin, part);
}

}  // namespace

namespace ever {

boost::signals2::signal<void()> sig_ever_start;
boost::signals2::signal<void()> sig_ever_stop;

bool f_ever_start() { return bnw::bnw_start_with_word(bnw::BNW_RUN, _ever_loop_, "ever"); }

Json::Value f_ever_info() { return ever_info().copy(); }

void _ever_loop_() {
  const nozzle_handle nozzle = first_nozzle();
  const hook_guard hooks = scope_hook(
      [] {
        sig_ever_start();
        ever_info().stamp("begin");
      },
      [] {
        ever_info().stamp("end");
        sig_ever_stop();
      });
  __ever_loop__(nozzle, probe_margin);
}

}  // namespace ever

namespace smith {

bool f_smith_start() { return bnw::bnw_start_with_word(bnw::BNW_RUN, _smith_loop_, "smith"); }

Json::Value f_smith_info() {
  Json::Value info(Json::objectValue);
  info["xy"] = cali::f_cali_info();
  info["z"] = ever::f_ever_info();
  return info;
}

void _smith_loop_() {
  cali::_cali_loop_();
  ever::_ever_loop_();
}

}  // namespace smith
