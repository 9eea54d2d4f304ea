/*
 * Runs the teaching page of one spot: it shows the spot's position and drives the head, the clamp
 * and the camera for it. M. Camera makes the page the active one and enables its other commands. A
 * command takes hold of the spot, and of the head where it needs it, through weak pointers and
 * gives up if one is gone. Picking a part swaps the buttons so that Place is offered, and placing
 * it swaps them back; the enabled Place button also tells Deactivate that a part has to go back.
 * Position notices are posted as messages and renew the coordinates.
 */
#include "ui/spot_page.h"

#include "avatar/zu_avatar.h"
#include "base/debug.h"
#include "base/locale.h"
#include "base/utils.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "media/zio_trash_tray.h"
#include "motion/api_comizoa.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw_cali.h"
#include "sites/zu_clamp.h"
#include "ui/page_dialog.h"
#include "ui/spot_operations.h"
#include "ui/spot_siblings.h"
#include "ui/teaching_guards.h"
#include "ui/ui_catch.h"
#include "vision/cv_utils.h"
#include "vision/zu_vision.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace {

constexpr auto prepare_timeout = std::chrono::seconds(5);
constexpr auto clamp_settle = std::chrono::milliseconds(500);
// Over the spot with the camera or the nozzle: fast, gently braked.
constexpr axis_ratio_t go_ratio{1.0, 0.5, 0.2};
constexpr axis_ratio_t cam2_ratio{0.2};
constexpr axis_ratio_t probe_ratio{0.5};

struct template_row {
  int id;
  control_kind kind;
  const char* caption;
  dialog_rect rect;
};

const template_row spot_template[] = {
    {CDlgSpotPos::title_group, control_kind::group, "Spot Name", {2, 2, 92, 130}},
    {2001, control_kind::text, "X:", {8, 15, 10, 8}},
    {CDlgSpotPos::x_edit, control_kind::edit, "", {20, 13, 44, 14}},
    {2002, control_kind::text, "Y:", {8, 31, 10, 8}},
    {CDlgSpotPos::y_edit, control_kind::edit, "", {20, 29, 44, 14}},
    {2003, control_kind::text, "Z:", {8, 47, 10, 8}},
    {CDlgSpotPos::z_edit, control_kind::edit, "", {20, 45, 44, 14}},
    {CDlgSpotPos::camera_button, control_kind::button, "M. Camera", {6, 64, 42, 14}},
    {CDlgSpotPos::save_button, control_kind::button, "Save", {50, 64, 40, 14}},
    {CDlgSpotPos::auto_pos_button, control_kind::button, "Auto Pos.", {6, 80, 42, 14}},
    {CDlgSpotPos::cam2_button, control_kind::button, "Cam(2) (Pick&move)", {50, 80, 40, 14}},
    {CDlgSpotPos::auto_height_button, control_kind::button, "Auto Height", {6, 96, 42, 14}},
    {CDlgSpotPos::pick_button, control_kind::button, "Pick", {50, 96, 40, 14}},
    {CDlgSpotPos::place_button, control_kind::button, "Place", {6, 112, 42, 14}},
    {CDlgSpotPos::discard_button, control_kind::button, "Discard", {50, 112, 40, 14}},
};

// Every button but M. Camera, which is never disabled.
constexpr std::array<int, 7> spot_buttons = {CDlgSpotPos::save_button,   CDlgSpotPos::auto_pos_button,
                                             CDlgSpotPos::cam2_button,   CDlgSpotPos::auto_height_button,
                                             CDlgSpotPos::pick_button,   CDlgSpotPos::place_button,
                                             CDlgSpotPos::discard_button};

dialog_data spot_data() {
  dialog_data data;
  data.size = {0, 0, 96, 134};
  data.font = "MS Shell Dlg";
  data.keys_to_tab = true;
  for (const template_row& row : spot_template) {
    control_state control = template_control(row.kind, row.caption, row.rect);
    control.read_only = row.kind == control_kind::edit;
    data.controls[row.id] = std::move(control);
  }
  // The page opens with these buttons off; M. Camera stays on, as it is the way to activate the
  // page.
  for (const int button : spot_buttons) data.controls[button].enabled = false;
  return data;
}

std::string two_decimals(double value) { return utf8_to_ansi(fmt::format("{:0.2f}", value)); }

