/*
 * Carries parts from the run's inputs to its first output, pass after pass, until something
 * throws. Each pass syncs the used flags, runs the stop and exchange checks in a fixed order and
 * makes one swing: a pick phase that loads the nozzles one by one, then a place phase that empties
 * them. A part's record travels with it from input cell to nozzle to output cell, and each
 * placement counts one pass on the job and the session. A stop, a finished quantity and an error
 * all leave the loop as exceptions, after which the exit hook closes and writes back the records.
 */
#include "run/bnw_packconv.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/scope_hook.h"
#include "base/signals.h"
#include "base/utils.h"
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine/zu_socket.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "options/axis_ratio.h"
#include "options/options.h"
#include "records/job.h"
#include "records/session.h"
#include "run/bnw.h"
#include "run/bnw_exchange.h"
#include "store/config.h"
#include "vision/zu_camera.h"
#include "vision/zu_vision.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>
#include <json/value.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <optional>
#include <thread>

// The start signal comes after the media's Begin and before the new session, the stop signal ahead
// of all other work of the exit hook. The loop signal is raised once a run, before the first pass,
// and not once per pass.
boost::signals2::signal<void()> sig_packconv_start;
boost::signals2::signal<void()> sig_packconv_stop;
boost::signals2::signal<void()> sig_packconv_loop;

