/*
 * Places the parts on the loaded nozzles into the sockets they are destined for and lets the site
 * start if it can. f_in_to_devices hands each loaded nozzle to f_place_to_socket, which reads site
 * and socket from the part's record, and f_place_to_device_socket does the motion. The head goes
 * over the socket, moves again with the vision correction, and places once the site has reported
 * its sockets ready. The books change after the placing, so an error before that leaves the part
 * recorded on its nozzle.
 */
#include "automatic/bnw_place_in.h"

#include "automatic/bnw_footprint.h"
#include "automatic/bnw_cycle.h"
#include "automatic/bnw_site_service.h"
#include "automatic/brave_shared.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/scope_hook.h"
#include "machine/Parcel.h"
#include "machine/holder.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "motion/api_comizoa.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "options/axis_ratio.h"
#include "options/options.h"
#include "run/bnw.h"
#include "run/bnw_books.h"
#include "run/bnw_packconv.h"
#include "sites/zu_device.h"
#include "store/config.h"

#include <fmt/format.h>
#include <json/value.h>

#include <chrono>
#include <string>

namespace {

// Gives the vacuum time to build up before the nozzle is asked whether a part still sticks to it.
constexpr std::chrono::milliseconds sticking_check_wait{200};

[[noreturn]] void site_refuses(const CZuDevice& site, const std::string& text) {
  Json::Value info;
  info["device"] = site.ZioTag();
  info["info"] = text;
  BOT_THROW(BE_DEVICE, info);
}

// Builds a list such as "S1:[pass]; S2:[fail]; "; an empty ready map gives an empty text, for
// which the caller uses the site's description.
std::string readiness_text(const CZuDevice& site) {
  std::string text;
  for (const auto& [name, ready] : site.CopyReadyMap()) text += name + ":" + (ready != 0 ? "[pass]" : "[fail]") + "; ";
  return text;
}

// The sockets' vision notes, taken (and so cleared) at once: a note is a socket not seen empty.
std::string vision_notes_failure(CZuDevice& site) {
  const auto notes = site.get_vision_readystatus();
  std::string trace = "get_vision_readystatus";
  std::size_t failing = 0;
  std::string text;
  for (const auto& [name, note] : notes) {
    trace += fmt::format("vision status: {}, {}, {}\n", site.ZioTag(), name, note);
    if (note.empty()) {
      text += name + ":[pass]";
      continue;
    }
    ++failing;
    text += name + ":" + fmt::format("[fail: [{}]]", note) + "; ";
  }
  BOT_LOG(trace) << trace;
  // The text also collects the passing sockets, but the caller takes any text as a failure, so it
  // is returned only when at least one note is set.
  return failing > 0 ? text : std::string();
}

void check_site_prepared(CZuDevice& site) {
  // The join comes first, because the ready state and the notes are results of the site's worker.
  if (!site.Timed_Join()) site_refuses(site, "Timedout while doing empty socket check");
  if (option_automatic_device_value() && !site.IsReady()) {
    const std::string text = readiness_text(site);
    site_refuses(site, translate_str("We failed to do empty socket check: ") + (text.empty() ? site.GetDescription() : text));
  }
  if (!option_automatic_vision_empty_check_value()) return;
  if (const std::string text = vision_notes_failure(site); !text.empty())
    site_refuses(site, translate_str("We failed to do empty socket check: ") + text);
}

void nozzle_to(const zu_point_t& at, int nid) { zu_head()->NozzleToPoint(at.x, at.y, at.z, nid, axis_ratio_t{}, 1); }

}  // namespace

