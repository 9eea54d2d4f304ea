/*
 * Gives each nozzle a small panel to turn it, raise or lower it and switch its air, and lays the
 * panels out in a grid. Button handlers end in command, which locks the weakly held nozzle and
 * runs the operation under ui_catch. The display has two sources: motion events post a refresh
 * that rewrites the angle, and a timer polls the nozzle for the two lamps. The group makes its
 * panels from the registered nozzles when it opens and destroys them when it closes.
 */
#include "ui/positioning/nozzle_control.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/signals.h"
#include "base/utils.h"
#include "machine/zu_registry.h"
#include "ui/panels/status_panel.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/window/ui_catch.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <algorithm>

namespace {

// Starting value of both the edit and the spin. The low and high limits below bound the spin; a
// step typed into the edit is read as it stands, so fractions such as 22.5 are possible.
constexpr int step_start = 90;
constexpr int step_low = 0;
constexpr int step_high = 360;
constexpr std::size_t step_text_limit = 255;

struct template_row {
  int id;
  control_kind kind;
  const char* caption;
  dialog_rect rect;
};

// The two lamps are missing from this table because control_data makes them with lamp_control.
const template_row control_template[] = {
    {CDlgNozzleCtrl::title_group, control_kind::group, "Static", {7, 1, 190, 50}},
    {CDlgNozzleCtrl::angle_edit, control_kind::edit, "", {8, 14, 31, 14}},
    {CDlgNozzleCtrl::step_edit, control_kind::edit, "", {42, 14, 24, 14}},
    {CDlgNozzleCtrl::step_spin, control_kind::spin, "", {66, 14, 10, 14}},
    {CDlgNozzleCtrl::cw_button, control_kind::button, "CW", {82, 14, 36, 14}},
    {CDlgNozzleCtrl::ccw_button, control_kind::button, "CCW", {121, 14, 36, 14}},
    {CDlgNozzleCtrl::restore_button, control_kind::button, "Rstr", {160, 14, 36, 14}},
    {CDlgNozzleCtrl::ascend_button, control_kind::button, "Ascend", {55, 32, 26, 14}},
    {CDlgNozzleCtrl::descend_button, control_kind::button, "Descend", {84, 32, 26, 14}},
    {CDlgNozzleCtrl::suck_button, control_kind::button, "Suck", {113, 32, 26, 14}},
    {CDlgNozzleCtrl::puff_button, control_kind::button, "Puff", {142, 32, 26, 14}},
    {CDlgNozzleCtrl::shut_button, control_kind::button, "Shut", {171, 32, 26, 14}},
};

dialog_data control_data() {
  dialog_data data;
  data.size = {0, 0, 204, 53};
  data.font = "MS Shell Dlg";
  data.keys_to_tab = true;
  for (const template_row& row : control_template) data.controls[row.id] = template_control(row.kind, row.caption, row.rect);
  data.controls[CDlgNozzleCtrl::angle_edit].read_only = true;
  // Both turn buttons stay disabled until OnInitDialog has run.
  data.controls[CDlgNozzleCtrl::cw_button].enabled = false;
  data.controls[CDlgNozzleCtrl::ccw_button].enabled = false;
  data.controls[CDlgNozzleCtrl::cylinder_lamp] = lamp_control({6, 32, 19, 17});
  data.controls[CDlgNozzleCtrl::cylinder_lamp].enabled = false;
  data.controls[CDlgNozzleCtrl::vacuum_lamp] = lamp_control({30, 32, 19, 17});
  return data;
}

// 178 pixels tall: below the nozzle pages (at 220 pixels) it ends inside their group's 400, with
// room for two rows of nozzle controls.
dialog_data group_data() {
  dialog_data data;
  data.size = {0, 0, 512, 110};
  data.font = "MS Shell Dlg";
  return data;
}

lamp_bitmap lamp_of(bool on) { return on ? lamp_bitmap::red : lamp_bitmap::dark; }

// The whole text one decimal number; a clear error for anything else.
double step_of(const std::string& text) {
  try {
    return strict_double(text);
  } catch (const boost::bad_lexical_cast&) {
    // Turns the parser's exception into the program's own error type with the text quoted. It is
    // thrown while turn runs inside command, so the ui_catch there receives it.
    BOT_THROW(BE_GENERIC, translate_str("The step is not a number:") + " \"" + text + "\"");
  }
}

// The vardex heads hold their parts in a gripper, which takes the place of the cylinder.
bool gripper_nozzles() { return machine_facts().nozzle_clamp != nozzle_clamp_t::no_nozzle_clamp; }

}  // namespace