namespace {

using nozzle_list = std::vector<std::shared_ptr<CZuNozzle>>;

// A pass in which nothing could be picked or placed waits this long, so that an input that never
// reports itself empty does not keep the job thread spinning until the operator stops the run.
constexpr std::chrono::milliseconds k_idle_pass{100};

// The message in nozzle_id_of spells this range out as 0 to 3, so the two change together.
constexpr std::int32_t k_nozzle_count = 4;

// Parts are placed into the front output only; the other sinks just take part in the resets, the
// exchanges and the begin and end calls.
std::shared_ptr<CZio> first_output() {
  const zio_list outputs = io_sinks();
  if (outputs.empty()) BOT_THROW(BE_GENERIC, "The medium flow has no output.");
  return outputs.front();
}

// The id that indexes the inputs and the nozzle lists of the head; a nozzle named otherwise has
// none, and its -1 must not pick an input by a negative remainder.
std::int32_t nozzle_id_of(const CZuNozzle& nozzle) {
  const int nid = nozzle.GetNozzleId();
  if (nid < 0 || nid >= k_nozzle_count)
    BOT_THROW(BE_GENERIC, fmt::format("Nozzle {} has no id of 0 to 3.", nozzle.GetNozzleName()));
  return nid;
}

void sync_used(const zio_list& media) {
  for (const auto& medium : media) {
    medium->Sync_Used();
    for (const auto& [name, slot] : medium->GetSlotMap())
      if (slot) slot->Sync_Used();
  }
}

// Serves the job and the session record alike. A quantity of 50 with 48 passes gives 2; passes
// beyond the quantity give a negative number, which the callers' comparisons take as done.
template <typename INFO>
std::int64_t passes_left(const std::optional<INFO>& record) {
  if (!record) BOT_THROW(BE_GENERIC, "No PC job.");
  return record->qty.qty - record->pass;
}

void end_run_if(bool done, const char* text) {
  if (done) BOT_THROW(BE_NONERROR, translate_str(text));
}

// The quantity conditions of the pick phase: the parts on the nozzles already fill what is left.
bool quantity_filled(bool check, const char* kind, std::int64_t (*quantity_left)(), const char* reason) {
  // A check that is switched off must not ask for the quantity: quantity_left throws when there is
  // no record.
  if (!check) return false;
  const std::int64_t left = quantity_left();
  const std::int64_t active = f_count_active_nozzles();
  // With 3 passes left and 3 parts on the nozzles the picking ends, as the place phase will use up
  // the rest; with 4 left and 3 held it goes on.
  if (left > active) return false;
  BOT_LOG(debug) << fmt::format("conf_automatic_use_{}_check({}) && {}_left({}) <= f_count_active_nozzles({})", kind,
                                check, kind, left, active);
  BOT_LOG(debug) << reason;
  return true;
}

// The leave conditions of a pick cycle, in their order; the first that holds ends the pick phase.
bool pick_phase_over() {
  // A pause ends only the picking. The place phase of the same swing still sets down what the
  // nozzles hold.
  if (bnw_pause_p()) return true;
  const auto output = first_output();
  if ((output->use_iocap_get() || its_standalone_tray()) && output->Unoccupied() <= 0) {
    BOT_LOG(debug) << "f_sink_will_full()";
    return true;
  }
  if (quantity_filled(conf_automatic_use_session_check(), "session", smoking::pc_session_left,
                      "f_session_will_full_with_active_nozzles()") ||
      quantity_filled(conf_automatic_use_job_check(), "job", smoking::pc_job_left,
                      "f_job_will_full_with_active_nozzles()"))
    return true;
  if (f_count_inactive_nozzles() <= 0) {
    BOT_LOG(debug) << "f_count_inactive_nozzles() <= 0";
    return true;
  }
  if (f_source_empty_any()) {
    BOT_LOG(debug) << "f_source_empty_any()";
    return true;
  }
  // The first test asks whether the output has room at all; this one sets the parts already held
  // against it. With 2 free cells and 2 parts on the nozzles, a third part would find no cell.
  if (output->use_iocap_get() && f_count_active_nozzles() >= output->Unoccupied()) {
    BOT_LOG(debug) << "f_count_active_nozzles() >= io_sinks()[0]->Unoccupied()";
    return true;
  }
  return false;
}

void keep_at_most(smoking::pick_list& picks, std::int64_t count) {
  // Negative room becomes 0 here. Cast to size_t without the clamp, -1 would turn into a huge
  // count and keep every pick.
  const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
  if (picks.size() > kept) picks.resize(kept);
}

// The cell refers to its medium weakly, so the pointer returned here is what keeps the medium
// alive while the caller works on it.
std::shared_ptr<CZio> medium_of(const CSlot& cell) {
  auto medium = cell.GetZio().lock();
  if (!medium) BOT_THROW(BE_GENERIC, fmt::format("Slot {} has no medium.", cell.GetSlotName()));
  return medium;
}

// Puts the part into the holder, unloading (with an error line) a part it was found holding.
void load_replacing(CSlot& holder, std::int64_t id) {
  if (const auto found = holder.GetPayload()) {
    BOT_LOG(error) << "Found payload inside:" << holder.GetSlotName() << ":" << found->id();
    holder.Unload();
  }
  holder.Load(id);
}

void nozzle_over_cell(const smoking::pick_pair& pair) {
  const auto& cell = *pair.slot;
  zu_head()->NozzleToPoint(cell.x, cell.y, cell.z, nozzle_id_of(*pair.nozzle), axis_ratio_t{}, 1);
}

void mark(const smoking::pick_stroke& stroke, const char* label) {
  // A stroke may come without a mark callback; its labels then go nowhere.
  if (stroke.mark) stroke.mark(label);
}

// Only reports. It has to run before give_fresh_parcel, which may take away the very record these
// lines name.
void report_registered_parts(const smoking::pick_list& picks) {
  for (const auto& [nozzle, cell, socket] : picks) {
    const auto part = cell->GetPayload();
    if (!part) continue;
    const auto site = socket ? socket->GetZio().lock() : nullptr;
    BOT_LOG(debug) << "Found parcel in picking slot;";
    BOT_LOG(warning) << fmt::format("Found parcel ({}) code ({}) at {}, to be placed at {}:{} by Nozzle({}).", part->id(),
                                    part->status_code(), cell->GetSlotName(), site ? site->ZioName() : "",
                                    socket ? socket->GetSlotName() : "", nozzle->GetNozzleId());
  }
}

// A part already through a socket is no part to pick as it was: its record leaves the cell (and
// stays in the books) and the cell gets a new one.
void give_fresh_parcel(CSlot& cell) {
  if (const auto part = cell.GetPayload(); part && part->status_code() != -1) {
    const auto medium = cell.GetZio().lock();
    BOT_LOG(error) << "Found payload inside:" << (medium ? medium->ZioName() : "") << "::" << cell.GetSlotName()
                   << ": [" << part->id() << "] : (" << part->status_code() << ")";
    cell.Unload();
  }
  // A record still here has the code -1. f_after_pick leaves the record of a failed pick in its
  // cell, so a later stroke there can take it up again instead of making a second one.
  if (const auto part = cell.GetPayload()) {
    BOT_LOG(warning) << "Using last parcel: " << part->id();
    return;
  }
  // Only the id is handed over; the temporary object ends with this statement, and later steps
  // reach the part through GetPayload.
  cell.Load(CParcel().id());
}

// A failed tube cell is blocked and let go; a failure anywhere else ends the stroke.
void let_go_or_throw(const smoking::pick_list& picks, std::int32_t nid) {
  const smoking::pick_pair* pair = smoking::find_pair_of_nozzle(picks, nid);
  if (!pair) BOT_THROW(BE_GENERIC, "LOGIC ERROR: No Nozzle in the Set.");
  BOT_LOG(error) << "Nozzle: " << nid;
  const auto medium = medium_of(*pair->slot);
  // For this one tag the stroke goes on, and f_after_pick passes over the failed nozzle. For any
  // other medium the botex carries nozzle, slot and tag, and f_swing holds it back until the place
  // phase is over.
  if (medium->ZioTag() == "TubeIn1") {
    medium->Pick_Skip(pair->slot);
    return;
  }
  Json::Value info;
  info["nozzle"] = nid;
  info["slot"] = pair->slot->GetSlotName();
  info["io"] = medium->ZioTag();
  BOT_THROW(BE_SENSOR, info);
}

// Does not wait for the turn. f_check_nozzle_angle does that after the head has travelled, so that
// turning and travelling can overlap.
void rotate_nozzles(const nozzle_list& nozzles, double angle) {
  for (const auto& nozzle : nozzles) nozzle->RotateTo(angle);
}

std::size_t place_phase_framed() {
  const zio_list outputs = io_sinks();
  for (const auto& output : outputs) output->BeginPlace();
  const std::size_t placed = smoking::f_place_to_sink();
  for (const auto& output : outputs) output->EndPlace();
  return placed;
}

void entry_hook() {
  for (const auto& input : io_sources()) input->Begin();
  for (const auto& output : io_sinks()) output->Begin();
  sig_packconv_start();
  // _smoking_loop_ has already refused a run without a job; the rowid taken here ties the new
  // session to that job.
  if (const auto job = this_job_info()) {
    Json::Value session;
    session["name"] = utc_time_string(std::time(nullptr));
    session["qty"]["qty"] = 0;
    session["qty"]["ctrl"] = 0;
    session["info"] = Json::Value();
    session["jid"] = static_cast<Json::Int64>(job->rowid);
    session_new(session);
  }
}

void shut_empty_nozzles() {
  for (const auto& nozzle : zu_nozzles()) nozzle->ShutIfEmpty();
}

// The records are written back here: the run counts its passes in memory only, and no other
// write-back follows a package conversion.
void exit_hook() {
  sig_packconv_stop();
  shut_empty_nozzles();
  for (const auto& output : io_sinks()) output->End();
  shut_empty_nozzles();
  // The stops come before the syncs, so that whatever they change in the records is written back
  // too.
  session_stop();
  job_stop();
  session_sync();
  job_sync();
}

}  // namespace

