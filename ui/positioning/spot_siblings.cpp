/*
 * Spreads one taught spot to its neighbours. Each of the two public entry points finds the kind of
 * medium by dynamic_cast and hands over to a rule for that kind; a medium with no branch is left
 * alone. The rules compute target points from the saved point with fixed or asked offsets, and
 * every store goes through teach_spot, so observers of each changed spot hear of it. The taught
 * spot must already hold its new values, since several rules read them from the spot itself.
 */
#include "ui/positioning/spot_siblings.h"

#include "base/locale.h"
#include "base/model.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "options/options.h"
#include "sites/zu_device.h"
#include "store/config.h"
#include "ui/dialogs/input_dialogs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// Tray corners further apart than this from the north-west corner were not taught for this tray.
constexpr double corner_far_x = 130;
// Compared with the absolute y difference of the north-east corner, so a shift in either direction
// counts.
constexpr double corner_far_y = 50;
constexpr double corner_far_south = 310;
// Where the other corners of the standard tray lie from its north-west corner.
constexpr double tray_width = 110;
constexpr double tray_depth = 260;
constexpr double tape_in_pitch = 30;
// The first socket moved by at most this much is taken as re-taught in place.
constexpr double site_moved_mm = 4;

// A named place relative to an anchor; dx and dy are added to the anchor's x and y.
struct offset {
  const char* name;
  double dx, dy;
};

// The programmer sites from the first socket of A1, in registry order; a model has the first
// site_count of them.
constexpr offset site_grid[] = {
    {"A1", 0, 0},      {"A2", 0, 180},    {"B1", -120, 0}, {"B2", -120, 180},
    {"C1", -240, 0},   {"C2", -240, 180}, {"D1", -360, 0}, {"D2", -360, 180},
};

// Offsets from the site's own point, which is where S1 lies.
constexpr offset s4_sockets[] = {{"S1", 0, 0}, {"S2", -40, 0}, {"S3", 0, 36}, {"S4", -40, 36}};

// The returned vector shares ownership, so the cells stay alive while a caller moves them one by
// one and their observers react.
std::vector<std::shared_ptr<CSlot>> cells_of(const CZio& owner) {
  std::vector<std::shared_ptr<CSlot>> cells;
  for (const auto& [name, cell] : owner.GetSlotMap()) cells.push_back(cell);
  return cells;
}

void tell(prompter& boxes, const char* text) { boxes.box(message_kind::information, "", translate_str(text)); }

bool ask(prompter& boxes, const char* question) { return boxes.ask_yes_no("", translate_str(question)); }

// Works only from the north-west corner: saving another corner changes nothing else. A missing
// north-west corner also ends here, because a null pointer never equals the spot's address. The
// corner's z goes to both others along with the computed x and y.
void recalculate_tray(prompter& boxes, CManualTray& tray, const CSlot& spot) {
  const std::shared_ptr<CSlot> northwest = tray.retrieve_northwest();
  const std::shared_ptr<CSlot> northeast = tray.retrieve_northeast();
  const std::shared_ptr<CSlot> southeast = tray.retrieve_southeast();
  if (northwest.get() != &spot || !northeast || !southeast) return;
  // One distance over its limit is enough to raise the question. With the spot at x 500, a
  // north-east corner at x 390 is 110 away and passes, while one still at x 0 is 500 away and
  // counts as far.
  const bool far = spot.x - northeast->x > corner_far_x || std::abs(spot.y - northeast->y) > corner_far_y ||
                   southeast->x - spot.x > corner_far_x || southeast->y - spot.y > corner_far_south;
  if (!far || !ask(boxes, "Recalculate all site?")) return;
  // A north-west corner at (500, 100) puts the north-east one at (390, 100) and the south-east one
  // at (390, 360).
  teach_spot(*northeast, spot.x - tray_width, spot.y, spot.z);
  teach_spot(*southeast, spot.x - tray_width, spot.y + tray_depth, spot.z);
}

// The distance between cells, asked with the option's value; nothing when cancelled.
std::optional<double> ask_distance(window_system& windows, renderer& shown, prompter& boxes, const char* label,
                                   double current) {
  // The dialog is modal, so the caller waits here; any result but id_ok leaves the option and the
  // cells as they were.
  CDlgComboInput input(windows, shown, boxes);
  input.label = translate_str(label);
  input.value = current;
  if (input.DoModal() != id_ok) return std::nullopt;
  return input.value;
}

