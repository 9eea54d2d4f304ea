/*
 * Takes finished parts out of the sites and puts each one into the sink that its result code
 * selects. from_device_to_output drives the phase: pick, record the codes, pin-check the passed
 * parts, then place. The state handed along is the parcel record on each nozzle, whose status code
 * picks the sink and whose correction shifts the drop point. Normal placing and rejects both end
 * in f_place_to_slot, so a part's code must be final before that call. The record moves from
 * nozzle to cell only after the stroke and the optional sticking check.
 */
#include "automatic/bnw_output.h"

#include "automatic/bnw_cycle.h"
#include "automatic/bnw_exchanges.h"
#include "automatic/bnw_footprint.h"
#include "automatic/bnw_input.h"
#include "automatic/bnw_pick_out.h"
#include "automatic/bnw_socket_check.h"
#include "automatic/brave_shared.h"
#include "automatic/pin_check.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "machine/Parcel.h"
#include "machine/holder.h"
#include "machine/zio.h"
#include "machine/zu_fixtures.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "motion/api_comizoa.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "records/bnw_counter.h"
#include "run/bnw.h"
#include "run/bnw_books.h"
#include "run/bnw_exchange.h"
#include "run/bnw_packconv.h"
#include "sites/zu_device.h"
#include "store/config.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/format.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Limit for each axis on its own, not for the distance: offsets of (2.9, 2.9) pass, (3.1, 0) does
// not, and exactly 3.0 is still accepted.
constexpr double max_output_offset_mm = 3.0;
// Time given to the vacuum to build up before the sensor is read in the sticking check.
constexpr std::chrono::milliseconds sticking_check_wait{200};
constexpr int out_passes = 5;

using nozzle_list = std::vector<std::shared_ptr<CZuNozzle>>;

// Takes a snapshot, so the placing loop can empty nozzles without disturbing the list it walks.
nozzle_list carrying_nozzles() {
  nozzle_list carrying;
  for (const auto& nozzle : io_nozzles())
    if (payload_inside_p(*nozzle)) carrying.push_back(nozzle);
  return carrying;
}

// Repeated passes are for machines with several nozzles, or with a single one on model "S1"; any
// other single-nozzle machine makes one pass over the sites.
void pick_finished_parts() {
  const auto nozzles = zu_nozzles();
  if (nozzles.size() > 1 || (nozzles.size() == 1 && option_machine_io_model_value() == "S1"))
    brave::f_out_from_devices();
  else
    brave::f_out_from_devices_once();
}

// Called before the pin checks, so the code entered is the one the part left its site with, not a
// later pin-check failure.
void record_codes() {
  for (const auto& nozzle : zu_nozzles())
    if (const auto part = nozzle->held_parcel()) bnw::codes_insert(part->get_dest_socket(), part->status_code());
}

void place_between_pick_hooks() {
  const zio_list outputs = io_sinks();
  for (const auto& output : outputs) output->BeginPick();
  brave::f_place_to_sinks();
  for (const auto& output : outputs) output->EndPick();
}

// Parts are about to reach the gate: a run that cannot check them must not move them.
void refuse_without_gate() {
  // Called only for its exceptions; the slot it returns is not needed here.
  if (conf_gateguard_used()) brave::f_gate_slot();
}

// The two checkpoint marks bracket the move, "+" before and "-" after. The gate move and the
// placing move pass the same mark text.
void move_nozzle_over(const zu_point_t& at, const CZuNozzle& nozzle, const char* mark) {
  brave::checkpoint_mark(std::string(mark) + "+");
  zu_head()->NozzleToPoint(at.x, at.y, at.z, nozzle.GetNozzleId(), axis_ratio_t{}, 1);
  brave::checkpoint_mark(std::string(mark) + "-");
}

// Room in a full reject sink before a reject goes in: see bnw_output.h.
void make_room_in(const std::shared_ptr<CZio>& sink) {
  if (sink->Unoccupied() > 0) return;
  // The order matters: the option to stop at a full sink is handled before any exchange starts,
  // and the medium is reset only once the exchange has returned.
  sink->Next_Reset();
  if (option_automatic_stop_at_ng_full_value()) brave::f_end_at_full_ng_sink(*sink);
  bnw::exchange_journalled(sink, "ng exchange", bnw::stacker_refresh::none);
  bnw::reset_medium(*sink);
}