namespace smoking {

// ---- the run --------------------------------------------------------------------------------------

bool f_smoking_start() {
  return bnw::bnw_start_with_word(bnw::BNW_RUN, [] { _smoking_loop_(); }, "smoking");
}

void _smoking_loop_() {
  // Tested ahead of the hooks: a start without a job begins no medium, opens no session and has
  // nothing for the exit hook to close.
  if (!this_job_info()) BOT_THROW(BE_GENERIC, "No pc job.");
  const hook_guard hooks = scope_hook(entry_hook, exit_hook);
  __smoking_loop__();
}

void __smoking_loop__() {
  sig_packconv_loop();
  for (;;) {
    // The flags are synced first because the steps below go by them: f_check_nozzles counts the
    // used nozzles and f_next_pick asks each nozzle for IsUsed.
    sync_used(io_sinks());
    sync_used(io_sources());
    for (const auto& nozzle : zu_nozzles()) nozzle->Sync_Used();
    // The order decides which reason ends a run. The user's stop comes first, so that no exchange
    // begins once a stop is seen. The exchanges come before the quantity checks, so a last part
    // that also fills a counted output brings up that output's exchange ahead of "Job done."
    for (void (*check)() : {f_check_user_stop, f_check_sinks, f_check_sources, f_check_autotray, f_check_job_done,
                            f_check_project_done, f_check_session_done, f_check_nozzles})
      check();
    if (f_swing() == 0) std::this_thread::sleep_for(k_idle_pass);
  }
}

// ---- the stop checks ------------------------------------------------------------------------------

void f_check_user_stop() {
  if (!bnw_interrupted_p()) return;
  const std::string text = translate_str("User requested a stop");
  BOT_LOG(debug) << text;
  BOT_THROW(BE_NONERROR, text);
}

void f_check_sinks() { bnw::exchange_full_sinks(); }

void f_check_sources() {
  const zio_list inputs = io_sources();
  // An input whose exchange ended the previous run is still marked; its remnant must be read after
  // the reset, or it could be sent for exchange again.
  bnw::reset_waiting(inputs);
  for (const auto& input : inputs) {
    if (bnw::is_feeder_in(*input)) {
      // A feeder whose capacity is not counted is not exchanged here, whatever its remnant says.
      if (input->use_iocap_get() && input->Remnant() <= 0) f_source_exchange(input);
    } else if (bnw::is_tray(*input)) {
      if (its_standalone_tray() && zu_ancillary_tray()) {
        // With an ancillary tray in standalone use, running out of parts is not enough: a remnant
        // of 0 with 5 free cells keeps the tray, 0 with 0 exchanges it. In the branch below the
        // remnant alone decides.
        if (input->Remnant() <= 0 && input->Unoccupied() <= 0) {
          BOT_LOG(warning) << "source->Remnant() <= 0 && source->Unoccupied() <= 0";
          f_source_exchange(input);
        }
      } else if (input->Remnant() <= 0) {
        f_source_exchange(input);
      }
    }
  }
}

void f_check_autotray() {
  if (!io_source_is_autotray() || autotray_tray_to_tray_p()) return;
  const zio_list inputs = io_sources();
  const auto& first = inputs.front();
  if (first->Wait_Reset()) bnw::reset_medium(*first);
  // One emptied input is enough, and the exchange then goes through the first input, whichever of
  // them ran out.
  if (std::none_of(inputs.begin(), inputs.end(), [](const auto& input) { return input->Remnant() <= 0; })) return;
  first->Next_Reset();
  f_camera_to_zero_position();
  sig_machine_message("Automatic tray replacing is in progress.");
  f_camera_to_zero_position();
  bnw::exchange_journalled(first, "source exchange");
  // Reached only when the exchange returned; one that throws leaves the run without this message.
  sig_machine_message(translate_str("Machine is running."));
}

void f_check_job_done() { end_run_if(conf_automatic_use_job_check() && pc_job_left() <= 0, "Job done."); }

void f_check_project_done() {
  end_run_if(conf_automatic_use_project_check() && project_left() <= 0, "Project done.");
}

void f_check_session_done() {
  end_run_if(conf_automatic_use_session_check() && pc_session_left() <= 0, "Session done.");
}

void f_check_nozzles() {
  if (f_count_used_nozzles() != 0) return;
  // The camera moves before the throw, since nothing in the loop runs after it.
  f_camera_to_zero_position();
  BOT_THROW(BE_NONERROR, translate_str("All nozzle(s) are disabled."));
}

void f_sink_exchange(const std::shared_ptr<CZio>& output) { bnw::exchange_medium(output, "sink exchange"); }
void f_source_exchange(const std::shared_ptr<CZio>& input) { bnw::exchange_medium(input, "source exchange"); }

// ---- the swing ------------------------------------------------------------------------------------

std::int64_t pc_job_left() { return passes_left(this_job_info()); }
std::int64_t pc_session_left() { return passes_left(this_session_info()); }

std::size_t f_swing() {
  std::size_t picked = 0;
  // Holds a pick error over the place phase, so that parts already on the nozzles are set down
  // before the error ends the run. Only a botex is held; any other exception leaves at once, and
  // an error while placing takes the place of the held one.
  std::exception_ptr pick_failure;
  const zio_list inputs = io_sources();
  try {
    for (const auto& input : inputs) input->BeginPick();
    picked = f_pick_to_nozzles();
    for (const auto& input : inputs) input->EndPick();
  } catch (const botex&) {
    pick_failure = std::current_exception();
  }
  const std::size_t placed = place_phase_framed();
  if (pick_failure) std::rethrow_exception(pick_failure);
  return picked + placed;
}

std::size_t f_pick_to_nozzles() {
  // A cycle picks with one nozzle at most, so four nozzles need four cycles, and the fifth makes
  // up for one failed or empty cycle. The bound also keeps an input that offers no cell from
  // holding the run in this phase.
  const std::size_t cycles = zu_nozzles().size() + 1;
  std::size_t picked = 0;
  for (std::size_t cycle = 0; cycle < cycles; ++cycle) {
    if (pick_phase_over()) break;
    const pick_list picks = f_limit_picks(f_next_pick());
    if (picks.empty()) continue;
    f_approach_pick(picks);
    // f_pick_cells returns its failures: a single pick that fails adds 1 - 1 = 0, one that
    // succeeds adds 1.
    picked += picks.size() - f_pick_cells(picks, {conf_packconv_in_cell_id_visual_check(), judge_as_taken_and_turned});
  }
  return picked;
}

// Gives one pair at most, for the first used nozzle without a part. An empty list means either
// that no nozzle is free or that the input has no cell to offer.
pick_list f_next_pick() {
  const nozzle_list nozzles = zu_nozzles();
  const auto free = std::find_if(nozzles.begin(), nozzles.end(),
                                 [](const auto& nozzle) { return nozzle->IsUsed() && payload_absent_p(*nozzle); });
  if (free == nozzles.end()) return {};
  auto cell = f_source_cell_for_nozzle(*free);
  if (!cell) return {};
  // The null socket means that the part has no destination socket; f_after_pick then reports the
  // cell's own name instead.
  return {{*free, std::move(cell), nullptr}};
}

std::shared_ptr<CSlot> f_source_cell_for_nozzle(const std::shared_ptr<CZuNozzle>& nozzle) {
  return f_source_for_nozzle(nozzle)->Pick_Current();
}

std::shared_ptr<CZio> f_source_for_nozzle(const std::shared_ptr<CZuNozzle>& nozzle) {
  const zio_list inputs = f_used_inputs();
  if (inputs.empty()) {
    Json::Value info;
    info["why"] = translate_str("All inputs are disabled.");
    BOT_THROW(BE_NEXT, info);
  }
  // Spreads the nozzles over the inputs in use. With two inputs, nozzles 0 and 2 take from the
  // first and 1 and 3 from the second; with one input all take from it.
  const auto index = static_cast<std::size_t>(nozzle_id_of(*nozzle)) % inputs.size();
  return inputs[index];
}

pick_list f_limit_picks(pick_list picks) {
  const auto output = first_output();
  // A feeder out that does not count its capacity sets no limit, which leaves the free nozzles as
  // the only one. Room of 0 empties the list, and the cycle picks nothing.
  if (bnw::is_tray(*output) || (bnw::is_feeder_out(*output) && output->use_iocap_get()))
    keep_at_most(picks, output->Unoccupied());
  keep_at_most(picks, f_count_inactive_nozzles());
  return picks;
}

// The head is positioned by the first pair alone. A list with more pairs needs cells that lie
// under their nozzles once the first nozzle is over its cell.
void f_approach_pick(const pick_list& picks) {
  rotate_nozzles(zu_nozzles(), option_io_pick_angle_value());
  nozzle_over_cell(picks.front());
  for (const auto& pair : picks) f_check_nozzle_angle(pair.nozzle, option_io_pick_angle_value());
}

void f_check_nozzle_angle(const std::shared_ptr<CZuNozzle>& nozzle, double target) {
  nozzle->RotateWait();
  const double angle = nozzle->GetAngle();
  // The tolerance is about 2.2e-16, in effect equality: a nozzle reading 90.001 for a target of 90
  // is logged and turned again.
  if (std::fabs(angle - target) <= DBL_EPSILON) return;
  BOT_LOG(warning) << "nozzle: " << nozzle->GetNozzleId() << " with angle: " << angle << " -> " << target;
  nozzle->RotateTo(target);
  nozzle->RotateWait();
}

std::size_t f_pick_cells(const pick_list& picks, const pick_stroke& stroke) {
  if (picks.empty()) BOT_THROW(BE_GENERIC, "The pick stroke has no cell to pick from.");
  nozzle_index_list nids;
  for (const auto& pair : picks) nids.push_back(nozzle_id_of(*pair.nozzle));
  // All ids and all nozzles are checked before a medium or a cell record is touched, so a refusal
  // here leaves the cells as they were.
  for (const auto& pair : picks) f_refuse_if_holding(*pair.nozzle);
  report_registered_parts(picks);
  for (std::size_t i = 0; i < picks.size(); ++i) medium_of(*picks[i].slot)->BeginCellPick(nids[i], picks[i].slot->GetSlotName());
  // The records have to be in the cells before the visual check, whose judge works on the cell's
  // payload, and before f_after_pick, which throws when there is none.
  for (const auto& pair : picks) give_fresh_parcel(*pair.slot);
  if (stroke.in_cell_check) {
    std::vector<std::shared_ptr<CSlot>> cells;
    for (const auto& pair : picks) cells.push_back(pair.slot);
    f_in_cell_visual_check(cells, stroke.judge);
    // The camera was left over the last cell; the stroke moves only in height.
    nozzle_over_cell(picks.front());
  }
  mark(stroke, "input_pickfrom_slot+");
  nozzle_index_list failed;
  // One height serves the whole stroke: the first cell's z plus the gap option, so a z of 12.0
  // with a gap of 0.5 goes to 12.5. The ids of nozzles that got no part come back in failed.
  zu_head()->PickFromSlot(option_motion_pp_pick_gap_at_slot_value() + picks.front().slot->z, nids, failed);
  mark(stroke, "input_pickfrom_slot-");
  // Called for the failed nozzles too, and before let_go_or_throw can throw, so that a failed pick
  // still gets the end that belongs to its BeginCellPick.
  for (std::size_t i = 0; i < picks.size(); ++i) medium_of(*picks[i].slot)->EndCellPick(nids[i], picks[i].slot->GetSlotName());
  mark(stroke, "p+");
  for (const std::int32_t nid : failed) let_go_or_throw(picks, nid);
  mark(stroke, "p-");
  mark(stroke, "q+");
  for (const std::int32_t nid : nids) f_after_pick(picks, failed, nid);
  mark(stroke, "q-");
  return failed.size();
}

void f_after_pick(const pick_list& picks, const std::vector<std::int32_t>& failed, std::int32_t nid) {
  BOT_LOG(info) << "nl -> " << nid;
  const pick_pair* pair = find_pair_of_nozzle(picks, nid);
  if (!pair) BOT_THROW(BE_GENERIC, "LOGIC ERROR: No Nozzle in the Set.");
  // A failed nozzle stays without a record, and the input is not moved on by Pick_Next.
  if (std::find(failed.begin(), failed.end(), nid) != failed.end()) return;
  const auto& [nozzle, cell, socket] = *pair;
  const auto medium = medium_of(*cell);
  medium->AfterCellPick(nid, socket ? socket->GetSlotName() : cell->GetSlotName());
  const auto part = cell->GetPayload();
  if (!part)
    BOT_THROW(BE_GENERIC, fmt::format("Parcel for slot({} : {}) is not created yet.", medium->ZioName(), cell->GetSlotName()));
  part->set_in_cell(cell->node_name());
  // Unload yields the id that Load takes, so the record moves from cell to nozzle. The part was
  // fetched beforehand because the cell no longer gives it after this line.
  nozzle->Load(cell->Unload());
  part->pick_at(boost::posix_time::microsec_clock::universal_time());
  if (socket) part->set_dest_socket(socket->node_name());
  part->set_nozzle_in_nid(nid);
  medium->sig_color_update(cell, 3);
  medium->Pick_Next(cell);
  medium->sig_counter_update();
}

// Throws where load_replacing would unload and go on: picking with a nozzle that already holds a
// part would press one part onto another.
void f_refuse_if_holding(const CSlot& holder) {
  if (const auto found = holder.GetPayload())
    BOT_THROW(BE_GENERIC, fmt::format("Found payload inside:{}:{}", holder.GetSlotName(), found->id()));
}

// The pointer leads into the caller's list and is good only while that list lives and keeps its
// size.
const pick_pair* find_pair_of_nozzle(const pick_list& picks, std::int32_t nid) {
  const auto found =
      std::find_if(picks.begin(), picks.end(), [nid](const pick_pair& pair) { return pair.nozzle->GetNozzleId() == nid; });
  return found == picks.end() ? nullptr : &*found;
}

void f_in_cell_visual_check(const std::vector<std::shared_ptr<CSlot>>& cells, in_cell_judge judge) {
  const auto camera = zu_carried_camera();
  const auto vision = zu_vision();
  if (!camera || !vision) BOT_THROW(BE_VISION, "The machine has no carried camera to check the cells.");
  for (const auto& cell : cells) {
    zu_head()->CameraTo(std::make_shared<zu_point_t>(*cell), 0, axis_ratio_t{1.0, 0.8, 0.8});
    // Taken on arrival, so that waiting for the light counts towards the camera's settling time:
    // after 30 ms for the light, a settling time of 50 ms needs only 20 more.
    const auto t0 = std::chrono::steady_clock::now();
    // The light needs its own wait only when it was off. With "flash" it is switched off after
    // each judged cell, so the wait comes again at the next one.
    if (!camera->IsLightOn()) {
      camera->Light(true);
      if (!comizoa_is_fake())
        std::this_thread::sleep_for(std::chrono::milliseconds(conf_carried_camera_light_stable_time()));
    }
    sleep_for_unless_fake(t0 + std::chrono::milliseconds(conf_fixed_camera_stable_time()) - std::chrono::steady_clock::now());
    vision->SwitchScenario(CZuVision::identity);
    const bool flash = conf_automatic_lighting() == "flash";
    // Nothing is read back from the judge; the stroke goes on after it unless it throws.
    judge(*vision, *cell);
    if (flash) camera->Light(false);
  }
}

void judge_as_taken_and_turned(CZuVision& vision, const CSlot& cell) { vision.Calc_180(cell.GetLastPayload()); }

std::size_t f_place_to_sink() {
  nozzle_list carrying;
  for (const auto& nozzle : zu_nozzles())
    if (payload_inside_p(*nozzle)) carrying.push_back(nozzle);
  // The lower status code is placed first, and equal codes keep the nozzle order: codes 1, -1, 1
  // on nozzles 0, 1, 2 are placed as 1, 0, 2. The comparison dereferences the payloads, which is
  // why only nozzles holding one are in the list.
  std::stable_sort(carrying.begin(), carrying.end(), [](const auto& a, const auto& b) {
    return a->GetPayload()->status_code() < b->GetPayload()->status_code();
  });
  const auto output = first_output();
  output->BeginPlace();
  for (const auto& nozzle : carrying) f_place_nozzle(nozzle);
  output->EndPlace();
  return carrying.size();
}

void f_place_nozzle(const std::shared_ptr<CZuNozzle>& nozzle) {
  const auto part = nozzle->GetPayload();
  const auto output = first_output();
  // Asked anew for each part, as Place_Next moves the output on after the one before.
  const auto cell = output->Place_Current();
  if (!cell) BOT_THROW(BE_GENERIC, fmt::format("{} has no cell to place into.", output->ZioName()));
  const std::int32_t nid = nozzle_id_of(*nozzle);
  const zu_point_t correction = part->get_correction();
  nozzle_list carrying;
  for (const auto& other : zu_nozzles())
    if (payload_inside_p(*other)) carrying.push_back(other);
  // Turns all nozzles that still hold a part, not just this one, so the later ones have already
  // been sent to the angle when they are placed.
  rotate_nozzles(carrying, option_io_place_angle_value());
  // The part's own correction shifts the target: a cell at x 100.0 with a correction of 0.2 is
  // approached at 100.2.
  zu_head()->NozzleToPoint(cell->x + correction.x, cell->y + correction.y, cell->z + correction.z, nid, axis_ratio_t{},
                           1);
  // The output may ask for another angle than the option used above; this nozzle is then turned to
  // the output's angle before it goes down.
  f_check_nozzle_angle(nozzle, output->Place_Angle());
  const std::string slot = cell->GetSlotName();
  output->BeginCellPlace(nid, slot);
  nozzle_index_list failed;
  zu_head()->PlaceToSlot(option_motion_pp_place_gap_at_slot_value() + cell->z, {nid}, failed);
  part->set_out_cell(cell->node_name());
  part->set_nozzle_out_nid(nid);
  output->sig_color_update(cell, 2);
  output->Place_Next(cell);
  output->sig_counter_update();
  output->EndCellPlace(nid, slot);
  output->AfterCellPlace(nid, slot);
  load_replacing(*cell, nozzle->Unload());
  // Counted last, once the record lies in the output cell, so an exception in any step above
  // leaves the pass uncounted.
  job_pass_incr();
  session_pass_incr();
}

}  // namespace smoking