namespace brave {

void f_in_to_devices() {
  const scope_tracer tracer("brave::f_in_to_devices");
  for (const auto& nozzle : io_nozzles()) {
    const auto part = nozzle->GetPayload();
    if (!part) continue;
    // A part that already has a result must not go into a socket again, so it stops the run.
    if (part->status_code() != k_parcel_no_result)
      BOT_THROW(BE_GENERIC, "oops! This is a logic error, placing a burnt ic into socket.");
    f_place_to_socket(nozzle);
  }
}

void f_place_to_socket(const std::shared_ptr<CZuNozzle>& nozzle) {
  const scope_tracer tracer("brave::f_place_to_socket");
  // The nozzle must carry a part, because the record is dereferenced at once; f_in_to_devices
  // skips the empty ones.
  const auto part = nozzle->GetPayload();
  const auto site = f_device_of(*part);
  const auto socket = f_socket_pair_of(*part);
  if (!socket)
    BOT_THROW(BE_GENERIC,
              "oops! This is a logic error, Machine is trying to place an ic into a device without available socket.");
  // This also returns normally when the vision correction fails and the part goes to a sink, so
  // the notification and the start below happen in that case too.
  f_place_to_device_socket(site, nozzle, socket);
  site->notify_socket(true);
  // The guard withdraws the notification when the scope ends, also when f_run_if_available throws.
  const hook_guard served = scope_hook([] {}, [&site] { site->notify_socket(false); });
  f_run_if_available(site);
  bnw::step_books_persist();
}

void f_place_to_device_socket(const std::shared_ptr<CZuDevice>& site, const std::shared_ptr<CZuNozzle>& nozzle,
                              const std::shared_ptr<CSocket>& socket) {
  const scope_tracer tracer("brave::f_place_to_device_socket");
  smoking::f_refuse_if_holding(*socket);
  const int nid = nozzle->GetNozzleId();
  // A copy, so the correction added later does not shift the socket's own position.
  zu_point_t at(socket->x, socket->y, socket->z);
  for (const auto& each : zu_nozzles()) each->RotateTo(0.0);
  checkpoint_mark("input_nozzleto_socket+");
  nozzle_to(at, nid);
  checkpoint_mark("input_nozzleto_socket-");
  f_ensure_nozzle_angle(nozzle, 0.0);
  const place_correction_t correction = f_vision_correction(nid);
  if (!correction.pass) {
    // The rejected part never reaches the socket, so the site's checks and its place calls are
    // left out.
    f_reject_to_sink(nozzle);
    return;
  }
  at = zu_point_t(at.x + correction.offset.x, at.y + correction.offset.y, at.z + correction.offset.z);
  nozzle->RotateTo(correction.angle);
  checkpoint_mark("input_nozzleto_socket_vced+");
  nozzle_to(at, nid);
  checkpoint_mark("input_nozzleto_socket_vced-");
  f_ensure_nozzle_angle(nozzle, correction.angle);
  // Joined after both moves, so the site's worker has had the travel time for its check; a refusal
  // here comes before the nozzle goes down.
  check_site_prepared(*site);
  // A part lost on the way is reported before the placing, so that the socket is not booked as
  // loaded.
  if (nozzle->IsNotSucked() && conf_automatic_pick_place_mode() == 0) f_part_missing_from(*nozzle);
  const std::string name = socket->GetSlotName();
  site->BeginCellPlace(nid, name);
  checkpoint_mark("input_placeto_socket+");
  nozzle_index_list failures;
  zu_head()->PlaceToSocket(socket->z + option_motion_pp_place_gap_at_socket_value(), {nid}, failures);
  checkpoint_mark("input_placeto_socket-");
  if (conf_nozzle_check_after_place_at_socket()) {
    // Suction is switched on again as a test: vacuum now means the part came back up with the
    // nozzle. The error is thrown before the books change, so the part still counts as held by the
    // nozzle.
    nozzle->Suck();
    sleep_for_unless_fake(sticking_check_wait);
    if (nozzle->IsSucked()) BOT_THROW(BE_GENERIC, translate_str("Sticking IC?") + nozzle->GetNozzleName());
  }
  const auto part = nozzle->GetPayload();
  socket->Load(nozzle->Unload());
  // The part was fetched before Unload, which leaves the nozzle without it; its record now names
  // the socket it lies in.
  if (part) part->set_device_socket(socket->node_name());
  site->EndCellPlace(nid, name);
  site->AfterCellPlace(nid, name);
}

}  // namespace brave
