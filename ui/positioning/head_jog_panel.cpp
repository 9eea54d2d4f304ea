/*
 * Lets the user move the head by steps or to typed coordinates and keeps the shown position
 * current. The jog buttons share one path: jog takes the axis group and a CZuHead member function,
 * looks up the checked step and calls the function with it. The Go buttons parse the edits first
 * and then move. Motion events arrive as posted wm_refresh messages, which lead through OnRefresh
 * to show_position. The head is held weakly, so each handler locks it anew and gives up when it
 * has gone.
 */
#include "ui/positioning/head_jog_panel.h"

#include "base/debug.h"
#include "base/locale.h"
#include "base/signals.h"
#include "base/utils.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/window/ui_catch.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace {

// Indexed by the position of the checked radio button, so these values must match xy_steps and
// z_steps in order and number. The third XY button, 1098, has index 2 and gives 1 mm.
constexpr std::array<double, 6> xy_step_mm = {0.02, 0.1, 1, 5, 20, 100};
constexpr std::array<double, 4> z_step_mm = {0.05, 0.2, 1, 5};
constexpr auto prepare_timeout = std::chrono::seconds(5);
// Passed for the maintenance move alone; Go for x and y leaves the argument to CameraTo's default.
constexpr axis_ratio_t maintenance_ratio{0.2};

struct template_row {
  int id;
  control_kind kind;
  const char* caption;
  dialog_rect rect;
  int group;
};

// The last column is the radio group: 1 for the XY steps, 2 for the Z steps, 0 for controls
// outside both. The separate numbers let one XY step and one Z step be checked together. The
// captions of the radio buttons repeat the step tables, so a changed step must be changed in both
// places.
const template_row head_template[] = {
    {CDlgHeadPos::xy_group, control_kind::group, "Move Head XY Axis :", {0, 0, 168, 132}, 0},
    {2001, control_kind::text, "x:", {12, 12, 8, 8}, 0},
    {CDlgHeadPos::x_edit, control_kind::edit, "", {24, 12, 30, 14}, 0},
    {2002, control_kind::text, "y:", {60, 12, 8, 8}, 0},
    {CDlgHeadPos::y_edit, control_kind::edit, "", {72, 12, 30, 14}, 0},
    {CDlgHeadPos::go_xy_button, control_kind::button, "Go", {108, 12, 29, 14}, 0},
    {CDlgHeadPos::maintenance_button, control_kind::button, "M.", {144, 12, 23, 14}, 0},
    {1145, control_kind::radio, " x 0.02 mm", {24, 36, 51, 10}, 1},
    {1089, control_kind::radio, " x 0.10 mm", {24, 48, 51, 10}, 1},
    {1098, control_kind::radio, " x 1.00 mm", {24, 60, 51, 10}, 1},
    {1091, control_kind::radio, " x 5.00 mm", {84, 36, 51, 10}, 1},
    {1092, control_kind::radio, " x 20.0 mm", {84, 48, 51, 10}, 1},
    {1093, control_kind::radio, " x 100. mm", {84, 60, 51, 10}, 1},
    {CDlgHeadPos::rear_button, control_kind::button, "Rear", {66, 78, 24, 14}, 0},
    {CDlgHeadPos::left_button, control_kind::button, "Left", {30, 96, 24, 14}, 0},
    {CDlgHeadPos::right_button, control_kind::button, "Right", {102, 96, 24, 14}, 0},
    {CDlgHeadPos::front_button, control_kind::button, "Front", {66, 114, 24, 14}, 0},
    {CDlgHeadPos::z_group, control_kind::group, "Move Head Z Axis :", {0, 136, 168, 78}, 0},
    {2003, control_kind::text, "z:", {12, 149, 8, 8}, 0},
    {CDlgHeadPos::z_edit, control_kind::edit, "", {24, 149, 30, 14}, 0},
    {CDlgHeadPos::go_z_button, control_kind::button, "Go", {111, 147, 29, 14}, 0},
    {1094, control_kind::radio, " x 0.05 mm", {30, 167, 51, 10}, 2},
    {1095, control_kind::radio, " x 0.20 mm", {30, 179, 51, 10}, 2},
    {1096, control_kind::radio, " x 1.00 mm", {90, 167, 51, 10}, 2},
    {1097, control_kind::radio, " x 5.00 mm", {90, 179, 51, 10}, 2},
    {CDlgHeadPos::up_button, control_kind::button, "Up", {36, 196, 24, 14}, 0},
    {CDlgHeadPos::down_button, control_kind::button, "Down", {84, 196, 24, 14}, 0},
};