CDlgNozzleCtrl::CDlgNozzleCtrl(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuNozzle> nozzle)
    : dialog_window(windows, shown, control_data()), CFrontEnd_pure(std::move(nozzle)), m_boxes(boxes) {}

// Must run before the members go, since OnDestroy still uses m_motion.
CDlgNozzleCtrl::~CDlgNozzleCtrl() { DestroyWindow(); }

void CDlgNozzleCtrl::Retranslate() {
  retranslate_controls(*this, {{cw_button, "CW"},
                               {ccw_button, "CCW"},
                               {restore_button, "Rstr"},
                               {ascend_button, "Ascend"},
                               {descend_button, "Descend"},
                               {suck_button, "Suck"},
                               {puff_button, "Puff"},
                               {shut_button, "Shut"}});
}

void CDlgNozzleCtrl::OnInitDialog() {
  if (const std::shared_ptr<CZuNozzle> nozzle = Object()) {
    control_of(title_group).text = utf8_to_ansi(nozzle->GetNozzleName());
    control_of(angle_edit).text = utf8_to_ansi(to_fixed_text(nozzle->GetAngle(), 2));
  } else {
    BOT_LOG(fatal) << "weird pointer.";
  }
  // Nothing has been read from the nozzle's sensors yet, so both lamps start dark and take their
  // real state at the first timer message.
  show_lamp(*this, cylinder_lamp, lamp_bitmap::dark);
  show_lamp(*this, vacuum_lamp, lamp_bitmap::dark);
  control_of(cw_button).enabled = true;
  control_of(ccw_button).enabled = true;
  // The edit and the spin's selection get the same number, so the first click on the spin
  // continues from the value on show.
  control_of(step_edit).text = std::to_string(step_start);
  control_state& spin = control_of(step_spin);
  spin.low = step_low;
  spin.high = step_high;
  spin.selection = step_start;
  changed();
  Retranslate();
  refresh_on(m_motion, sig_motion_update, *this);
  // Motion events refresh just the angle; the lamps depend on this timer. OnDestroy must stop it
  // under the same id.
  windows().set_timer(window(), lamp_timer, lamp_period);
  on_message(wm_refresh, [this](const window_message&) { OnRefresh(); });
  on_message(wm_timer, [this](const window_message&) { OnTimer(); });
  on_command(step_spin, [this] { OnStepSpin(); });
  // The argument is the sign of the turn: with a step of 90, CW asks for +90 and CCW for -90.
  on_command(cw_button, [this] { turn(1); });
  on_command(ccw_button, [this] { turn(-1); });
  // Restore, Suck, Puff and Shut go straight to command, without the idle check that turning and
  // the cylinder buttons make.
  on_command(restore_button, [this] { command([](CZuNozzle& nozzle) { nozzle.RotateZero(); }); });
  on_command(ascend_button, [this] { cylinder(true); });
  on_command(descend_button, [this] { cylinder(false); });
  on_command(suck_button, [this] { command([](CZuNozzle& nozzle) { nozzle.Suck(); }); });
  on_command(puff_button, [this] { command([](CZuNozzle& nozzle) { nozzle.Puff(); }); });
  on_command(shut_button, [this] { command([](CZuNozzle& nozzle) { nozzle.Shut(); }); });
}

void CDlgNozzleCtrl::OnDestroy() {
  windows().kill_timer(window(), lamp_timer);
  m_motion.disconnect();
}

void CDlgNozzleCtrl::OnRefresh() {
  // The refresh is a posted message and may arrive after the window has closed.
  if (!exists()) return;
  const std::shared_ptr<CZuNozzle> nozzle = Object();
  if (!nozzle) return;
  // The angle is read inside the guard, so an exception from the nozzle is handled like one from a
  // button.
  ui_catch(m_boxes, panel_clauses, [&] { set_text(angle_edit, utf8_to_ansi(to_fixed_text(nozzle->GetAngle(), 2))); });
}

