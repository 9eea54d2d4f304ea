/*
 * Fills the empty nozzles from the inputs for the sites that can take parts, then places what they
 * carry. from_input_to_device drives the phase: f_in_from_input walks the sites,
 * f_in_from_input_with_device repeats picks for one site, and f_action_pick_from_input moves the
 * head and picks one list of nozzle and cell pairs. The can_we predicates are asked again before
 * another pick, because the counts of parts on nozzles and in sockets change with it. An empty
 * pick list travels as BE_NEXT, which handle_input_end turns into placing the parts already
 * carried.
 */
#include "automatic/bnw_input.h"

#include "automatic/bnw_footprint.h"
#include "automatic/bnw_cycle.h"
#include "automatic/bnw_place_in.h"
#include "automatic/brave_shared.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "machine/Parcel.h"
#include "machine/holder.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_ancillary_tray.h"
#include "motion/api_comizoa.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "options/axis_ratio.h"
#include "options/options.h"
#include "run/bnw.h"
#include "run/bnw_books.h"
#include "sites/zu_device.h"
#include "store/config.h"
#include "store/running.h"
#include "vision/zu_vision.h"

#include <boost/format.hpp>
#include <fmt/format.h>
#include <json/value.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using site_p = std::shared_ptr<CZuDevice>;

// The test needs strictly more than this since the last one; the stored time starts at 0, so the
// first long enough move of a process qualifies.
constexpr std::int64_t vacuum_test_interval_s = 600;
constexpr double vacuum_test_distance_mm = 100.0;

// The vacuum test's turn and time, for the life of the process; the job thread alone touches them.
std::int64_t last_vacuum_test = 0;
std::int32_t vacuum_test_counter = 0;

// Logs the reason and yields false, so a predicate can refuse in one return statement.
bool refused(const char* text) {
  BOT_LOG(debug) << text;
  return false;
}

bool refused(const std::string& text) { return refused(text.c_str()); }

// The first refusal of the job check in the life of the process waits out one second from it: the
// sites may finish meanwhile.
void job_wait() {
  static const auto started = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  const std::int64_t wait = 1000 - elapsed.count();
  if (wait <= 0) return;
  BOT_LOG(trace) << fmt::format("job wait: {}", wait);
  sleep_for_unless_fake(std::chrono::milliseconds(wait));
}

// Concerns standalone trays with an ancillary tray only. It is true when neither the first input
// nor the ancillary tray has a part left, or when the parts under way would fill the first output:
// 3 in sockets and 1 on a nozzle against 4 free cells is full.
bool tray_to_tray_full(std::int64_t active, std::int64_t remnant) {
  if (!its_standalone_tray() || !io_anctray()) return false;
  const zio_list inputs = io_sources();
  const zio_list outputs = io_sinks();
  const bool inputs_empty = (inputs.empty() || inputs.front()->Remnant() <= 0) && io_anctray()->Remnant() <= 0;
  return inputs_empty || (!outputs.empty() && remnant + active >= outputs.front()->Unoccupied());
}

// A socket counts while it is used, empty and not yet the target of a nozzle; without the last
// test a second part could be picked for the same socket.
bool unclaimed_free_socket_p(const CZuDevice& site) {
  for (const auto& [name, slot] : site.GetSlotMap()) {
    const auto socket = std::dynamic_pointer_cast<CSocket>(slot);
    if (socket && socket->IsUsed() && payload_absent_p(*socket) && !brave::f_nozzle_bound_for_socket(socket)) return true;
  }
  return false;
}

// Two parts at once need exactly two used inputs; can_we_multipick_to comes last as it reads the
// live counts and logs its refusals.
bool multipick_road_p(const site_p& site) {
  const std::string io_model = option_machine_io_model_value();
  return (io_model == "S4" || io_model == "H4") && option_automatic_multipick_in_value() >= 2 &&
         f_used_inputs().size() == 2 && brave::can_we_multipick_to(site);
}

void log_if_empty(const nozzle_slot_list& picks) {
  if (picks.empty()) BOT_LOG(debug) << "ncs.size() == 0";
}

void place_carried_parts() {
  // The jobs must be queued before the placing, which waits for their answers.
  if (conf_automatic_vision()) brave::f_do_vision_check();
  // One list serves both loops, so the sites begun are the ones ended. If the placing throws, the
  // EndPick loop is not reached.
  const device_list sites = io_devices();
  for (const auto& site : sites) site->BeginPick();
  brave::f_in_to_devices();
  for (const auto& site : sites) site->EndPick();
}