dialog_data head_data() {
  dialog_data data;
  data.size = {0, 0, 170, 222};
  data.font = "MS Shell Dlg";
  data.keys_to_tab = true;
  for (const template_row& row : head_template) {
    control_state control = template_control(row.kind, row.caption, row.rect);
    control.group = row.group;
    data.controls[row.id] = std::move(control);
  }
  // The platform's initialisation checks each group's first button.
  data.controls[CDlgHeadPos::xy_steps[0]].checked = true;
  // A step must be chosen in both groups from the start, as step_of relies on a checked button.
  // The first jog therefore moves 0.02 mm in XY or 0.05 mm in Z unless the user picks another
  // step.
  data.controls[CDlgHeadPos::z_steps[0]].checked = true;
  return data;
}

}  // namespace

CDlgHeadPos::CDlgHeadPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuHead> head)
    : dialog_window(windows, shown, head_data()), CFrontEnd(std::move(head)), m_boxes(boxes) {}

// Closes the window while m_motion and this class's OnDestroy still exist.
CDlgHeadPos::~CDlgHeadPos() { DestroyWindow(); }

void CDlgHeadPos::Retranslate() {
  retranslate_controls(*this, {{front_button, "Front"},
                               {rear_button, "Rear"},
                               {right_button, "Right"},
                               {left_button, "Left"},
                               {up_button, "Up"},
                               {down_button, "Down"},
                               {xy_group, "X,Y"},
                               {z_group, "Z"},
                               {go_xy_button, "Go"},
                               {go_z_button, "Go"},
                               {maintenance_button, "M."}});
}

void CDlgHeadPos::OnInitDialog() {
  Retranslate();
  // Fills the edits at once, since the next motion event may be long in coming.
  if (const std::shared_ptr<CZuHead> head = Object()) show_position(*head);
  Connect([this](record notification) { OnSignal(std::move(notification)); });
  refresh_on(m_motion, sig_motion_update, *this);
  on_message(wm_refresh, [this](const window_message&) { OnRefresh(); });
  on_command(rear_button, [this] { OnBnClickedRear(); });
  on_command(front_button, [this] { OnBnClickedFront(); });
  on_command(left_button, [this] { OnBnClickedLeft(); });
  on_command(right_button, [this] { OnBnClickedRight(); });
  on_command(up_button, [this] { OnBnClickedUp(); });
  on_command(down_button, [this] { OnBnClickedDown(); });
  on_command(go_xy_button, [this] { OnBnClickedGoXY(); });
  on_command(go_z_button, [this] { OnBnClickedGoZ(); });
  on_command(maintenance_button, [this] { OnBnClickedM(); });
}

void CDlgHeadPos::OnDestroy() {
  // Ends the source of refresh messages before the rest of the window is taken down.
  m_motion.disconnect();
  Disconnect();
}

void CDlgHeadPos::OnRefresh() {
  // A refresh posted before the window closed can still be delivered afterwards.
  if (!exists()) return;
  if (const std::shared_ptr<CZuHead> head = Object()) show_position(*head);
}

// Reads the three coordinates in one call and writes the texts directly, so that a single
// changed() covers all three edits. A coordinate of 12.3 is shown as "12.30".
void CDlgHeadPos::show_position(CZuHead& head) {
  double x = 0, y = 0, z = 0;
  head.GetXYZ(&x, &y, &z);
  control_of(x_edit).text = utf8_to_ansi(fmt::format("{:0.2f}", x));
  control_of(y_edit).text = utf8_to_ansi(fmt::format("{:0.2f}", y));
  control_of(z_edit).text = utf8_to_ansi(fmt::format("{:0.2f}", z));
  changed();
}

double CDlgHeadPos::step_of(jog_axis axis) {
  const bool xy = axis == jog_axis::xy;
  const int choice = xy ? checked_radio(xy_steps) : checked_radio(z_steps);
  BOT_LOG(debug) << (xy ? "XY Coefficient: " : "Z Coefficient: ") << choice;
  const std::span<const double> steps = xy ? std::span<const double>(xy_step_mm) : std::span<const double>(z_step_mm);
  // Guards the table access against a missing choice or one past the end. The 0 returned then
  // makes the jog a step of no length. With button 1091 checked the choice is 3 and the step 5 mm.
  if (choice < 0 || choice >= static_cast<int>(steps.size())) {
    BOT_LOG(fatal) << "I can't be here.";
    return 0;
  }
  return steps[static_cast<std::size_t>(choice)];
}

