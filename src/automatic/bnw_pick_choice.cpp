/*
 * Decides which input cell, nozzle and socket make up the next pick for a site.
 * f_pick_from_input_1 runs up to three passes over the site's open sockets, each with another way
 * to choose the nozzle, and stops at the first pass that yields an entry. Within a pass,
 * first_pick asks the chooser for a nozzle, then f_input_cell_for_nozzle for a cell, then
 * f_nozzle_bound_for_socket whether a loaded part is already on its way to that socket. The
 * answers come from the current state of nozzles, slots and options; what is kept between calls is
 * constant tables.
 */
#include "automatic/bnw_pick_choice.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/model.h"
#include "machine/Parcel.h"
#include "machine/holder.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw.h"
#include "sites/zu_device.h"
#include "store/config.h"

#include <json/value.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

namespace {

using nozzle_p = std::shared_ptr<CZuNozzle>;
using socket_p = std::shared_ptr<CSocket>;

// One io model that enables a socket map, and the nozzle id of each socket name under it.
struct io_model_map {
  const char* io_model;
  std::map<std::string, int> nozzles;
};

const std::map<std::string, int> s4_tx50{{"S1", 0}, {"S2", 1}, {"S3", 2}, {"S4", 3}};
const std::map<std::string, int> h4_tx50{{"H1", 0}, {"H2", 1}, {"H3", 2}, {"H4", 3}};
// Two nozzles share four sockets here: S1 and S3 go to nozzle 0, S2 and S4 to nozzle 1. The two
// sockets of a twin pair therefore have different nozzles and can be served by one loaded head.
const std::map<std::string, int> s4_tx50e{{"S1", 0}, {"S2", 1}, {"S3", 0}, {"S4", 1}};
const std::map<std::string, int> h4_tx50e{{"H1", 0}, {"H2", 1}, {"H3", 0}, {"H4", 1}};

// The tables are function-local statics, so the returned reference stays valid after the call.
// first_free_nozzle has no table and gets the empty list.
const std::vector<io_model_map>& maps_of(socket_map_t map) {
  static const std::vector<io_model_map> none;
  static const std::vector<io_model_map> tx50{{"S4", s4_tx50}, {"H4", h4_tx50}};
  static const std::vector<io_model_map> tx50e{{"S4", s4_tx50e}, {"H4", h4_tx50e}};
  static const std::vector<io_model_map> tx50ex{
      {"M4", {{"M1", 0}, {"M2", 1}, {"M3", 0}, {"M4", 1}, {"M5", 0}, {"M6", 1}, {"M7", 0}, {"M8", 1}}}};
  static const std::vector<io_model_map> tx50x{
      {"M8", {{"M1", 0}, {"M2", 1}, {"M3", 2}, {"M4", 3}, {"M5", 0}, {"M6", 1}, {"M7", 2}, {"M8", 3}}}};
  switch (map) {
    case socket_map_t::map_tx50: return tx50;
    case socket_map_t::map_tx50e: return tx50e;
    case socket_map_t::map_tx50ex: return tx50ex;
    case socket_map_t::map_tx50x: return tx50x;
    case socket_map_t::first_free_nozzle: break;
  }
  return none;
}

// The twins of the tx50e layouts.
const std::map<std::string, std::string> twins{{"S1", "S2"}, {"S2", "S1"}, {"S3", "S4"}, {"S4", "S3"},
                                               {"H1", "H2"}, {"H2", "H1"}, {"H3", "H4"}, {"H4", "H3"}};

bool free_and_on(const CZuNozzle& nozzle) { return payload_absent_p(nozzle) && nozzle.IsUsed(); }

// The extra rule of a map for the nozzle it chose.
bool extra_rule_holds(socket_map_t map, const socket_p& socket, const nozzle_p& nozzle) {
  if (map == socket_map_t::map_tx50e) return brave::twin_socket_rule_p(socket, nozzle);
  // With a nozzle loaded, this map gives no nozzle, and the callers go on to their next way of
  // choosing.
  if (map == socket_map_t::map_tx50ex) return f_count_active_nozzles() == 0;
  return true;
}

std::vector<socket_p> sockets_of(const CZuDevice& site) {
  std::vector<socket_p> sockets;
  // The cast drops slots that are not sockets. The order of the slot map is kept, and it decides
  // which open socket is tried first.
  for (const auto& [name, slot] : site.GetSlotMap())
    if (auto socket = std::dynamic_pointer_cast<CSocket>(slot)) sockets.push_back(std::move(socket));
  return sockets;
}

bool open_socket_p(const CSocket& socket) { return socket.IsUsed() && payload_absent_p(socket); }

// One pass over the site's open sockets: the first whose nozzle (by the chooser) has a cell and
// that no loaded nozzle serves already.
template <typename CHOOSER>
nozzle_slot_list first_pick(const std::vector<socket_p>& sockets, CHOOSER choose) {
  for (const auto& socket : sockets) {
    if (!open_socket_p(*socket)) continue;
    const nozzle_p nozzle = choose(socket);
    if (!nozzle) continue;
    // A missing cell does not end the pass, because a later socket may get another nozzle whose
    // input still has parts. The lookup can also throw BE_NEXT, which ends the whole choice.
    auto cell = brave::f_input_cell_for_nozzle(nozzle);
    // The second place of an entry is where the nozzle takes the part from, here the input cell;
    // the third is the socket the part is meant for.
    if (cell && !brave::f_nozzle_bound_for_socket(socket)) return {{nozzle, std::move(cell), socket}};
  }
  return {};
}

[[noreturn]] void next_because(const char* why) {
  Json::Value info;
  info["why"] = translate_str(why);
  BOT_THROW(BE_NEXT, info);
}

// The tray is due when the input is exhausted and the parts still in the sites and on the nozzles
// cannot fill the first output. With 10 free output cells, 6 parts in sites and 2 on nozzles, 8 <
// 10 makes it due; with 4 on nozzles, 10 < 10 does not.
bool ancillary_tray_due(CZio& input) {
  const zio_list outputs = io_sinks();
  if (input.Remnant() > 0 || outputs.empty() || !its_standalone_tray() || !io_anctray()) return false;
  const int unoccupied = outputs.front()->Unoccupied();
  return unoccupied > 0 && f_devices_remnant() + f_count_active_nozzles() < unoccupied;
}

template <typename T>
bool is_a(const CZio& medium) {
  return dynamic_cast<const T*>(&medium) != nullptr;
}

std::string site_name_of(const CSocket& socket) {
  const auto site = socket.GetZio().lock();
  return site ? site->ZioName() : std::string();
}

}  // namespace