void reject_carried_parts() {
  for (const auto& nozzle : zu_nozzles())
    if (payload_inside_p(*nozzle)) brave::f_reject_to_sink(nozzle);
}

// The input side's ends: what the nozzles hold is placed (or rejected) before the end goes on.
void handle_input_end(const botex& e) {
  const BOT_ERROR code = botex_code(e);
  if (code != BE_NEXT && code != BE_SENSOR && code != BE_IO_END && code != BE_VISION) throw;
  BOT_LOG(warning) << "continue ... " << botex_message(e);
  if (code == BE_VISION) reject_carried_parts();
  else place_carried_parts();
  if (code == BE_NEXT) return;
  BOT_LOG(warning) << "throw ... again." << botex_message(e);
  throw;
}

// The head position that brings the pair's nozzle over its cell: a cell at x 120 and a nozzle
// offset of 30 give 90. Pairs with nearly equal head points can be picked in one descent.
zu_point_t head_point_of(const nozzle_slot_pair& pair) {
  CSlot_p& offset = pair.nozzle->GetOffset();
  return {pair.slot->x - offset.x, pair.slot->y - offset.y, 0};
}

[[noreturn]] void logic_error(const char* text) {
  Json::Value info;
  info["info"] = text;
  BOT_THROW(BE_GENERIC, info);
}

// A cell holds its medium weakly and the result is null once that is gone; the callers use it
// unchecked, so a pick list must hold cells of living media.
std::shared_ptr<CZio> medium_of(const CSlot& cell) { return cell.GetZio().lock(); }

}  // namespace

namespace brave {

// ---- the phase ---------------------------------------------------------------------------------

void from_input_to_device() {
  // Leaves before the direction is written, so a phase with nothing to pick does not change it.
  if (f_source_empty_all()) {
    BOT_LOG(debug) << "f_source_empty_all() -> skip pick ic from input";
    return;
  }
  try {
    // Written before the first pick, as the recovery of an interrupted run reads it to decide
    // where parts left on the nozzles go.
    set_head_direction("IN");
    const zio_list inputs = io_sources();
    for (const auto& input : inputs) input->BeginPick();
    f_in_from_input();
    for (const auto& input : inputs) input->EndPick();
    print_nozzles();
    // Inside the try as well, so a BE_VISION raised by the footprint check also reaches
    // handle_input_end.
    place_carried_parts();
  } catch (const botex& e) {
    handle_input_end(e);
  }
}

void f_in_from_input() {
  const scope_tracer tracer("brave::f_in_from_input");
  for (const auto& site : io_device_queue()) {
    if (!f_device_placeable(site)) {
      BOT_LOG(debug) << "!f_device_placeable(" << site->ZioName() << ")";
      // A site that cannot take parts is passed over, whereas a refused pick ends the whole walk:
      // most of its reasons, such as no free nozzle or a reached quantity, hold for the other
      // sites too.
      continue;
    }
    if (!can_we_pick_any_ic_to(site)) {
      BOT_LOG(debug) << "!can_we_pick_any_ic_to(" << site->ZioName() << ")";
      return;
    }
    f_in_from_input_with_device(site);
    // A site with several sockets ends the walk after its turn; sites with one socket are served
    // one after another, so the nozzles can be loaded for several of them.
    if (site->GetSlotMap().size() > 1) return;
  }
}

bool can_we_pick_any_ic_to(const std::shared_ptr<CZuDevice>& site) {
  const std::string tag = site->ZioTag();
  if (!site->IsGood()) return refused(fmt::format("!{}->all_socket_good()", tag));
  if (!f_device_placeable(site)) return refused(fmt::format("!f_device_placeable({})", tag));
  const std::int32_t word = bnw::bnw_semaphore.load();
  if (word == bnw::BNW_PAUSE) return refused("BNW_PAUSE == bnw::bnw_semaphore");
  if (word == bnw::BNW_STOP) return refused("BNW_STOP == bnw::bnw_semaphore");
  if (conf_automatic_use_valid_sn_check() && f_valid_qty_will_reach()) return refused("f_valid_qty_will_reach()");
  if (f_source_empty_all()) return refused("f_source_empty_all()");
  // Parts on the nozzles and in the sockets count as if finished against the quantities below.
  // With 5 left in the project, 2 carried and 3 in sockets, a further part would be one too many.
  const std::int64_t active = f_count_active_nozzles();
  const std::int64_t remnant = f_devices_remnant();
  if (conf_automatic_use_project_check() && active + remnant >= project_left())
    return refused("f_project_will_full_with_active_nozzles()");
  if (conf_automatic_use_session_check() && active + remnant >= session_left())
    return refused("f_session_will_full_with_active_nozzles()");
  if (conf_automatic_use_job_check() && active + remnant >= job_left()) {
    job_wait();
    return refused("f_job_will_full_with_active_nozzles()");
  }
  if (f_count_inactive_nozzles() <= 0) return refused("f_count_inactive_nozzles() <= 0");
  if (f_count_valid_sockets(site, 1) <= 0) return refused("f_count_valid_sockets_all() <= 0");
  if (tray_to_tray_full(active, remnant)) return false;
  // One more part needs one more valid socket than there are parts carried: with 2 on the nozzles,
  // at least 3. Failing this is a plain refusal, or an error with the extra verification on.
  if (active < f_count_valid_sockets_all(active + 1)) return true;
  if (conf_automatic_use_extra_logic_verification()) logic_error("LOGIC ERROR.");
  return refused("f_count_active_nozzles() >= f_count_valid_sockets_all()");
}

void f_in_from_input_with_device(const std::shared_ptr<CZuDevice>& site) {
  const scope_tracer tracer("brave::f_in_from_input_with_device");
  // Bounds the loop should a pass load no nozzle: 4 nozzles allow 5 passes.
  const std::size_t passes = zu_nozzles().size() + 1;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    if (!can_we_pick_any_ic_to(site)) {
      BOT_LOG(debug) << "!can_we_pick_any_ic_to(" << site->ZioName() << ")";
      return;
    }
    if (multipick_road_p(site)) {
      f_action_pick_from_input(f_check_picks_fit_device(f_trim_picks_to_quantity(f_pick_from_input_1(site))));
    } else {
      const nozzle_slot_list picks = f_pick_from_input_1(site);
      if (picks.empty()) {
        BOT_LOG(debug) << "ncs.size() == 0";
        // With parts already carried the picking just stops, and they get placed. With empty
        // nozzles the empty list goes on to f_action_pick_from_input, which raises the end.
        if (f_count_active_nozzles() != 0) {
          BOT_LOG(warning) << "f_count_active_nozzles() > 0 and ncs.size() == 0";
          return;
        }
      }
      const nozzle_slot_list trimmed = f_trim_picks_to_quantity(picks);
      log_if_empty(trimmed);
      // Called for its exception when the list exceeds the site's room; the result is merely
      // logged.
      log_if_empty(f_check_picks_fit_device(trimmed));
      f_action_pick_from_input(trimmed);
    }
    // The site is asked again because a pick may have changed its used flag.
    if (f_count_inactive_nozzles() == 0 || !site->IsUsed()) return;
    if (!unclaimed_free_socket_p(*site)) return;
  }
}

