/*
 * Takes finished parts out of a site's sockets, in groups where the layout allows it and singly
 * for what remains. f_out_from_device runs the pattern planners and then the single-pick loop;
 * both send their pairs through f_out_filter_pairs to f_out_pick_pairs, which moves the head and
 * then picks. The first pair left after filtering is the reference for the head position, the
 * picking height and the corrections of the others. A successful pick moves the part from socket
 * to nozzle in the books, so the next pattern or attempt is judged on the new state.
 */
#include "automatic/bnw_pick_out.h"

#include "automatic/bnw_footprint.h"
#include "automatic/brave_shared.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/model.h"
#include "machine/Parcel.h"
#include "machine/holder.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_manual_tray.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw.h"
#include "run/bnw_books.h"
#include "run/bnw_packconv.h"
#include "run/waiting_info.h"
#include "sites/zu_device.h"
#include "store/config.h"

#include <fmt/format.h>
#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using nozzle_p = std::shared_ptr<CZuNozzle>;
using socket_p = std::shared_ptr<CSocket>;

// One pattern: nozzles by their place in zu_nozzles, sockets by name; some only at a multi-pick of 4.
struct out_pattern {
  bool four_only;
  std::vector<std::pair<std::size_t, const char*>> pairs;
};
using pattern_table = std::vector<out_pattern>;

const pattern_table& s4_patterns(out_patterns_t kind) {
  static const pattern_table two = {{false, {{0, "S1"}, {1, "S2"}}}, {false, {{0, "S3"}, {1, "S4"}}}};
  // The order is the priority, because a qualifying pattern is picked before the next one is
  // tested. After a full pick of four, the pair patterns find their nozzles loaded and fall out;
  // at a multi-pick of 2, the first two pairs can still fill four nozzles in two picks.
  static const pattern_table four = {{true, {{0, "S1"}, {1, "S2"}, {2, "S3"}, {3, "S4"}}},
                                     {false, {{0, "S1"}, {1, "S2"}}},
                                     {false, {{2, "S3"}, {3, "S4"}}},
                                     {false, {{2, "S1"}, {3, "S2"}}},
                                     {false, {{0, "S3"}, {1, "S4"}}}};
  static const pattern_table none;
  if (kind == out_patterns_t::s4_two_nozzles) return two;
  if (kind == out_patterns_t::s4_four_nozzles) return four;
  return none;
}

// Pairs neighbouring sockets within M1 to M4 and within M5 to M8; M4 and M5 are never paired. A
// first_nozzle of 2 gives nozzles 2 and 3 for the same six socket pairs.
pattern_table m8_pairs_of(std::size_t first_nozzle) {
  static constexpr std::pair<const char*, const char*> sockets[] = {{"M1", "M2"}, {"M2", "M3"}, {"M3", "M4"},
                                                                    {"M5", "M6"}, {"M6", "M7"}, {"M7", "M8"}};
  pattern_table table;
  for (const auto& [a, b] : sockets) table.push_back({false, {{first_nozzle, a}, {first_nozzle + 1, b}}});
  return table;
}

const pattern_table& m8_patterns(out_patterns_t kind) {
  static const pattern_table two = m8_pairs_of(0);
  static const pattern_table four = [] {
    pattern_table table = {{true, {{0, "M1"}, {1, "M2"}, {2, "M5"}, {3, "M6"}}},
                           {true, {{0, "M2"}, {1, "M3"}, {2, "M6"}, {3, "M7"}}},
                           {true, {{0, "M3"}, {1, "M4"}, {2, "M7"}, {3, "M8"}}}};
    // The pair rows follow the groups of four, so they serve as fallback: first those for nozzles
    // 0 and 1, then those for 2 and 3.
    for (auto&& rows : {m8_pairs_of(0), m8_pairs_of(2)}) table.insert(table.end(), rows.begin(), rows.end());
    return table;
  }();
  static const pattern_table none;
  if (kind == out_patterns_t::m8_two_nozzles) return two;
  if (kind == out_patterns_t::m8_four_nozzles) return four;
  return none;
}

bool free_and_on(const CZuNozzle& nozzle) { return payload_absent_p(nozzle) && nozzle.IsUsed(); }

// The pattern's pairs when every nozzle is free and on and every socket holds a part and is on;
// the nozzles are tested first, so a busy pattern never looks its sockets up.
std::optional<nozzle_slot_list> qualified_pairs(const std::shared_ptr<CZuDevice>& site, const out_pattern& pattern) {
  const auto nozzles = zu_nozzles();
  for (const auto& [index, name] : pattern.pairs)
    if (index >= nozzles.size() || !free_and_on(*nozzles[index])) return std::nullopt;
  nozzle_slot_list pairs;
  for (const auto& [index, name] : pattern.pairs) {
    const socket_p socket = brave::socket_by_name(site, name);
    // One socket that does not qualify rejects the whole pattern; smaller groups come from later
    // rows or from the single picks.
    if (!socket || !payload_inside_p(*socket) || !socket->IsUsed()) return std::nullopt;
    pairs.push_back({nozzles[index], socket, nullptr});
  }
  return pairs;
}