// The clamp of a programmer site, registered under its tag; none for other media.
std::shared_ptr<CZuClamp> clamp_of(const CZio& owner) {
  // The iterator found points into this local map; the shared pointer returned keeps the clamp
  // alive after the map is gone.
  const zu_clamp_map clamps = zu_clamps();
  const auto found = clamps.find(owner.ZioTag());
  return found == clamps.end() ? nullptr : found->second;
}

// Place and Discard open the clamp without waiting for its report, only for it to settle.
void open_clamp_unwaited(CZuClamp* clamp) {
  // Without a clamp, or with one already open, there is nothing to settle and the pause is
  // skipped.
  if (!clamp || clamp->IsOn()) return;
  clamp->Switch(true);
  sleep_unless_fake(clamp_settle);
}

// Returns null after logging, so callers must test the result before they use it. The shared
// pointer keeps the owner alive through the moves that follow.
std::shared_ptr<CZio> owner_or_log(const CSlot& spot) {
  std::shared_ptr<CZio> owner = spot.GetZio().lock();
  if (!owner) BOT_LOG(fatal) << "check pIo failed. ";
  return owner;
}

nozzle_index_list default_nozzle_list() { return {option_default_nozzle_value()}; }

// Moves the default nozzle over the spot, reading its number from the options at the call. As with
// the head's other moves here, 0 means success.
long nozzle_over(CZuHead& head, const std::shared_ptr<CSlot>& spot, const axis_ratio_t& ratio = {}) {
  return head.NozzleTo(spot, option_default_nozzle_value(), {}, 0, ratio, 1);
}

}  // namespace

// The page has two sources of notices: CFrontEnd refers to the spot and CListener to the head,
// which the commands reach through m_listened. Both must be locked before use and may be gone.
CDlgSpotPos::CDlgSpotPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CSlot> spot)
    : dialog_window(windows, shown, spot_data()), CFrontEnd(std::move(spot)), CListener(zu_head()), m_boxes(boxes) {}

CDlgSpotPos::~CDlgSpotPos() { DestroyWindow(); }

void CDlgSpotPos::Retranslate() {
  retranslate_controls(*this, {{save_button, "Save"},
                               {auto_pos_button, "Auto. Pos."},
                               {cam2_button, "Camera2"},
                               {auto_height_button, "Auto. Height"},
                               {pick_button, "Pick"},
                               {place_button, "Place"},
                               {discard_button, "Discard"}});
  const std::shared_ptr<CSlot> spot = Object();
  if (!spot) return;
  // The first button is named after what can reach the spot, and the camera wins if both can, in
  // the same order as OnBnClickedMCamera moves. If neither can, the caption stays.
  if (spot->camera_reachable_get()) {
    retranslate_controls(*this, {{camera_button, "M. Camera"}});
  } else if (spot->nozzle_reachable_get()) {
    retranslate_controls(*this, {{camera_button, "M. Nozzle"}});
  }
}

void CDlgSpotPos::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CSlot> spot = Object()) {
    const std::shared_ptr<CZio> owner = spot->GetZio().lock();
    if (!owner) BOT_LOG(fatal) << "check zio failed. ";
    set_title(owner ? owner->ZioName() : "", *spot);
    show_position(*spot);
  } else {
    BOT_LOG(fatal) << "weird pointer";
  }
  CFrontEnd::Connect([this](record notification) { OnSignal(std::move(notification)); });
  CListener::Connect([this](record notification) { OnSignal(std::move(notification)); });
  on_message(wm_refresh, [this](const window_message&) { OnRefreshAll(); });
  on_message(wm_refresh_position, [this](const window_message&) { OnRefreshPosition(); });
  on_command(camera_button, [this] { OnBnClickedMCamera(); });
  on_command(save_button, [this] { OnBnClickedSave(); });
  on_command(discard_button, [this] { OnBnClickedDiscard(); });
  on_command(auto_pos_button, [this] { OnBnClickedAutoPos(); });
  on_command(cam2_button, [this] { OnBnClickedCam2(); });
  on_command(auto_height_button, [this] { OnBnClickedAutoHeight(); });
  on_command(pick_button, [this] { OnBnClickedPick(); });
  on_command(place_button, [this] { OnBnClickedPlace(); });
}

void CDlgSpotPos::OnDestroy() {
  CListener::Disconnect();
  CFrontEnd::Disconnect();
}

void CDlgSpotPos::OnSignal(record notification) {
  // Runs for the spot's and the head's notices alike; codes other than SLOT_SIG_POSITION are
  // dropped. It only posts, so the controls are written later by OnRefreshPosition.
  if (notification.code == SLOT_SIG_POSITION && notification.text) PostMessage(wm_refresh_position);
}