// Asks for room for two parts where can_we_pick_any_ic_to asks for one, and for parts in both
// inputs. With 6 left in the project, 1 carried and 4 in sockets, one place remains: a single pick
// is allowed, a double one refused.
bool can_we_multipick_to(const std::shared_ptr<CZuDevice>& site) {
  if (!f_device_placeable(site)) return false;
  const std::int32_t word = bnw::bnw_semaphore.load();
  if (word == bnw::BNW_PAUSE) return refused("BNW_PAUSE == bnw::bnw_semaphore");
  if (word == bnw::BNW_STOP) return refused("BNW_STOP == bnw::bnw_semaphore");
  if (conf_automatic_use_valid_sn_check() && valid_sn_left() < 2) return refused("f_valid_qty_will_reach()");
  if (f_source_empty_any()) return refused("f_source_empty_any()");
  const std::int64_t active = f_count_active_nozzles();
  const std::int64_t remnant = f_devices_remnant();
  if (conf_automatic_use_project_check() && project_left() - active - remnant < 2)
    return refused("f_project_will_full_with_active_nozzles()");
  if (conf_automatic_use_session_check() && session_left() - active - remnant < 2)
    return refused("f_session_will_full_with_active_nozzles()");
  if (conf_automatic_use_job_check() && job_left() - active - remnant < 2)
    return refused("f_job_will_full_with_active_nozzles()");
  if (f_count_inactive_nozzles() < 2) return refused("f_count_inactive_nozzles() < 2");
  if (f_count_valid_sockets(site, 2) < 2)
    return refused(fmt::format("f_count_valid_sockets({}) < 2", static_cast<const void*>(site.get())));
  return true;
}

void print_nozzles() {
  std::string text = "print_nozzles\n";
  for (const auto& nozzle : zu_nozzles()) {
    if (const auto part = nozzle->held_parcel())
      text += "nozzle: " + nozzle->GetNozzleName() + "\npayload id: " + std::to_string(part->id()) + "\n";
    else
      text += "empty nozzle: " + nozzle->GetNozzleName() + "\n";
  }
  BOT_LOG(debug) << text;
}