// The step is never negative: the direction lies in the member function the caller passes. The
// machine is asked first, so a refused jog neither reads the step nor touches the head.
void CDlgHeadPos::jog(jog_axis axis, jog_move move, bool logs_unit) {
  if (!machine_idle(m_boxes)) return;
  const double step = step_of(axis);
  if (logs_unit) BOT_LOG(debug) << "unit: millimeter";
  const std::shared_ptr<CZuHead> head = Object();
  if (!head) {
    BOT_LOG(fatal) << "Weird pointer";
    return;
  }
  // The shared pointer taken above keeps the head alive until the move call returns.
  ui_catch(m_boxes, command_clauses, [&] { ((*head).*move)(step); });
}

void CDlgHeadPos::OnBnClickedRear() { jog(jog_axis::xy, &CZuHead::JogYMinus); }
// Front is the one direction that also logs the unit.
void CDlgHeadPos::OnBnClickedFront() { jog(jog_axis::xy, &CZuHead::JogYPlus, true); }
void CDlgHeadPos::OnBnClickedLeft() { jog(jog_axis::xy, &CZuHead::JogXPlus); }
void CDlgHeadPos::OnBnClickedRight() { jog(jog_axis::xy, &CZuHead::JogXMinus); }
void CDlgHeadPos::OnBnClickedUp() { jog(jog_axis::z, &CZuHead::JogZPlus); }
void CDlgHeadPos::OnBnClickedDown() { jog(jog_axis::z, &CZuHead::JogZMinus); }

std::optional<double> CDlgHeadPos::typed_number(int edit) {
  // Just the first 255 characters are read, which also bounds the text quoted in the error box.
  const std::string text = control(edit).text.substr(0, 255);
  try {
    const double value = strict_double(text);
    // Text that parses to an infinity or NaN does not return here; it falls through to the same
    // error box as text that does not parse.
    if (std::isfinite(value)) return value;
  } catch (const boost::bad_lexical_cast&) {
  }
  m_boxes.box(message_kind::error, "", translate_format("\"{1}\" is not a position.", {text}));
  return std::nullopt;
}

void CDlgHeadPos::OnBnClickedM() {
  // Comes before the checks, so the active page is released even when the move is then refused.
  release_active_page();
  if (!machine_idle(m_boxes) || !body_checked(m_boxes)) return;
  const std::shared_ptr<CZuHead> head = Object();
  if (!head) return;
  ui_catch(m_boxes, command_clauses, [&] {
    // Both calls share one guarded block: if the preparation throws, the camera move is skipped.
    head->PrepareXYMove(prepare_timeout);
    head->CameraTo(head->GetMaintenancePosition(), 1, maintenance_ratio);
  });
}

void CDlgHeadPos::OnBnClickedGoXY() {
  if (!machine_idle(m_boxes) || !body_checked(m_boxes)) return;
  const std::shared_ptr<CZuHead> head = Object();
  if (!head) return;
  // Both read before anything moves: a text that is no number moves nothing.
  const std::optional<double> x = typed_number(x_edit);
  if (!x) return;
  // Reached with a valid x alone, so two bad texts bring up one box, the one about x.
  const std::optional<double> y = typed_number(y_edit);
  if (!y) return;
  ui_catch(m_boxes, command_clauses, [&] {
    head->PrepareXYMove(prepare_timeout);
    // The panel has separate buttons for z, so the point carries 0.0 as its third coordinate.
    head->CameraTo(std::make_shared<zu_point_t>(*x, *y, 0.0), 1);
  });
}

void CDlgHeadPos::OnBnClickedGoZ() {
  if (!machine_idle(m_boxes) || !body_checked(m_boxes)) return;
  const std::shared_ptr<CZuHead> head = Object();
  if (!head) {
    BOT_LOG(fatal) << "Weird pointer";
    return;
  }
  const std::optional<double> z = typed_number(z_edit);
  if (!z) return;
  // The typed z is the point's third coordinate; x and y are filled with zeros. Unlike the XY
  // moves, this one has no preparation step.
  ui_catch(m_boxes, command_clauses, [&] { head->ZToPoint(std::make_shared<zu_point_t>(0.0, 0.0, *z)); });
}