void CDlgSpotPos::OnRefreshAll() {
  if (!exists()) return;
  const std::shared_ptr<CSlot> spot = Object();
  if (!spot) return;
  const std::shared_ptr<CZio> owner = spot->GetZio().lock();
  if (!owner) return;
  set_title(owner->ZioTag(), *spot);
  show_position(*spot);
}

void CDlgSpotPos::OnRefreshPosition() {
  if (!exists()) return;
  if (const std::shared_ptr<CSlot> spot = Object()) show_position(*spot);
}

void CDlgSpotPos::set_title(const std::string& owner_name, const CSlot& spot) {
  control_of(title_group).text = owner_name.empty() ? "" : utf8_to_ansi(owner_name + ":" + spot.GetSlotName());
  changed();
}

void CDlgSpotPos::show_position(const CSlot& spot) {
  control_of(x_edit).text = two_decimals(spot.x);
  control_of(y_edit).text = two_decimals(spot.y);
  control_of(z_edit).text = two_decimals(spot.z);
  changed();
}

// Runs body under the page's shared error clauses. A return inside body leaves only that lambda,
// not the handler that called command.
void CDlgSpotPos::command(const std::function<void()>& body) { ui_catch(m_boxes, command_clauses, body); }

// Switches the page to the state of a held part. Another pick or a measurement has to wait until
// the part is put down, so Place is the one button turned on. Its enabled state doubles as the
// mark of a held part, which Deactivate reads.
void CDlgSpotPos::hold_part_buttons() {
  for (const int button : {auto_pos_button, cam2_button, auto_height_button, pick_button, discard_button})
    set_enabled(button, false);
  set_enabled(place_button, true);
}

void CDlgSpotPos::OnBnClickedMCamera() {
  // The release puts a held part back, which is a move too.
  if (!machine_idle(m_boxes)) return;
  command([this] {
    // Comes before the enabling below: if the release reaches this page's own Deactivate, that
    // turns the buttons off.
    release_active_page();
    // A read-only page keeps these four off, while Pick and Discard are offered regardless. Place
    // is left alone, as there is no part to put down yet.
    for (const int button : {save_button, auto_height_button, auto_pos_button, cam2_button})
      set_enabled(button, !m_read_only);
    set_enabled(pick_button, true);
    set_enabled(discard_button, true);
    if (!body_checked(m_boxes)) return;
    make_active_page(*this);
    const std::shared_ptr<CSlot> spot = Object();
    const std::shared_ptr<CZuHead> head = m_listened.lock();
    if (!spot || !head) return;
    if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->UseScenario(cv_scenario_for_slot(spot));
    head->PrepareXYMove(prepare_timeout);
    if (spot->camera_reachable_get()) {
      head->CameraTo(spot, 1, go_ratio);
    } else if (spot->nozzle_reachable_get()) {
      nozzle_over(*head, spot, go_ratio);
    }
  });
}

void CDlgSpotPos::OnBnClickedSave() {
  command([this] {
    set_enabled(save_button, false);
    const std::shared_ptr<CSlot> spot = Object();
    const std::shared_ptr<CZuHead> head = m_listened.lock();
    if (!spot || !head) return;
    double x = 0, y = 0, z = 0;
    head->GetXYZ(&x, &y, &z);
    // The old place must be read before teach_spot overwrites it. With the spot at x 10.00 and the
    // head at 10.25, teach_spot gets 10.25 and recalculate_siblings gets both, 10.25 as the new
    // and 10.00 as the old x. The spot's z is kept; Auto Height teaches that.
    const double old_x = spot->x;
    const double old_y = spot->y;
    teach_spot(*spot, x, y, spot->z);
    recalculate_siblings(windows(), shown(), m_boxes, spot, x, y, old_x, old_y);
  });
}