void set_head_direction(const std::string& direction) { running_set_string("head.direction", direction); }

// ---- the pick list ------------------------------------------------------------------------------

nozzle_slot_list f_trim_picks_to_quantity(nozzle_slot_list picks) {
  const std::int64_t remnant = f_devices_remnant();
  const std::int64_t active = f_count_active_nozzles();
  // Unset means that no quantity check is on and differs from 0, which is a real limit that cuts
  // the whole list.
  std::optional<std::int64_t> limit;
  const auto take = [&limit](bool check, std::int64_t (*left)()) {
    if (!check) return;
    const std::int64_t value = left();
    if (!limit || value < *limit) limit = value;
  };
  take(conf_automatic_use_project_check(), project_left);
  take(conf_automatic_use_session_check(), session_left);
  take(conf_automatic_use_job_check(), job_left);
  if (!limit) return picks;
  // The smallest enabled quantity counts: with 10 left in the project, 7 in the job, 3 parts in
  // sockets and 2 carried, 2 picks may stay. The clamp matters because a negative value would
  // become a huge size in the next comparison and leave the list uncut.
  const std::int32_t k = std::max<std::int32_t>(static_cast<std::int32_t>(*limit - remnant - active), 0);
  if (static_cast<std::size_t>(k) >= picks.size()) return picks;
  picks.resize(static_cast<std::size_t>(k));
  if (conf_automatic_use_extra_logic_verification()) logic_error("LOGIC ERROR.1");
  return picks;
}

nozzle_slot_list f_check_picks_fit_device(const nozzle_slot_list& picks) {
  if (zu_nozzles().size() == 1 || option_machine_io_model_value() != "S4" || picks.empty()) return picks;
  // The site of the first pair stands for the list, so the pairs are expected to aim at the same
  // site.
  const auto owner = picks.front().socket ? picks.front().socket->GetZio().lock() : nullptr;
  const auto site = std::dynamic_pointer_cast<CZuDevice>(owner);
  if (!site) return picks;
  std::int64_t free = 0;
  for (const auto& [name, slot] : site->GetSlotMap())
    if (slot && slot->IsUsed() && payload_absent_p(*slot) && !slot->is_bad()) ++free;
  const auto room = static_cast<std::int32_t>(free - f_count_nozzles_for_device(site));
  // The list size is made signed, so a negative room compares correctly. With 4 free sockets and 3
  // nozzles already bound for the site, room is 1 and two picks raise the error.
  if (room < static_cast<std::int64_t>(picks.size())) logic_error("LOGIC ERROR.2");
  return picks;
}

std::int64_t f_action_pick_from_input(const nozzle_slot_list& picks) {
  const scope_tracer tracer("brave::f_action_pick_from_input");
  if (picks.empty()) {
    if (conf_automatic_use_extra_logic_verification()) logic_error("LOGIC ERROR.3");
    // BE_NEXT is no failure of the run: handle_input_end places the carried parts and absorbs it.
    Json::Value info;
    info["why"] = translate_str("ncs.size() == 0");
    BOT_THROW(BE_NEXT, info);
  }
  const auto& first = picks.front();
  const zu_point_t target(first.slot->x, first.slot->y, first.slot->z);
  const auto tested = f_vacuum_test_nozzle(target);
  if (tested) {
    // The test ends by shutting this nozzle's vacuum, which would let go of a part it carried.
    if (payload_inside_p(*tested)) logic_error("LOGIC ERROR: Found Payload.");
    tested->Suck();
  }
  // The turns are started before the move so that they overlap it; f_ensure_nozzle_angle waits for
  // them after the arrival.
  for (const auto& pair : picks) pair.nozzle->RotateTo(medium_of(*pair.slot)->Pick_Angle());
  checkpoint_mark("input_nozzleto_slot+");
  // The head is aimed for the first pair alone; the other nozzles land where their offsets put
  // them, which is why f_pair_nozzles_with_cells filters the list before the pick.
  zu_head()->NozzleToPoint(target.x, target.y, target.z, first.nozzle->GetNozzleId(), axis_ratio_t{}, 1);
  checkpoint_mark("input_nozzleto_slot-");
  if (tested) {
    // Read before the vacuum is shut, as the reading is worthless afterwards. The idle nozzle
    // travelled with nothing to hold, so a held reading is abnormal; it is collected for the check
    // after the swing and does not stop this pick.
    const bool held = tested->IsSucked();
    tested->Shut();
    if (held)
      pass_errors.push_back(
          (boost::format("Abnormal vacuum status on Nozzle (%1%);\n This error was thrown by vacuum test on idle nozzle.") %
           tested->GetNozzleId())
              .str());
  }
  for (const auto& pair : picks) f_ensure_nozzle_angle(pair.nozzle, medium_of(*pair.slot)->Pick_Angle());
  const nozzle_slot_list paired = f_pair_nozzles_with_cells(picks);
  // Tolerances of 0 or less keep no entry of a longer list, not even the first.
  if (paired.empty()) {
    Json::Value info;
    info["why"] = translate_str("ncs.size() == 0");
    BOT_THROW(BE_NEXT, info);
  }
  return f_input_real_pick_from_input(paired);
}