namespace brave {

nozzle_slot_list f_pick_from_input_1(const std::shared_ptr<CZuDevice>& site) {
  const scope_tracer tracer("brave::f_pick_from_input_1");
  const std::vector<socket_p> sockets = sockets_of(*site);
  if (auto pick = first_pick(sockets, nozzle_for_socket); !pick.empty()) return pick;
  const bool layout = conf_automatic_use_layout_compliant();
  // The layout option is read once before the pass, so the same rule applies to all its sockets.
  auto pick = first_pick(sockets, [layout](const socket_p& socket) -> nozzle_p {
    for (const auto& nozzle : zu_nozzles())
      if (free_and_on(*nozzle) && (!layout || layout_compliant_p(socket, nozzle))) return nozzle;
    return nullptr;
  });
  if (!pick.empty()) return pick;
  // The last pass ignores the layout rule, so it is kept for an empty head. With a part already
  // loaded, returning nothing lets that part be placed first.
  if (f_count_active_nozzles() != 0) {
    BOT_LOG(warning) << "f_count_active_nozzles() > 0";
    return {};
  }
  pick = first_pick(sockets, [](const socket_p&) { return f_first_free_nozzle(); });
  if (pick.empty()) BOT_LOG(warning) << "ncs.size() == 0";
  return pick;
}

std::shared_ptr<CZuNozzle> nozzle_for_socket(const std::shared_ptr<CSocket>& socket) {
  const socket_map_t map = machine_facts().socket_map;
  if (map == socket_map_t::first_free_nozzle) return f_first_free_nozzle();
  const std::string io_model = option_machine_io_model_value();
  const auto& io_maps = maps_of(map);
  const auto enabled =
      std::find_if(io_maps.begin(), io_maps.end(), [&io_model](const io_model_map& m) { return io_model == m.io_model; });
  if (enabled == io_maps.end()) return nullptr;
  const auto found = enabled->nozzles.find(socket->GetSlotName());
  if (found == enabled->nozzles.end())
    BOT_THROW(BE_GENERIC, translate_format("socket {1} not found.", {socket->GetSlotName()}));
  const zu_nozzle_list nozzles = zu_nozzles();
  // The table's number is an index into zu_nozzles. A head with two nozzles has no entry for the 2
  // and 3 of the tx50 table, so those sockets get none here instead of an access past the end.
  if (static_cast<std::size_t>(found->second) >= nozzles.size()) return nullptr;
  const nozzle_p& nozzle = nozzles[found->second];
  return free_and_on(*nozzle) && extra_rule_holds(map, socket, nozzle) ? nozzle : nullptr;
}

std::shared_ptr<CSlot> f_input_cell_for_nozzle(const std::shared_ptr<CZuNozzle>& nozzle) {
  std::shared_ptr<CZio> input = smoking::f_source_for_nozzle(nozzle);
  if (ancillary_tray_due(*input)) {
    input = io_anctray();
    if (input->Remnant() == 0) next_because("Logic error: ancTray->Remnant() == 0.");
  }
  // Tape that does not count its parts is not judged by Remnant, so its current cell is offered
  // even when the count is zero or less.
  const bool counted_tape = is_a<CTapeIn>(*input) && input->use_iocap_get();
  if ((counted_tape || is_a<CManualTray>(*input)) && input->Remnant() <= 0) return nullptr;
  return input->Pick_Current();
}

bool twin_socket_rule_p(const std::shared_ptr<CSocket>& socket, const std::shared_ptr<CZuNozzle>& nozzle) {
  // An empty head has no partner to match, so any socket is allowed for the first part.
  if (f_count_active_nozzles() == 0) return true;
  const zu_nozzle_list nozzles = zu_nozzles();
  // Nozzles 0 and 1 are each other's partner: (0 + 1) % 2 = 1 and (1 + 1) % 2 = 0.
  const auto partner_index = static_cast<std::size_t>((nozzle->GetNozzleId() + 1) % 2);
  if (partner_index >= nozzles.size()) return false;
  const std::string io_model = option_machine_io_model_value();
  if (io_model != "S4" && io_model != "H4") return false;
  const auto twin = twins.find(socket->GetSlotName());
  // The twin table holds both letters, so the first letter must match the io model: H1 is refused
  // under S4.
  if (twin == twins.end() || twin->first[0] != io_model[0]) return false;
  const auto part = nozzles[partner_index]->held_parcel();
  // Example: under S4, nozzle 0 asks for S3 while nozzle 1 carries a part for S4. The twin of S3
  // is S4, so the rule holds; a part for S2 would fail it. An empty partner fails it too.
  return part && f_socket_name_of(*part) == twin->second;
}

bool layout_compliant_p(const std::shared_ptr<CSocket>& socket, const std::shared_ptr<CZuNozzle>& nozzle) {
  const std::string io_model = option_machine_io_model_value();
  if (io_model != "S4" && io_model != "H4") return true;
  const std::string letter = io_model.substr(0, 1);
  const std::string name = socket->GetSlotName();
  const std::string site = site_name_of(*socket);
  const int nid = nozzle->GetNozzleId();
  const bool even_socket = name == letter + "2" || name == letter + "4";
  const bool odd_socket = name == letter + "1" || name == letter + "3";
  // Example: under S4, nozzle 0 may not serve S2 at a site B1 but may at D1. A socket without a
  // site has an empty site name, so both restrictions apply to it.
  if (site != "D1" && site != "D2" && (nid == 0 || nid == 2) && even_socket) return false;
  if (site != "A1" && site != "A2" && (nid == 1 || nid == 3) && odd_socket) return false;
  return true;
}

std::shared_ptr<CZuNozzle> f_nozzle_bound_for_socket(const std::shared_ptr<CSocket>& socket) {
  for (const auto& nozzle : zu_nozzles()) {
    const auto part = nozzle->held_parcel();
    if (!part) continue;
    const auto site = f_device_of(*part);
    if (!site) BOT_THROW(BE_GENERIC, "oops! This is a logic error, device == 0");
    const auto& slots = site->GetSlotMap();
    const auto found = slots.find(f_socket_name_of(*part));
    if (found == slots.end() || !found->second) BOT_THROW(BE_GENERIC, "oops! This is a logic error, slot == 0");
    // The slots are compared by identity, not by name, so a part bound for S1 of another site does
    // not block this socket.
    if (found->second == socket) return nozzle;
  }
  return nullptr;
}

std::shared_ptr<CZuNozzle> f_first_free_nozzle() {
  for (const auto& nozzle : zu_nozzles())
    if (free_and_on(*nozzle)) return nozzle;
  return nullptr;
}

}  // namespace brave