// Cell i (in slot-map order) at the saved point plus i steps.
void line_up_cells(prompter& boxes, const CZio& owner, double x, double y, double step_x, double step_y) {
  // Cell 0 is stored again at the saved point itself, as its step count is 0. Each cell keeps its
  // own z. From x 400 with a step of -25 the cells land at 400, 375 and 350.
  const std::vector<std::shared_ptr<CSlot>> cells = cells_of(owner);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const double steps = static_cast<double>(i);
    teach_spot(*cells[i], x + steps * step_x, y + steps * step_y, cells[i]->z);
  }
  tell(boxes, "all sibling cells are calculated.");
}

void recalculate_tube(window_system& windows, renderer& shown, prompter& boxes, const CZio& tube, const CSlot& spot,
                      double x, double y) {
  const std::vector<std::shared_ptr<CSlot>> cells = cells_of(tube);
  // A coordinate below 1 marks a cell as not taught yet. Once all cells have real coordinates,
  // saving Cell1 no longer moves the others, so their individual corrections survive.
  const bool untaught = std::any_of(cells.begin(), cells.end(), [](const auto& cell) { return cell->x < 1 || cell->y < 1; });
  if (!untaught || cells.size() < 2 || spot.GetSlotName() != "Cell1") return;
  const std::optional<double> distance =
      ask_distance(windows, shown, boxes, "Horizontal Distance:", option_io_tubeout_cell_clearance_value());
  if (!distance) return;
  // Stored before the cells move, so the same distance is offered the next time. Tube in and tube
  // out both use this one option.
  option_io_tubeout_cell_clearance_set_value(*distance);
  line_up_cells(boxes, tube, x, y, -*distance, 0);
}

void recalculate_tape_out(window_system& windows, renderer& shown, prompter& boxes, const CTapeOut& tape,
                          const CSlot& spot, double x, double y) {
  // Asks at every save of Cell1, with no test for untaught cells as a tube has; cancelling the
  // dialog is the way to keep the other cells.
  if (tape.GetSlotMap().size() < 2 || spot.GetSlotName() != "Cell1") return;
  const std::optional<double> distance =
      ask_distance(windows, shown, boxes, "Vertical Distance:", option_io_reelout_cell_clearance_value());
  if (!distance) return;
  option_io_reelout_cell_clearance_set_value(*distance);
  line_up_cells(boxes, tape, x, y, 0, -*distance);
}

// The pitch is fixed, so no dialog opens: each save of Cell1 lines up the remaining cells along x
// at 30 apart.
void recalculate_tape_in(prompter& boxes, const CTapeIn& tape, const CSlot& spot, double x, double y) {
  if (tape.GetSlotMap().size() < 2 || spot.GetSlotName() != "Cell1") return;
  line_up_cells(boxes, tape, x, y, -tape_in_pitch, 0);
}

// Acts only for the first socket of the first site in the registry, the anchor of the whole grid.
// Both emptiness checks must come before begin() is dereferenced.
void recalculate_sites(prompter& boxes, const CZuDevice& site, const CSlot& spot, double x, double y, double old_x,
                       double old_y) {
  const zu_device_map sites = zu_devices();
  const CSlotFactory::slot_map sockets = site.GetSlotMap();
  if (sites.empty() || sites.begin()->second.get() != &site) return;
  if (sockets.empty() || sockets.begin()->second.get() != &spot) return;
  // The spot already holds the new point, so the move can be measured only against the old one
  // passed in. A move of 3 by 2 is about 3.6 and ends without a question; 3 by 3 is about 4.2 and
  // asks.
  if (std::hypot(x - old_x, y - old_y) <= site_moved_mm || !ask(boxes, "Recalculate all site?")) return;
  const std::string model = option_machine_io_model_value();
  // The model chooses how sockets sit inside a site; a null pointer stands for a model without a
  // layout and ends in the message below, before any site is touched.
  void (*layout)(CZuDevice&, double, double) = model == "S4" ? layout_site_s4 : model == "S1" ? layout_site_s1 : nullptr;
  if (!layout) {
    tell(boxes, "This model is not supported yet.");
    return;
  }
  // Capped at the table's length, so a larger site_count cannot read past the eight entries.
  const std::size_t present = std::min(std::size(site_grid), static_cast<std::size_t>(machine_facts().site_count));
  for (const offset& place : std::span(site_grid).first(present)) {
    const auto found = sites.find(place.name);
    // A site absent from the registry is skipped and the rest are still laid out. With A1 at (500,
    // 100), B2 gets (380, 280), and on an S4 model its socket S4 lands at (340, 316).
    if (found != sites.end()) layout(*found->second, x + place.dx, y + place.dy);
  }
}