std::shared_ptr<CZuNozzle> f_vacuum_test_nozzle(const zu_point_t& target) {
  if (!conf_nozzle_vacuum_test() || comizoa_is_fake()) return nullptr;
  const std::int64_t now = std::time(nullptr);
  if (now - last_vacuum_test <= vacuum_test_interval_s) return nullptr;
  BOT_LOG(debug) << "last_vacuum_test:" << last_vacuum_test;
  const zu_point_t head = zu_head_point();
  // Tested before the time is stored, so a short move does not use up the turn and the next long
  // one can still test.
  if (std::hypot(head.x - target.x, head.y - target.y) <= vacuum_test_distance_mm) return nullptr;
  BOT_LOG(debug) << "doing vacuum test";
  last_vacuum_test = now;
  const zu_nozzle_list nozzles = zu_nozzles();
  if (nozzles.empty()) return nullptr;
  // The nozzles take turns: with 4 nozzles, counter 5 selects index 1. If that nozzle carries a
  // part the turn is spent all the same, and the next test waits for the interval again.
  const auto& nozzle = nozzles[static_cast<std::size_t>(vacuum_test_counter % static_cast<std::int32_t>(nozzles.size()))];
  ++vacuum_test_counter;
  return payload_absent_p(*nozzle) ? nozzle : nullptr;
}

nozzle_slot_list f_pair_nozzles_with_cells(const nozzle_slot_list& picks) {
  // A single pair needs no comparison, so the tolerances do not apply to it.
  if (picks.size() <= 1) return picks;
  std::string text = "dumping nozzle slot pairs:\n";
  for (const auto& pair : picks) {
    const zu_point_t at = head_point_of(pair);
    text += fmt::format("{} <--> {}{:.3f} - {:.3f}\n", pair.nozzle->GetNozzleId(), pair.slot->GetSlotName(), at.x, at.y);
  }
  BOT_LOG(debug) << text;
  const zu_point_t first = head_point_of(picks.front());
  const double tolerance_x = option_multipick_in_tolerance_x_value();
  const double tolerance_y = option_multipick_in_tolerance_y_value();
  nozzle_slot_list kept;
  for (const auto& pair : picks) {
    const zu_point_t at = head_point_of(pair);
    // Strictly within the tolerance in both axes: with 0.2 and a first head point at x 90.00, a
    // pair at 90.15 stays and one at 90.25 is dropped. A dropped pair is not picked in this
    // descent; a later pass builds a new list.
    if (std::fabs(at.x - first.x) < tolerance_x && std::fabs(at.y - first.y) < tolerance_y) kept.push_back(pair);
  }
  return kept;
}

std::int64_t f_input_real_pick_from_input(const nozzle_slot_list& picks) {
  const scope_tracer tracer("brave::f_input_real_pick_from_input");
  const std::size_t failed =
      smoking::f_pick_cells(picks, {conf_automatic_in_cell_id_visual_check(), judge_in_cell_identity, checkpoint_mark});
  // Reached once f_pick_cells has returned, so the books are stored after the picks they describe;
  // an exception from the pick skips this step.
  bnw::step_books_persist();
  return static_cast<std::int64_t>(failed);
}

void judge_in_cell_identity(CZuVision& vision, const CSlot& cell) {
  const CZuVision::Ack ack = vision.CalcAck(cell.GetLastPayload());
  // A lower q is better and the threshold itself passes: at 0.30, an answer of 0.30 is accepted
  // and 0.31 raises. BE_GENERIC is not among the codes handle_input_end treats, so it ends the
  // phase without placing the carried parts.
  if (ack.r && ack.q <= conf_in_cell_id_visual_check_threshold()) return;
  Json::Value info;
  info["info"] = (boost::format("in cell visual check error at cell(%1%)") % cell.GetSlotName()).str();
  BOT_THROW(BE_GENERIC, info);
}

}  // namespace brave
