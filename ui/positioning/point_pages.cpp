/*
 * Teaches single points of the machine: the reference point kept by the head, and two points kept
 * as option texts. Going to a point releases the active page, moves the camera there, picks a
 * vision scenario and makes the page active; saving reads the head's position and writes it back.
 * The two option pages share a base that shows the option's point and refreshes when the option
 * changes. The rally-point page also measures the nozzles against each other by probing that
 * point, and stores the differences as z offsets.
 */
#include "ui/positioning/point_pages.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/utils.h"
#include "machine/zu_registry.h"
#include "motion/zu_head.h"
#include "options/options.h"
#include "ui/dialogs/page_dialog.h"
#include "ui/panels/status_panel.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/window/ui_catch.h"
#include "vision/zu_vision.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

namespace {

constexpr auto prepare_timeout = std::chrono::seconds(5);
constexpr axis_ratio_t ref_point_ratio{1.0, 0.4, 0.4};
constexpr axis_ratio_t full_speed_ratio{1.0};
constexpr axis_ratio_t probe_ratio{0.5};

struct template_row {
  int id;
  control_kind kind;
  const char* caption;
  dialog_rect rect;
};

// Makes a page from its rows, with every edit read-only because the fields only display. An id in
// the disabled list must also be among the rows.
dialog_data page_data(dialog_rect size, std::initializer_list<template_row> rows, std::initializer_list<int> disabled) {
  dialog_data data;
  data.size = size;
  data.font = "MS Shell Dlg";
  data.keys_to_tab = true;
  for (const template_row& row : rows) {
    control_state control = template_control(row.kind, row.caption, row.rect);
    control.read_only = row.kind == control_kind::edit;
    data.controls[row.id] = std::move(control);
  }
  for (const int id : disabled) data.controls[id].enabled = false;
  return data;
}

// The X and Y labels have named ids here, unlike on the other two pages, because Retranslate sets
// their texts.
dialog_data ref_point_data() {
  using page = CDlgRefPointPos;
  return page_data({0, 0, 100, 100},
                   {{page::group_box, control_kind::group, "Ref. Point", {2, 2, 96, 96}},
                    {page::x_label, control_kind::text, "X:", {8, 17, 10, 8}},
                    {page::x_edit, control_kind::edit, "", {20, 15, 44, 14}},
                    {page::y_label, control_kind::text, "Y:", {8, 33, 10, 8}},
                    {page::y_edit, control_kind::edit, "", {20, 31, 44, 14}},
                    {page::ref_point_button, control_kind::button, "Ref. Point", {6, 50, 42, 14}},
                    {page::save_button, control_kind::button, "Save", {52, 50, 42, 14}},
                    {page::fixed_camera_button, control_kind::button, "Fixed Camera", {6, 68, 88, 14}}},
                   {page::save_button});
}

// Label ids such as 2001 recur on the next page; each page has its own set of controls, so they do
// not collide.
dialog_data ng_corner_data() {
  using page = CDlgNgPos;
  return page_data({0, 0, 100, 100},
                   {{page::group_box, control_kind::group, "NG/Corner", {2, 2, 96, 96}},
                    {2001, control_kind::text, "X:", {8, 17, 10, 8}},
                    {page::x_edit, control_kind::edit, "", {20, 15, 44, 14}},
                    {2002, control_kind::text, "Y:", {8, 33, 10, 8}},
                    {page::y_edit, control_kind::edit, "", {20, 31, 44, 14}},
                    {2003, control_kind::text, "Z:", {8, 49, 10, 8}},
                    {page::z_edit, control_kind::edit, "", {20, 47, 44, 14}},
                    {page::corner_button, control_kind::button, "NG/Corner", {6, 66, 42, 14}},
                    {page::save_button, control_kind::button, "Save Pos.", {52, 66, 42, 14}}},
                   {page::save_button});
}

// Saving, calibrating and clearing all start disabled and are opened by the Mark button.
dialog_data rally_point_data() {
  using page = CDlgNozzlesExtra;
  return page_data({0, 0, 100, 100},
                   {{page::group_box, control_kind::group, "Rally/Point", {2, 2, 96, 96}},
                    {2001, control_kind::text, "X:", {8, 17, 10, 8}},
                    {page::x_edit, control_kind::edit, "", {20, 15, 44, 14}},
                    {2002, control_kind::text, "Y:", {8, 33, 10, 8}},
                    {page::y_edit, control_kind::edit, "", {20, 31, 44, 14}},
                    {page::mark_button, control_kind::button, "Mark", {6, 50, 42, 14}},
                    {page::save_button, control_kind::button, "Save Mark", {52, 50, 42, 14}},
                    {page::calibrate_button, control_kind::button, "Cali. Z/Offsets", {6, 66, 88, 14}},
                    {page::clear_button, control_kind::button, "Clear Z/Offsets", {6, 82, 88, 14}}},
                   {page::save_button, page::calibrate_button, page::clear_button});
}

std::string two_decimals(double value) { return utf8_to_ansi(to_fixed_text(value, 2)); }

void mute_vision() {
  if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
}

// 0 when there is no vision object to switch: the page's move has still happened.
int use_scenario(CZuVision::SCENARIO scenario) {
  const std::shared_ptr<CZuVision> vision = zu_vision();
  return vision ? vision->UseScenario(scenario) : 0;
}

// The name must be that of an existing option, since the result of the search is dereferenced
// unchecked.
std::string option_text(const std::string& option) { return option_get_text(*option_find(option)); }

// The option's text as a point; none, after a log record, for a text that is not three numbers.
std::optional<zu_point_t> option_point(const std::string& option) {
  const std::string text = option_text(option);
  std::string failure;
  // Both handlers only collect the message, so there is one log record whichever kind of exception
  // was thrown. The botex handler stands first because its text comes from botex_message.
  try {
    return *parse_position_conf(text);
  } catch (const botex& e) {
    failure = botex_message(e);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  BOT_LOG(error) << option << " is not three numbers: \"" << text << "\": " << failure;
  return std::nullopt;
}

// The point to go to; a machine error for a text that is not three numbers, which the command shows.
std::shared_ptr<zu_point_t> point_to_go(const std::string& option) {
  const std::optional<zu_point_t> point = option_point(option);
  // The refresh of a page tolerates a bad text and shows empty fields, but a move must not start
  // without a target, so here the same failure is thrown. The text is read again only for the
  // message.
  if (!point) BOT_THROW(BE_GENERIC, fmt::format("{} is not three numbers: \"{}\"", option, option_text(option)));
  return std::make_shared<zu_point_t>(*point);
}

void move_z_to_zero(CZuHead& head) { head.ZToPoint(head.GetZeroPosition()); }

}  // namespace

// ---- the reference point -----------------------------------------------------------------------------

CDlgRefPointPos::CDlgRefPointPos(window_system& windows, renderer& shown, prompter& boxes)
    : dialog_window(windows, shown, ref_point_data()), m_boxes(boxes) {}

// Destroyed while the object is still of this class, so that its own overrides can be reached.
CDlgRefPointPos::~CDlgRefPointPos() { DestroyWindow(); }

void CDlgRefPointPos::Retranslate() {
  retranslate_controls(*this, {{x_label, "X"},
                               {y_label, "Y"},
                               {group_box, "Ref. Point"},
                               {ref_point_button, "Ref. Point"},
                               {save_button, "Save"}});
}

void CDlgRefPointPos::OnInitDialog() {
  Retranslate();
  // The fields and the button state are set before the handlers are attached, and the change
  // notice follows both.
  refresh();
  // These machines have no camera looking up at the nozzles.
  if (!machine_facts().fixed_camera) control_of(fixed_camera_button).enabled = false;
  changed();
  on_command(ref_point_button, [this] { OnBnClickedRefPoint(); });
  on_command(save_button, [this] { OnBnClickedSave(); });
  on_command(fixed_camera_button, [this] { OnBnClickedFixedCamera(); });
}

// Shows the stored reference point, not the place where the head stands now; the two differ
// whenever the head has moved away. Without a head the fields keep their text.
void CDlgRefPointPos::refresh() {
  const std::shared_ptr<CZuHead> head = zu_head();
  if (!head) return;
  control_of(x_edit).text = two_decimals(head->x);
  control_of(y_edit).text = two_decimals(head->y);
  changed();
}

// The inner ui_catch confines a failure of the move, so the page becomes active either way and its
// Deactivate later disables Save and mutes the vision.
void CDlgRefPointPos::OnBnClickedRefPoint() {
  if (!machine_idle(m_boxes)) return;
  ui_catch(m_boxes, command_clauses, [this] {
    release_active_page();
    set_enabled(save_button, true);
    ui_catch(m_boxes, command_clauses, [this] {
      const std::shared_ptr<CZuHead> head = zu_head();
      if (!head) return;
      // Each step runs only if the one before returned 0. If PrepareXYMove reports something else,
      // the camera is not moved, the scenario is not switched, and a single box covers the whole
      // chain. Exceptions take the other way, through the ui_catch around it.
      const bool activated = head->PrepareXYMove(prepare_timeout) == 0 && head->CameraTo(head, 1, ref_point_ratio) == 0 &&
                             use_scenario(CZuVision::ref_point) == 0;
      if (!activated) m_boxes.box(message_kind::error, "", translate_str("Failed to activate the reference point."));
    });
    make_active_page(*this);
  });
}

// The present position becomes the new reference point, from which the nozzle pages compute their
// offsets. Nothing moves, so there is no idle check.
void CDlgRefPointPos::OnBnClickedSave() {
  ui_catch(m_boxes, command_clauses, [this] {
    set_enabled(save_button, false);
    const std::shared_ptr<CZuHead> head = zu_head();
    if (!head) return;
    double x = 0, y = 0, z = 0;
    head->GetXYZ(&x, &y, &z);
    head->set_org(x, y, z);
    // Reads the head again, so the fields show what was really stored.
    refresh();
  });
}

// Switches the camera view only: the head stays where it is and the active page does not change.
void CDlgRefPointPos::OnBnClickedFixedCamera() {
  ui_catch(m_boxes, command_clauses, [] { use_scenario(CZuVision::bare_nozzle); });
}

// The head is not moved here, so unlike the nozzle page this one need not ask whether a job runs.
void CDlgRefPointPos::Deactivate() {
  ui_catch(m_boxes, command_clauses, [this] {
    refresh();
    set_enabled(save_button, false);
    mute_vision();
  });
}

// ---- the pages of an option's point ------------------------------------------------------------------

option_point_page::option_point_page(window_system& windows, renderer& shown, prompter& boxes, dialog_data data,
                                     std::string option, int z_edit)
    : dialog_window(windows, shown, std::move(data)), m_boxes(boxes), m_option(std::move(option)), m_z_edit(z_edit) {}

// The first refresh fills the fields directly; later ones come as posted messages. The option slot
// may run in another thread, so it only looks for this page's option name and posts.
void option_point_page::OnInitDialog() {
  refresh();
  on_message(wm_refresh, [this](const window_message&) { refresh(); });
  m_options.connect(sig_options_update, [this](const std::vector<std::string>& names) {
    if (std::find(names.begin(), names.end(), m_option) != names.end()) PostRefresh();
  });
}

// Cut off before the window goes, so that a later option change posts nothing to it.
void option_point_page::OnDestroy() { m_options.disconnect(); }

void option_point_page::refresh() {
  // A refresh can be asked for when there is no window to show it.
  if (!exists()) return;
  const std::optional<zu_point_t> point = option_point(m_option);
  control_of(x_edit).text = point ? two_decimals(point->x) : "";
  control_of(y_edit).text = point ? two_decimals(point->y) : "";
  // An id of 0 means that the page has no Z field, as on the rally-point page.
  if (m_z_edit) control_of(m_z_edit).text = point ? two_decimals(point->z) : "";
  changed();
}

void option_point_page::command(const std::function<void()>& body) { ui_catch(m_boxes, command_clauses, body); }

// The buttons are enabled before the move and stay so if it fails. The inner command shows that
// failure, for instance an option text that is not three numbers, and the page is still made
// active, so that a later Deactivate disables the buttons again.
void option_point_page::go(std::initializer_list<int> enabled, const std::function<void()>& move) {
  if (!machine_idle(m_boxes)) return;
  command([&] {
    release_active_page();
    for (const int id : enabled) set_enabled(id, true);
    command(move);
    make_active_page(*this);
  });
}

// ---- the reject-tray corner --------------------------------------------------------------------------

CDlgNgPos::CDlgNgPos(window_system& windows, renderer& shown, prompter& boxes)
    : option_point_page(windows, shown, boxes, ng_corner_data(), "ng_corner_ord", z_edit) {}

CDlgNgPos::~CDlgNgPos() { DestroyWindow(); }

void CDlgNgPos::OnInitDialog() {
  // The base goes first: it fills the fields and subscribes to the option, and the page then adds
  // its own buttons.
  option_point_page::OnInitDialog();
  on_command(corner_button, [this] { OnBnClickedCorner(); });
  on_command(save_button, [this] { OnBnClickedSave(); });
}

void CDlgNgPos::OnBnClickedCorner() {
  go({save_button}, [] {
    const std::shared_ptr<CZuHead> head = zu_head();
    if (!head) return;
    // The target is worked out before CameraTo is entered, so an unreadable option throws before
    // anything moves, and the scenario stays as it was.
    head->CameraTo(point_to_go("ng_corner_ord"), 1, full_speed_ratio);
    use_scenario(CZuVision::ng_corner);
  });
}

void CDlgNgPos::OnBnClickedSave() {
  // Needed because the save ends with a Z move.
  if (!machine_idle(m_boxes)) return;
  command([this] {
    const std::shared_ptr<CZuHead> head = zu_head();
    if (!head) return;
    double x = 0, y = 0, z = 0;
    // Has to be read before the Z move below, or the raised height would be saved instead of the
    // taught one.
    head->GetXYZ(&x, &y, &z);
    // Written in the form option_point reads back, three numbers parted by blanks: 12.5, 80 and
    // 3.25 become "12.500 80.000 3.250". The fields follow through the option's update signal and
    // not from here.
    option_ng_corner_ord_set_value(fmt::format("{:.3f} {:.3f} {:.3f}", x, y, z));
    set_enabled(save_button, false);
    move_z_to_zero(*head);
  });
}

// Nothing is raised here, since the save has already brought Z back and going to the corner lowers
// no nozzle.
void CDlgNgPos::Deactivate() {
  set_enabled(save_button, false);
  command(mute_vision);
}

// ---- the rally point and the nozzle z offsets --------------------------------------------------------

CDlgNozzlesExtra::CDlgNozzlesExtra(window_system& windows, renderer& shown, prompter& boxes)
    : option_point_page(windows, shown, boxes, rally_point_data(), "rally_point_ord", 0) {}

CDlgNozzlesExtra::~CDlgNozzlesExtra() { DestroyWindow(); }

void CDlgNozzlesExtra::OnInitDialog() {
  option_point_page::OnInitDialog();
  on_command(mark_button, [this] { OnBnClickedMark(); });
  on_command(save_button, [this] { OnBnClickedSaveMark(); });
  on_command(calibrate_button, [this] { OnBnClickedCalibrate(); });
  on_command(clear_button, [this] { OnBnClickedClear(); });
}

// The three buttons are opened together, because all of them belong to work at the rally point.
void CDlgNozzlesExtra::OnBnClickedMark() {
  go({save_button, calibrate_button, clear_button}, [] {
    const std::shared_ptr<CZuHead> head = zu_head();
    if (!head) return;
    head->CameraTo(point_to_go("rally_point_ord"), 1, full_speed_ratio);
    use_scenario(CZuVision::rally_point);
  });
}

void CDlgNozzlesExtra::OnBnClickedSaveMark() {
  command([this] {
    const std::shared_ptr<CZuHead> head = zu_head();
    if (!head) return;
    double x = 0, y = 0;
    // The null pointer leaves out the height, which is stored as 0 below.
    head->GetXYZ(&x, &y, nullptr);
    // The rally point is probed from above: only where it lies is taught.
    option_rally_point_ord_set_value(fmt::format("{:.3f} {:.3f} {:.3f}", x, y, 0.0));
    set_enabled(save_button, false);
  });
}

void CDlgNozzlesExtra::OnBnClickedCalibrate() {
  if (!machine_idle(m_boxes)) return;
  command([this] {
    // Cancelling leaves the lambda before anything has moved, and the stored offsets stay.
    if (CPageDialog(windows(), shown(), page_dialog_kind::auto_height_warning).DoModal() == id_cancel) return;
    calibrate();
  });
}

void CDlgNozzlesExtra::calibrate() {
  const std::shared_ptr<CZuHead> head = zu_head();
  if (!head) return;
  // Read once before the loop, so all nozzles are sent to the same point even if the option
  // changes meanwhile.
  const std::shared_ptr<zu_point_t> rally = point_to_go("rally_point_ord");
  const double limit = option_z_limit_rally_point_value();
  const zu_nozzle_list nozzles = zu_nozzles();
  // The option has four places. A head with more nozzles has only its first four probed, and with
  // fewer the remaining places stay 0.
  const std::size_t count = std::min(nozzles.size(), std::size_t{4});
  std::array<double, 4> heights{};
  for (std::size_t n = 0; n < count; ++n) {
    const int index = static_cast<int>(n);
    // The probe is skipped when the move fails. Either failure throws out of the loop, so the
    // option is written only after every nozzle has been measured and never holds a mixture of old
    // and new offsets.
    if (head->NozzleTo(rally, index, {}, 0, probe_ratio, 1) != 0 || head->probe_height(rally, limit, &heights[n], index) != 0)
      BOT_THROW(BE_GENERIC, translate_format("Failed to probe height of rally point using nozzle ({1})", {std::to_string(n)}));
  }
  const double reference = heights[static_cast<std::size_t>(option_last_ref_nozzle_value())];
  std::array<double, 4> offsets{};
  // Stops at count, so a place without a nozzle keeps its 0 and does not become minus the
  // reference height.
  for (std::size_t f = 0; f < count; ++f) offsets[f] = heights[f] - reference;
  // One write for all four values, so a listener is told once and sees a complete set.
  option_nozzle_z_offsets_set_value(fmt::format("{:.3f} {:.3f} {:.3f} {:.3f}", offsets[0], offsets[1], offsets[2], offsets[3]));
}

void CDlgNozzlesExtra::OnBnClickedClear() {
  command([this] {
    // The text still has four numbers, as the reader of this option expects, so the nozzle pages
    // show 0.00 and not an empty field.
    if (m_boxes.ask_yes_no("", translate_str("Clear Z/Offsets?"))) option_nozzle_z_offsets_set_value("0 0 0 0");
  });
}

void CDlgNozzlesExtra::Deactivate() {
  // Closes all that Mark opened; a new Mark is needed before the next save, calibration or
  // clearing.
  for (const int id : {save_button, calibrate_button, clear_button}) set_enabled(id, false);
  command(mute_vision);
}