// Each cell keeps its own x and y. The probed spot is among the cells and is stored again with the
// same z.
void copy_height(const CZio& owner, double z) {
  for (const std::shared_ptr<CSlot>& cell : cells_of(owner)) teach_spot(*cell, cell->x, cell->y, z);
}

}  // namespace

// Every store made here passes through this pair of calls; set_org alone would leave pages showing
// a socket with old coordinates.
void teach_spot(CSlot& spot, double x, double y, double z) {
  spot.set_org(x, y, z);
  spot.update_position();
}

void recalculate_siblings(window_system& windows, renderer& shown, prompter& boxes, const std::shared_ptr<CSlot>& spot,
                          double x, double y, double old_x, double old_y) {
  // The spot holds its medium weakly, so the lock keeps the medium alive through the modal
  // questions below.
  const std::shared_ptr<CZio> owner = spot->GetZio().lock();
  if (!owner) return;
  CZio* const medium = owner.get();
  // An ancillary tray passes the CManualTray cast too, so it is excluded by name; it matches no
  // later branch and its siblings stay put.
  if (auto* tray = dynamic_cast<CManualTray*>(medium); tray && !dynamic_cast<CAncillaryTray*>(medium)) {
    recalculate_tray(boxes, *tray, *spot);
  } else if (dynamic_cast<CTubeOut*>(medium) || dynamic_cast<CTubeIn*>(medium)) {
    recalculate_tube(windows, shown, boxes, *owner, *spot, x, y);
  } else if (const auto* tape_out = dynamic_cast<CTapeOut*>(medium)) {
    recalculate_tape_out(windows, shown, boxes, *tape_out, *spot, x, y);
  } else if (const auto* tape_in = dynamic_cast<CTapeIn*>(medium)) {
    recalculate_tape_in(boxes, *tape_in, *spot, x, y);
  } else if (const auto* site = dynamic_cast<CZuDevice*>(medium)) {
    recalculate_sites(boxes, *site, *spot, x, y, old_x, old_y);
  }
}

// Programmer sockets copy across all sites, not just the owner's, and only when the user setting
// is "always". A tape in copies without a message. A manual tray copies nothing here but calls the
// spot's update_height.
void copy_height_to_siblings(prompter& boxes, CZio& owner, CSlot& spot) {
  CZio* const medium = &owner;
  if (dynamic_cast<CZuDevice*>(medium)) {
    if (conf_user_copy_device_z() != "always") return;
    for (const auto& [name, site] : zu_devices()) copy_height(*site, spot.z);
    tell(boxes, "z height is copied to all sibling cells.");
  } else if (dynamic_cast<CTapeIn*>(medium)) {
    copy_height(owner, spot.z);
  } else if (dynamic_cast<CTapeOut*>(medium)) {
    copy_height(owner, spot.z);
    tell(boxes, "z height is copied to all sibling cells.");
  } else if (dynamic_cast<CManualTray*>(medium)) {
    spot.update_height();
  }
}

void layout_site_s4(CZuDevice& site, double x, double y) {
  const CSlotFactory::slot_map sockets = site.GetSlotMap();
  // All four names are checked before the first store, so a site is laid out whole or not at all,
  // and the at() calls below cannot throw.
  for (const offset& socket : s4_sockets)
    if (!sockets.count(socket.name)) return;
  for (const offset& socket : s4_sockets) {
    CSlot& placed = *sockets.at(socket.name);
    teach_spot(placed, x + socket.dx, y + socket.dy, placed.z);
  }
}

void layout_site_s1(CZuDevice& site, double x, double y) {
  const CSlotFactory::slot_map sockets = site.GetSlotMap();
  // The socket's height is read from the socket itself, so only x and y change.
  if (const auto found = sockets.find("S1"); found != sockets.end()) teach_spot(*found->second, x, y, found->second->z);
}