int nozzle_index(const CZuNozzle& nozzle) { return nozzle.GetNozzleId(); }

}  // namespace

namespace brave {

void from_device_to_output() {
  const scope_tracer tracer("brave::from_device_to_output");
  // Tells the handler whether the pin checks ran to their end. If BE_SENSOR comes from picking or
  // from the checks themselves, they run again from the first nozzle; if it comes from placing,
  // they are not repeated.
  bool pin_checked = false;
  try {
    refuse_without_gate();
    set_head_direction("OUT");
    pick_finished_parts();
    print_nozzles();
    record_codes();
    f_pin_check_passed_parts();
    pin_checked = true;
    place_between_pick_hooks();
  } catch (const botex& e) {
    if (botex_code(e) != BE_SENSOR) throw;
    BOT_LOG(warning) << "continue ...";
    if (!pin_checked) f_pin_check_passed_parts();
    // Nozzles emptied before the failure are not in the fresh carrying list, so only the remaining
    // parts are placed. A botex thrown here replaces the one being handled.
    place_between_pick_hooks();
    throw;
  }
}

void f_out_from_devices() {
  for (int pass = 0; pass < out_passes; ++pass) {
    f_out_from_devices_once();
    if (f_count_active_nozzles() == 0) return;
    const device_list sites = io_devices();
    if (std::none_of(sites.begin(), sites.end(), [](const auto& site) { return f_device_pickable(site); })) {
      BOT_LOG(debug) << "do spontaneous nozzle to.";
      return;
    }
  }
}

void f_out_from_devices_once() {
  for (const auto& site : io_device_queue()) {
    // Tested again for each site, because emptying the previous one may have used the last free
    // nozzle.
    if (f_count_inactive_nozzles() == 0) return;
    if (f_count_finished_sockets(site) > 0) {
      f_out_from_device(site);
      if (option_automatic_device_value()) f_ready_device(site);
      if (option_automatic_vision_empty_check_value()) f_post_socket_jobs(f_sockets_for_empty_check(site));
    }
    if (site->GetSlotMap().size() > 1) return;
  }
}

// Each slot is logged with both conditions, including those that are not listed; slots that are
// not sockets are skipped.
std::vector<std::shared_ptr<CSocket>> f_sockets_for_empty_check(const std::shared_ptr<CZuDevice>& site) {
  std::vector<std::shared_ptr<CSocket>> listed;
  for (const auto& [name, slot] : site->GetSlotMap()) {
    const auto socket = std::dynamic_pointer_cast<CSocket>(slot);
    if (!socket) continue;
    const bool used = socket->IsUsed();
    const bool empty = payload_absent_p(*socket);
    const bool verdict = used && empty;
    BOT_LOG(debug) << fmt::format("{}/{}: {}&&{} ==> {}", site->ZioName(), name, used, empty, verdict ? 1 : 0);
    if (verdict) listed.push_back(socket);
  }
  return listed;
}

std::shared_ptr<CSlot> f_gate_slot() {
  const auto gate = zu_gateguard();
  if (!gate) BOT_THROW(BE_GENERIC, translate_str("The pin check is on (gateguard_used), but the machine has no gate guard."));
  const auto& slots = gate->GetSlotMap();
  if (slots.empty())
    BOT_THROW(BE_GENERIC,
              translate_str("The pin check is on (gateguard_used), but the gate guard has no slot Gateguard_checkpoint."));
  return slots.begin()->second;
}

// Parts with any other code, including -1 for no result, skip the gate and keep their code.
void f_pin_check_passed_parts() {
  if (!conf_gateguard_used()) return;
  for (const auto& nozzle : io_nozzles()) {
    const auto part = nozzle->held_parcel();
    if (part && part->status_code() == k_parcel_passed) f_pin_check_at_gate(nozzle);
  }
}

// The angle is that of the sink for passed parts, read while the code is still 0. The turn is
// started before the move and confirmed after it, and the settling time runs only once both are
// done.
void f_pin_check_at_gate(const std::shared_ptr<CZuNozzle>& nozzle) {
  const auto gate = f_gate_slot();
  const auto part = nozzle->GetPayload();
  const double angle = f_sink_for_code(part->status_code())->Place_Angle();
  nozzle->RotateTo(angle);
  move_nozzle_over(zu_point_t(gate->x, gate->y, gate->z), *nozzle, "output_nozzleto_slot");
  f_ensure_nozzle_angle(nozzle, angle);
  sleep_unless_fake(std::chrono::milliseconds(conf_gateguard_stable_time()));
  if (f_pin_check_3d() == pin_check_good) return;
  BOT_LOG(warning) << fmt::format("id ({}) code => 99", part->id());
  // Must come before the reject call, since f_place_to_slot chooses the sink from this code.
  part->set_status_code(k_parcel_pin_check_failed);
  f_reject_to_sink(nozzle);
}

void f_place_to_sinks() {
  const scope_tracer tracer("brave::f_place_to_sinks");
  nozzle_list carrying = carrying_nozzles();
  // With codes 0, 153, 0, 7 on nozzles 1 to 4 the order becomes 2, 4, 1, 3: failed parts go first,
  // and the stable sort keeps equal codes in nozzle order. The comparison dereferences
  // held_parcel, so every listed nozzle must have a record.
  std::stable_sort(carrying.begin(), carrying.end(), [](const auto& a, const auto& b) {
    return a->held_parcel()->status_code() > b->held_parcel()->status_code();
  });
  const zio_list outputs = io_sinks();
  for (const auto& output : outputs) output->BeginPlace();
  for (const auto& nozzle : carrying) f_place_to_slot(nozzle);
  for (const auto& output : outputs) output->EndPlace();
}

void f_reject_to_sink(const std::shared_ptr<CZuNozzle>& nozzle) {
  const scope_tracer tracer("brave::f_reject_to_sink");
  // Room is made in every reject sink, not just the one this part will go to. The part's code must
  // already be a failing one, because the placing selects the sink by it.
  for (const auto& sink : io_ngs()) make_room_in(sink);
  f_place_to_slot(nozzle);
}

// The cast drops the fraction towards zero, then whole turns are added or removed: -90.5 gives -90
// and then 270, while 725 gives 5.
int reduced_place_angle(double angle) {
  int a = static_cast<int>(angle);
  BOT_LOG(trace) << "angle (0)" << a;
  while (a < 0) a += 360;
  BOT_LOG(trace) << "angle (1)" << a;
  a %= 360;
  BOT_LOG(trace) << "angle (2)" << a;
  return a;
}

// Expects a value from reduced_place_angle; 360 or more throws, but a negative one would fall into
// the first band.
int place_quadrant(int reduced) {
  struct band {
    int below;
    int quadrant;
    const char* text;
  };
  // The first band whose limit exceeds the angle wins, so the limits must stay ascending. An angle
  // of 45 gives 90, and 355 gives 360, which output_offset treats like 0.
  static constexpr band bands[] = {{10, 0, "angle /0/"},
                                   {100, 90, "angle /90/"},
                                   {190, 180, "angle /180/"},
                                   {280, 270, "angle /270/"},
                                   {360, 360, "angle /360/"}};
  for (const auto& b : bands)
    if (reduced < b.below) {
      BOT_LOG(trace) << b.text << reduced;
      return b.quadrant;
    }
  BOT_THROW(BE_GENERIC, fmt::format("place angle {} out of 0..359", reduced));
}

// Exact for the four quadrants: the turn by minus the quadrant of the pick correction.
std::pair<double, double> output_offset(const zu_point_t& correction, int quadrant) {
  const double cx = correction.x;
  const double cy = correction.y;
  switch (quadrant) {
    case 90: return {-cy, cx};
    case 180: return {-cx, -cy};
    case 270: return {cy, -cx};
    default: return {cx, cy};
  }
}

void f_place_to_slot(const std::shared_ptr<CZuNozzle>& nozzle) {
  const scope_tracer tracer("brave::f_place_to_slot");
  const auto part = nozzle->GetPayload();
  const int code = part->status_code();
  const auto sink = f_sink_for_code(code);
  const auto slot = sink->Place_Current();
  if (!slot) BOT_THROW(BE_GENERIC, fmt::format("{} has no cell to place into.", sink->ZioName()));
  // Checked before any motion, so a part is not lowered onto a cell whose record says it is taken.
  smoking::f_refuse_if_holding(*slot);
  const int nid = nozzle_index(*nozzle);
  const std::string name = slot->GetSlotName();
  const double place_angle = sink->Place_Angle();
  const int a = reduced_place_angle(place_angle);
  const zu_point_t correction = part->get_correction();
  const auto [ox, oy] = output_offset(correction, place_quadrant(a));
  BOT_LOG(trace) << fmt::format("{}, {}, nozzle {}, parcel: {}, output offset: ({}, {}) => {} ({}) => ({}, {})",
                                sink->ZioName(), name, nid, part->id(), correction.x, correction.y,
                                static_cast<int>(place_angle), a, ox, oy);
  if (std::abs(ox) > max_output_offset_mm || std::abs(oy) > max_output_offset_mm) {
    // With the correction zeroed, a later attempt at the same part computes a zero offset and gets
    // past this check. The limit applies even when output correction is switched off.
    part->set_correction(zu_point_t(0, 0, 0));
    BOT_THROW(BE_GENERIC, (boost::format(translate_str("Distance is too large, correction distance (%1%, %2%); Decrease "
                                                       "multipick allowed error on the settings page to continue.")) %
                           ox % oy)
                              .str());
  }
  zu_point_t target(slot->x, slot->y, slot->z);
  if (conf_automatic_output_correction()) {
    target = zu_point_t(slot->x - ox, slot->y - oy, slot->z);
    BOT_LOG(trace) << fmt::format("{}, {}, nozzle {}, parcel: {}, ord ({}, {}) corrected to ({}, {})", sink->ZioName(),
                                  name, nid, part->id(), slot->x, slot->y, target.x, target.y);
  }
  // All loaded nozzles start turning, not just this one, so the next ones may already be at their
  // angle when their move comes; only this nozzle's angle is waited for below.
  f_rotate_to_place_angles();
  move_nozzle_over(target, *nozzle, "output_nozzleto_slot");
  f_ensure_nozzle_angle(nozzle, place_angle);
  // The vacuum is read after the move and before the stroke, so a part lost on the way is not
  // booked into the cell. Only pick-place mode 0 makes this test.
  if (nozzle->IsNotSucked() && conf_automatic_pick_place_mode() == 0) f_part_missing_from(*nozzle);
  sink->BeginCellPlace(nid, name);
  checkpoint_mark("output_placeto_slot+");
  nozzle_index_list failures;
  zu_head()->PlaceToSlot(slot->z + option_motion_pp_place_gap_at_slot_value(), {nid}, failures);
  checkpoint_mark("output_placeto_slot-");
  if (conf_nozzle_check_after_place_at_slot()) {
    // Suction is switched on again after the release: if vacuum builds, something still closes the
    // nozzle. The throw comes before the bookkeeping, so the record stays with the nozzle and
    // nothing is counted.
    nozzle->Suck();
    sleep_for_unless_fake(sticking_check_wait);
    if (nozzle->IsSucked()) BOT_THROW(BE_GENERIC, translate_str("Sticking IC?") + nozzle->GetNozzleName());
  }
  // The books follow in one run: the part's own data, the sink's next cell, the transfer of the
  // record, then the counters. The saved code is used for colour and count, and the persist comes
  // last so that it covers all of these changes.
  part->set_out_cell(slot->node_name());
  part->set_nozzle_out_nid(nid);
  part->place_at(boost::posix_time::microsec_clock::universal_time());
  sink->sig_color_update(slot, f_color_of_code(code));
  sink->Place_Next(slot);
  slot->Load(nozzle->Unload());
  bnw::count_result(code);
  sink->sig_counter_update();
  notify_counters_changed();
  sink->EndCellPlace(nid, name);
  sink->AfterCellPlace(nid, name);
  checkpoint_mark("output_placeto_slot/s-");
  bnw::step_books_persist();
}

void f_rotate_to_place_angles() {
  for (const auto& nozzle : zu_nozzles())
    if (const auto part = nozzle->held_parcel()) nozzle->RotateTo(f_sink_for_code(part->status_code())->Place_Angle());
}

}  // namespace brave