void run_patterns(const std::shared_ptr<CZuDevice>& site, const char* io_model, const pattern_table& patterns) {
  const std::int64_t multipick = option_automatic_multipick_value();
  if (option_machine_io_model_value() != io_model || multipick < 2) return;
  for (const auto& pattern : patterns) {
    // A multi-pick of 3 therefore uses the pair patterns but not the groups of four.
    if (pattern.four_only && multipick != 4) continue;
    // The filters may thin out a qualified pattern, even to nothing, and f_out_pick_pairs does
    // nothing for an empty list.
    if (const auto pairs = qualified_pairs(site, pattern)) brave::f_out_pick_pairs(brave::f_out_filter_pairs(*pairs));
  }
}

socket_p socket_of(const nozzle_slot_pair& pair) { return std::dynamic_pointer_cast<CSocket>(pair.slot); }

// Where the head stands when the pair's nozzle is over its socket, x and y.
std::pair<double, double> head_position(const nozzle_slot_pair& pair) {
  const auto& offset = pair.nozzle->GetOffset();
  // Example: a socket at x 120 with a nozzle offset of 20 puts the head at 100. A second pair at
  // 150 with offset 50.2 gives 99.8, so one head position serves both to within 0.2.
  return {pair.slot->x - offset.x, pair.slot->y - offset.y};
}

std::vector<socket_p> finished_sockets(const CZuDevice& site) {
  std::vector<socket_p> sockets;
  // A payload code of -1 excludes the socket. Unlike in the patterns, it is not asked here whether
  // the socket is switched on, so a finished part in a switched-off socket is still listed.
  for (const auto& [name, slot] : site.GetSlotMap())
    if (const auto socket = std::dynamic_pointer_cast<CSocket>(slot); socket && socket->GetPayloadCode() != -1)
      sockets.push_back(socket);
  return sockets;
}

template <typename Choose>
nozzle_slot_list first_pair_by(const std::vector<socket_p>& sockets, Choose choose) {
  for (const auto& socket : sockets)
    if (const nozzle_p nozzle = choose(socket)) return {{nozzle, socket, nullptr}};
  return {};
}

// While this holds, f_first_pick_pair does not fall back to a nozzle outside the model's map, and
// the part stays in its socket for a later attempt.
bool tx50e_head_all_in_use() {
  if (machine_facts().socket_map != socket_map_t::map_tx50e) return false;
  const std::string io_model = option_machine_io_model_value();
  if (io_model != "S4" && io_model != "H4") return false;
  return static_cast<std::int64_t>(zu_nozzles().size()) == f_count_used_nozzles();
}

Json::Value sensor_info(int nid, const CSocket& socket, const CZuDevice& site) {
  Json::Value info;
  info["nozzle"] = nid;
  info["slot"] = socket.GetSlotName();
  info["io"] = site.ZioTag();
  return info;
}

// The part of a pair other than the first keeps where its socket and nozzle lie from the first's.
void store_pick_correction(const nozzle_slot_pair& pair, const nozzle_slot_pair& first, const CParcel& part,
                           const std::string& site_name) {
  const CSlot& s = *pair.slot;
  const CSlot& s1 = *first.slot;
  const CSlot& n = *pair.nozzle;
  const CSlot& n1 = *first.nozzle;
  // The x and y differences of sockets and nozzles are added, those of z subtracted. Example:
  // sockets 30 apart in x and nozzles -29.8 apart leave a correction of 0.2.
  const zu_point_t correction((s.x - s1.x) + (n.x - n1.x), (s.y - s1.y) + (n.y - n1.y), (s.z - s1.z) - (n.z - n1.z));
  BOT_LOG(trace) << site_name << " "
                 << fmt::format("sockets [{} - {}] offset: ({:.2f}, {:.2f})", s.GetSlotName(), s1.GetSlotName(),
                                s1.x - s.x, s.y - s1.y)
                 << "; "
                 << fmt::format("nozzles [{} - {}] offset: ({:.2f}, {:.2f})", n.GetSlotName(), n1.GetSlotName(),
                                n.x - n1.x, n1.y - n.y)
                 << "> " << fmt::format("offset ({:.2f}, {:.2f})", correction.x, correction.y);
  BOT_LOG(trace) << fmt::format("{}, parcel: {}, output offset: ({}, {})", n.GetSlotName(), part.id(), correction.x,
                                correction.y);
  // The part is read-only here, so the correction is written through a second CParcel made from
  // the same id.
  CParcel(part.id()).set_correction(correction);
}