void CDlgSpotPos::OnBnClickedDiscard() {
  if (!machine_idle(m_boxes)) return;
  command([this] {
    const zu_trashtray_list trays = zu_trashtrays();
    // The target is settled before the clamp opens or the head moves, so a machine without one is
    // left as it was. Only the first reject tray is considered.
    const std::shared_ptr<CSlot> target = trays.empty() ? nullptr : trays.front()->retrieve_northwest();
    if (!target) {
      m_boxes.box(message_kind::error, "", translate_str("There is no reject tray."));
      return;
    }
    const std::shared_ptr<CSlot> spot = Object();
    const std::shared_ptr<CZuHead> head = m_listened.lock();
    if (!spot || !head) return;
    const std::shared_ptr<CZio> owner = owner_or_log(*spot);
    if (!owner) return;
    const std::shared_ptr<CZuClamp> clamp = clamp_of(*owner);
    open_clamp_unwaited(clamp.get());
    nozzle_index_list failed;
    nozzle_over(*head, spot);
    head->Pick(spot, default_nozzle_list(), failed, 1);
    nozzle_over(*head, target);
    head->Place(target, default_nozzle_list(), failed, 1);
    if (spot->camera_reachable_get()) head->CameraTo(spot, 1, go_ratio);
    if (clamp) clamp->Switch(false);
  });
}

void CDlgSpotPos::OnBnClickedAutoPos() {
  if (!machine_idle(m_boxes)) return;
  command([this] {
    // Save would store wherever the head stands after the run, so it goes off until M. Camera is
    // used again.
    set_enabled(save_button, false);
    const std::shared_ptr<CSlot> spot = Object();
    if (!spot || !spot->GetZio().lock()) return;
    cali::f_fancy_auto_pos_start({spot}, cv_auto_pos_scenario_for_slot(spot));
  });
}

void CDlgSpotPos::OnBnClickedCam2() {
  if (!machine_idle(m_boxes) || !body_checked(m_boxes)) return;
  command([this] {
    set_enabled(save_button, false);
    const std::shared_ptr<CSlot> spot = Object();
    const std::shared_ptr<CZuHead> head = m_listened.lock();
    const std::shared_ptr<CZuVision> vision = zu_vision();
    if (!spot || !head || !vision) return;
    const std::shared_ptr<CZio> owner = owner_or_log(*spot);
    if (!owner) return;
    const std::shared_ptr<CZuClamp> clamp = clamp_of(*owner);
    // The nozzle must not go down before the clamp reports open; a timeout ends the command with
    // the part untouched.
    if (clamp && !switch_clamp_and_wait(*clamp, true, m_boxes)) return;
    vision->Mute();
    const int n = option_default_nozzle_value();
    bool failed = false;
    ui_catch(m_boxes, command_clauses, [&] {
      const std::shared_ptr<CZuNozzle> nozzle = head->nozzle_at(n);
      nozzle_index_list failures;
      // The chain stops at the first call that does not return 0, so the part is turned and
      // carried to the camera only after a successful pick. The footprint scenario comes last,
      // when the nozzle has reached the camera.
      failed = head->PrepareXYMove(prepare_timeout) != 0 || nozzle_over(*head, spot, cam2_ratio) != 0 ||
               head->Pick(spot, {n}, failures, 1) != 0 || nozzle->RotateTo(owner->Angle()) != 0 ||
               head->CameraTo(nozzle, 1, cam2_ratio) != 0 || vision->UseScenario(CZuVision::footprint) != 0;
    });
    if (failed) {
      vision->Mute();
      m_boxes.box(message_kind::error, "", translate_str("Failed to move to fixed camera."));
      return;
    }
    if (clamp) switch_clamp_and_wait(*clamp, false, m_boxes);
    hold_part_buttons();
  });
}

void CDlgSpotPos::OnBnClickedPick() {
  if (!machine_idle(m_boxes) || !body_checked(m_boxes)) return;
  command([this] {
    set_enabled(save_button, false);
    const std::shared_ptr<CSlot> spot = Object();
    const std::shared_ptr<CZuHead> head = m_listened.lock();
    if (!spot || !head) return;
    // Without its medium the spot is not touched, yet the page goes on as if it held the part.
    if (const std::shared_ptr<CZio> owner = spot->GetZio().lock()) {
      const std::shared_ptr<CZuClamp> clamp = clamp_of(*owner);
      if (clamp && !switch_clamp_and_wait(*clamp, true, m_boxes)) return;
      bool refused = false;
      ui_catch(m_boxes, command_clauses, [&] {
        nozzle_index_list failures;
        nozzle_over(*head, spot);
        refused = head->Pick(spot, default_nozzle_list(), failures, 1) != 0;
        if (!refused && spot->camera_reachable_get()) head->CameraTo(spot, 1);
      });
      // A refused or failed pick leaves the clamp open for the next try.
      if (refused) return;
      if (clamp) clamp->Switch(false);
    }
    hold_part_buttons();
  });
}