void CDlgNozzleCtrl::OnTimer() {
  const std::shared_ptr<CZuNozzle> nozzle = Object();
  if (!nozzle) return;
  // The first lamp means "unclamped" on machines with gripper_lamp set and "cylinder ready" on the
  // others. This is a different machine fact from the one by which cylinder() picks its operation.
  const bool in_place = machine_facts().gripper_lamp ? nozzle->IsUnclamped() : nozzle->IsCylinderReady();
  show_lamp(*this, cylinder_lamp, lamp_of(in_place));
  show_lamp(*this, vacuum_lamp, lamp_of(nozzle->IsSucked()));
}

void CDlgNozzleCtrl::OnStepSpin() {
  control_state& spin = control_of(step_spin);
  // Brings the selection back into range before it is copied to the edit: 361 becomes 360 and -1
  // becomes 0.
  spin.selection = std::clamp(spin.selection, spin.low, spin.high);
  control_of(step_edit).text = std::to_string(spin.selection);
  changed();
}

// The one place where a button's operation meets the nozzle. The lock keeps the nozzle alive for
// the whole call, and a nozzle that has gone makes the click do nothing.
void CDlgNozzleCtrl::command(const std::function<void(CZuNozzle&)>& operation) {
  const std::shared_ptr<CZuNozzle> nozzle = Object();
  if (!nozzle) return;
  ui_catch(m_boxes, panel_clauses, [&] { operation(*nozzle); });
}

void CDlgNozzleCtrl::turn(double sign) {
  // The nozzle is tested before the machine, so a click for a nozzle that has gone ends without
  // any message about a busy machine.
  if (!Object() || !machine_idle(m_boxes)) return;
  const std::string text = control(step_edit).text.substr(0, step_text_limit);
  command([&](CZuNozzle& nozzle) {
    // A relative turn starts from the angle the turns asked before have reached.
    nozzle.RotateWait();
    // The text is parsed here, within the guarded call. "22.5" with CCW gives RotateBy(-22.5).
    nozzle.RotateBy(sign * step_of(text));
  });
}

// One pair of buttons serves both kinds of head: up opens a gripper or raises the cylinder, down
// closes the gripper or lowers the cylinder.
void CDlgNozzleCtrl::cylinder(bool up) {
  if (!Object() || !machine_idle(m_boxes)) return;
  command([&](CZuNozzle& nozzle) {
    if (gripper_nozzles()) {
      if (up) nozzle.Unclamp(true);
      else nozzle.Clamp(true);
    } else if (up) {
      nozzle.Up(true, false);
    } else {
      nozzle.Down(true, false);
    }
  });
}

// ---- the group ---------------------------------------------------------------------------------------

CDlgNozzleCtrlGroup::CDlgNozzleCtrlGroup(window_system& windows, renderer& shown, prompter& boxes)
    : dialog_window(windows, shown, group_data()), m_boxes(boxes) {}

CDlgNozzleCtrlGroup::~CDlgNozzleCtrlGroup() { DestroyWindow(); }

void CDlgNozzleCtrlGroup::OnInitDialog() {
  // The controls are made inside this window.
  changed();
  // The controls follow the order of zu_nozzles(), which thereby decides their places in the grid.
  for (const std::shared_ptr<CZuNozzle>& nozzle : zu_nozzles())
    m_controls.push_back(std::make_shared<CDlgNozzleCtrl>(windows(), shown(), m_boxes, nozzle));
  for (std::size_t i = 0; i < m_controls.size(); ++i) {
    CDlgNozzleCtrl& control = *m_controls[i];
    control.CreateChild(*this);
    const pixel_point size = control.pixel_size();
    // Two controls a row, each placed by its own size once its window exists: i = 1 goes to
    // {size.x, 0}, i = 2 to {0, size.y} and i = 3 to {size.x, size.y}.
    control.MoveWindow({static_cast<int>(i % 2) * size.x, static_cast<int>(i / 2) * size.y});
  }
}

void CDlgNozzleCtrlGroup::OnDestroy() {
  // Destroys each window explicitly, because another holder of the shared pointer could otherwise
  // keep it open after the list is cleared.
  for (std::shared_ptr<CDlgNozzleCtrl>& control : m_controls) control->DestroyWindow();
  m_controls.clear();
}