// The hand-over: the nozzle must be empty in the books, so that no record is dropped.
void take_out(const nozzle_slot_pair& pair, const nozzle_slot_pair& first, const std::string& site_name) {
  const socket_p socket = socket_of(pair);
  const auto part = socket->GetPayload();
  // The part is fetched before Unload empties the socket. The first pair needs no correction,
  // since the head stood exactly for it; the others are measured from it even when its own pick
  // failed.
  if (part && pair.slot != first.slot) store_pick_correction(pair, first, *part, site_name);
  pair.nozzle->Load(socket->Unload());
  // A negative embed means there is no waiting row to mark.
  if (part && part->get_embed() >= 0) waiting_info_done(part->get_embed());
}

}  // namespace

namespace brave {

void f_out_from_device(const std::shared_ptr<CZuDevice>& site) {
  // Each planner has patterns only for the models of its layout.
  f_out_multipick_m8(site);
  f_out_multipick_s4(site);
  const std::size_t attempts = zu_nozzles().size();
  // The attempts are bounded because one may take nothing, for instance when the sink has no room;
  // a loop on the two counts alone could then go on without end.
  for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
    if (f_count_inactive_nozzles() == 0 || f_count_finished_sockets(site) == 0) return;
    f_out_pick_pairs(f_out_filter_pairs(f_first_pick_pair(site)));
  }
}

void f_out_multipick_s4(const std::shared_ptr<CZuDevice>& site) {
  run_patterns(site, "S4", s4_patterns(machine_facts().out_patterns));
}

void f_out_multipick_m8(const std::shared_ptr<CZuDevice>& site) {
  run_patterns(site, "M8", m8_patterns(machine_facts().out_patterns));
}

nozzle_slot_list f_out_filter_pairs(const nozzle_slot_list& pairs) {
  // The sink filter comes first so that the tolerance is measured from a pair that will really be
  // picked, not from one the sink refuses afterwards.
  return f_out_multipick_filter(f_out_sink_filter(pairs));
}

nozzle_slot_list f_out_sink_filter(const nozzle_slot_list& pairs) {
  // The tally starts empty for each call, since it counts pairs of this group; parts already on
  // nozzles are counted separately in f_out_pair_fits_p.
  std::map<const CZio*, int> tally;
  nozzle_slot_list kept;
  for (const auto& pair : pairs)
    if (f_out_pair_fits_p(tally, pair)) kept.push_back(pair);
  return kept;
}

bool f_out_pair_fits_p(std::map<const CZio*, int>& tally, const nozzle_slot_pair& pair) {
  const socket_p socket = socket_of(pair);
  const int code = socket->GetPayloadCode();
  const auto sink = f_sink_for_code(code);
  const int count = ++tally[sink.get()];
  bool fits = true;
  if (dynamic_cast<CManualTray*>(sink.get()) || sink->use_iocap_get())
    fits = f_count_nozzles_for_sink(code) + count <= sink->Unoccupied();
  return payload_inside_p(*socket) && code != -1 && free_and_on(*pair.nozzle) && fits;
}

nozzle_slot_list f_out_multipick_filter(const nozzle_slot_list& pairs) {
  if (pairs.size() <= 1) return pairs;
  std::string dump = "dumping nozzle socket pairs:\n";
  for (const auto& pair : pairs) dump += fmt::format("{} <--> {}", pair.nozzle->GetNozzleId(), pair.slot->GetSlotName());
  BOT_LOG(debug) << dump;
  const auto [x0, y0] = head_position(pairs.front());
  nozzle_slot_list kept;
  for (const auto& pair : pairs) {
    const auto [x, y] = head_position(pair);
    // The comparison is strict, so a tolerance of 0 drops even the first pair, whose own distance
    // is 0; the group is then not picked and its parts are left to the single picks.
    if (option_multipick_tolerance_x_value() > std::abs(x - x0) && option_multipick_tolerance_y_value() > std::abs(y - y0))
      kept.push_back(pair);
  }
  return kept;
}

void f_out_pick_pairs(const nozzle_slot_list& pairs) {
  if (pairs.empty()) return;
  f_out_nozzle_to_socket(pairs);
  f_pick_from_sockets(pairs);
}