void CDlgSpotPos::OnBnClickedPlace() {
  if (!machine_idle(m_boxes) || !body_checked(m_boxes)) return;
  command([this] {
    set_enabled(save_button, false);
    const std::shared_ptr<CSlot> spot = Object();
    const std::shared_ptr<CZuHead> head = m_listened.lock();
    if (!spot || !head) return;
    const std::shared_ptr<CZio> owner = owner_or_log(*spot);
    if (!owner) return;
    const std::shared_ptr<CZuClamp> clamp = clamp_of(*owner);
    // The order is clamp open, nozzle over the spot, part down, camera back, clamp closed: the
    // clamp must not close while the nozzle is still placing.
    open_clamp_unwaited(clamp.get());
    head->PrepareXYMove(prepare_timeout);
    nozzle_index_list failures;
    nozzle_over(*head, spot);
    head->Place(spot, default_nozzle_list(), failures, 1);
    if (spot->camera_reachable_get()) head->CameraTo(spot, 1);
    if (clamp) clamp->Switch(false);
    for (const int button : {auto_height_button, pick_button, discard_button, auto_pos_button, cam2_button})
      set_enabled(button, true);
    // Marks the part as put down, so Deactivate will not place it again. A place given up earlier,
    // for lack of the spot, the head or the owner, leaves the mark.
    set_enabled(place_button, false);
  });
}

bool CDlgSpotPos::probe(CZuHead& head, const std::shared_ptr<CSlot>& spot, CZio& owner, double& z) {
  // The probe may go no further than the tighter of the two limits: 60 for the head and 45 for the
  // owner give 45.
  const double limit = std::min(head.GetPhysicalLimit()->z, owner.z_limit());
  // The steps stop at the first failure, so the height is probed only with the nozzle over the
  // spot. The caller may use z only if the result is true.
  return head.PrepareXYMove(prepare_timeout) == 0 && nozzle_over(head, spot, probe_ratio) == 0 &&
         head.probe_height(spot, limit, &z, option_default_nozzle_value()) == 0;
}

void CDlgSpotPos::OnBnClickedAutoHeight() {
  if (!machine_idle(m_boxes) || !body_checked(m_boxes)) return;
  command([this] {
    // Asked before anything changes, so Cancel leaves the buttons, the clamp and the spot as they
    // were.
    if (CPageDialog(windows(), shown(), page_dialog_kind::auto_height_warning).DoModal() == id_cancel) return;
    set_enabled(save_button, false);
    const std::shared_ptr<CSlot> spot = Object();
    const std::shared_ptr<CZuHead> head = m_listened.lock();
    if (!spot || !head) return;
    const std::shared_ptr<CZio> owner = owner_or_log(*spot);
    if (!owner) return;
    const std::shared_ptr<CZuClamp> clamp = clamp_of(*owner);
    if (clamp && !switch_clamp_and_wait(*clamp, true, m_boxes)) return;
    // This block has its own ui_catch and lambda: the return after a failed probe leaves only the
    // lambda, so the clamp is still switched off below.
    ui_catch(m_boxes, auto_height_clauses, [&] {
      const int n = option_default_nozzle_value();
      double z = 0;
      if (!probe(*head, spot, *owner, z)) {
        m_boxes.box(message_kind::error, "",
                    translate_format("Failed to probe height of cell ({1}) using nozzle ({2})",
                                     {spot->GetSlotName(), std::to_string(n)}));
        return;
      }
      m_boxes.box(message_kind::information, "", translate_str("Auto Height pass."));
      BOT_LOG(debug) << "z-> " << n << " with " << z;
      // The probing nozzle's own offset is taken off before the height is taught. A probed 12.50
      // with the offsets 0 0.30 0 0 and nozzle 1 is taught as 12.20.
      z -= parse_z_offsets(option_nozzle_z_offsets_value())[static_cast<std::size_t>(n)];
      BOT_LOG(debug) << "c/z-> " << n << " with " << z;
      teach_spot(*spot, spot->x, spot->y, z);
      copy_height_to_siblings(m_boxes, *owner, *spot);
    });
    if (clamp) switch_clamp_and_wait(*clamp, false, m_boxes);
  });
}

void CDlgSpotPos::Deactivate() {
  command([] {
    if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
  });
  // An enabled Place button stands for a held part, so the part is put back first. Turning the
  // buttons off earlier would erase that mark.
  if (control(place_button).enabled) OnBnClickedPlace();
  for (const int button : spot_buttons) set_enabled(button, false);
}