void f_out_nozzle_to_socket(const nozzle_slot_list& pairs) {
  const auto& first = pairs.front();
  // The turns are started before the head moves, so they run during the travel. The wait after the
  // move covers the nozzles of this group and not the rest.
  for (const auto& nozzle : zu_nozzles()) nozzle->RotateTo(0.0);
  checkpoint_mark("output_nozzleto_socket+");
  zu_head()->NozzleToPoint(first.slot->x, first.slot->y, first.slot->z, first.nozzle->GetNozzleId(), axis_ratio_t{}, 1);
  checkpoint_mark("output_nozzleto_socket-");
  for (const auto& pair : pairs) f_ensure_nozzle_angle(pair.nozzle, 0.0);
}

nozzle_slot_list f_first_pick_pair(const std::shared_ptr<CZuDevice>& site) {
  const std::vector<socket_p> sockets = finished_sockets(*site);
  if (auto pair = first_pair_by(sockets, nozzle_for_socket); !pair.empty()) return pair;
  if (tx50e_head_all_in_use()) {
    BOT_LOG(debug) << "next is better?";
    return {};
  }
  if (auto pair = first_pair_by(sockets, f_free_nozzle_for_socket); !pair.empty()) return pair;
  // With an empty head, the layout rule is dropped, so that a finished part which no compliant
  // nozzle can reach does not stay in its socket.
  if (f_count_active_nozzles() == 0) return first_pair_by(sockets, [](const socket_p&) { return f_first_free_nozzle(); });
  return {};
}

std::shared_ptr<CZuNozzle> f_free_nozzle_for_socket(const std::shared_ptr<CSocket>& socket) {
  const bool layout = conf_automatic_use_layout_compliant();
  for (const auto& nozzle : zu_nozzles())
    if (free_and_on(*nozzle) && (!layout || layout_compliant_p(socket, nozzle))) return nozzle;
  return nullptr;
}

void f_pick_from_sockets(const nozzle_slot_list& pairs) {
  const auto& first = pairs.front();
  // A socket whose site is gone gives a null pointer, which the cast passes on, so this case ends
  // in the error below as well.
  const auto site = std::dynamic_pointer_cast<CZuDevice>(first.slot->GetZio().lock());
  if (!site) BOT_THROW(BE_GENERIC, "LOGIC ERROR: a pick from a socket of no programmer site.");
  const std::string site_name = site->ZioName();
  const double height = first.slot->z + option_motion_pp_pick_gap_at_socket_value();
  nozzle_index_list nozzles;
  for (const auto& pair : pairs) {
    // Tested before any nozzle goes down: loading a nozzle that already holds a part would lose
    // the record of that part.
    smoking::f_refuse_if_holding(*pair.nozzle);
    nozzles.push_back(pair.nozzle->GetNozzleId());
  }
  // The site's worker must have finished before nozzles enter its sockets; a join that times out
  // ends the pick before the downward move.
  if (!site->Timed_Join()) {
    Json::Value info;
    info["device"] = site_name;
    info["info"] = "Timedout while doing cleaning;";
    BOT_THROW(BE_DEVICE, info);
  }
  for (const auto& pair : pairs) site->BeginCellPick(pair.nozzle->GetNozzleId(), pair.slot->GetSlotName());
  checkpoint_mark("output_pickfrom_socket+");
  nozzle_index_list failed;
  zu_head()->PickFromSocket(height, nozzles, failed);
  checkpoint_mark("output_pickfrom_socket-");
  // Ends the pick for the failed nozzles too, so that each BeginCellPick above has its
  // counterpart; AfterCellPick follows just for those that got their part.
  for (const auto& pair : pairs) site->EndCellPick(pair.nozzle->GetNozzleId(), pair.slot->GetSlotName());
  checkpoint_mark("output_pickfrom_socket/s+");
  const auto failed_p = [&failed](int nid) { return std::find(failed.begin(), failed.end(), nid) != failed.end(); };
  if (pairs.size() == 1 && failed_p(first.nozzle->GetNozzleId())) {
    const int nid = first.nozzle->GetNozzleId();
    if (!option_auto_skip_failed_socket_value()) {
      BOT_LOG(error) << "Nozzle: " << nid;
      BOT_THROW(BE_SENSOR, sensor_info(nid, *socket_of(first), *site));
    }
    // The run goes on: the loop below passes over the failed nozzle, so the part stays recorded in
    // its socket, now marked bad.
    first.slot->mark_bad(true);
  }
  for (const auto& pair : pairs) {
    const int nid = pair.nozzle->GetNozzleId();
    if (failed_p(nid)) continue;
    site->AfterCellPick(nid, pair.slot->GetSlotName());
    take_out(pair, first, site_name);
  }
  checkpoint_mark("output_pickfrom_socket/s-");
  bnw::step_books_persist();
}

}  // namespace brave
