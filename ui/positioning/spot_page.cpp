/*
 * Runs the teaching commands of one spot, from moving over it and saving its position to picking,
 * placing and probing its height. M. Camera comes first, as it enables the other commands. The
 * enabled state of the Place button is also the page's record that a nozzle holds a part:
 * hold_part_buttons sets it, Place clears it, and Deactivate reads it to put the part back. The
 * commands that move the head first check that the machine is idle, and those working a clamp open
 * it before the nozzle goes down.
 */
#include "ui/positioning/spot_page.h"

#include "avatar/zu_avatar.h"
#include "base/debug.h"
#include "base/locale.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "media/zio_trash_tray.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "run/bnw_cali.h"
#include "ui/dialogs/page_dialog.h"
#include "ui/positioning/spot_operations.h"
#include "ui/positioning/spot_siblings.h"
#include "ui/positioning/spot_view.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/window/ui_catch.h"
#include "vision/cv_utils.h"
#include "vision/zu_vision.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

constexpr auto prepare_timeout = std::chrono::seconds(5);
// Back over the spot after a Discard: fast, gently braked.
constexpr axis_ratio_t go_ratio{1.0, 0.5, 0.2};
constexpr axis_ratio_t cam2_ratio{0.2};
constexpr axis_ratio_t probe_ratio{0.5};

struct template_row {
  int id;
  const char* caption;
  dialog_rect rect;
};

// These captions last only until OnInitDialog translates them: "Cam(2) (Pick&move)" gives way to
// the text for "Camera2".
const template_row spot_buttons_template[] = {
    {CDlgSpotPos::camera_button, "M. Camera", {6, 59, 42, 14}},
    {CDlgSpotPos::save_button, "Save", {50, 59, 40, 14}},
    {CDlgSpotPos::auto_pos_button, "Auto Pos.", {6, 74, 42, 14}},
    {CDlgSpotPos::cam2_button, "Cam(2) (Pick&move)", {50, 74, 40, 14}},
    {CDlgSpotPos::auto_height_button, "Auto Height", {6, 89, 42, 14}},
    {CDlgSpotPos::pick_button, "Pick", {50, 89, 40, 14}},
    {CDlgSpotPos::place_button, "Place", {6, 104, 42, 14}},
    {CDlgSpotPos::discard_button, "Discard", {50, 104, 40, 14}},
};

// Every button but M. Camera, which is never disabled.
constexpr std::array<int, 7> spot_buttons = {CDlgSpotPos::save_button,   CDlgSpotPos::auto_pos_button,
                                             CDlgSpotPos::cam2_button,   CDlgSpotPos::auto_height_button,
                                             CDlgSpotPos::pick_button,   CDlgSpotPos::place_button,
                                             CDlgSpotPos::discard_button};

// 195 pixels tall: two rows of spots and their border fit the 400 pixels of the Devices page, and
// one row leaves the clamps' row at 200 pixels and the tray's and tapes' own buttons uncovered.
dialog_data spot_data() {
  dialog_data data = page_template(96, 120);
  spot_view_page::add_view_controls(data, {2, 2, 92, 117});
  for (const template_row& row : spot_buttons_template)
    data.controls[row.id] = template_control(control_kind::button, row.caption, row.rect);
  // The page starts with nothing but M. Camera to press, the same state Deactivate returns it to.
  for (const int button : spot_buttons) data.controls[button].enabled = false;
  return data;
}

}  // namespace

CDlgSpotPos::CDlgSpotPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CSlot> spot)
    : spot_view_page(windows, shown, spot_data(), std::move(spot)), m_boxes(boxes) {}

// The window goes while the object is still a CDlgSpotPos, so virtual calls made during its
// destruction still reach this class.
CDlgSpotPos::~CDlgSpotPos() { DestroyWindow(); }

void CDlgSpotPos::Retranslate() {
  retranslate_controls(*this, {{save_button, "Save"},
                               {auto_pos_button, "Auto. Pos."},
                               {cam2_button, "Camera2"},
                               {auto_height_button, "Auto. Height"},
                               {pick_button, "Pick"},
                               {place_button, "Place"},
                               {discard_button, "Discard"}});
  // The first button is named after what will be brought over the spot. When the spot is gone, or
  // neither camera nor nozzle reaches it, the button keeps the caption it has.
  const std::shared_ptr<CSlot> spot = Object();
  if (!spot) return;
  if (spot->camera_reachable_get()) {
    retranslate_controls(*this, {{camera_button, "M. Camera"}});
  } else if (spot->nozzle_reachable_get()) {
    retranslate_controls(*this, {{camera_button, "M. Nozzle"}});
  }
}

void CDlgSpotPos::OnInitDialog() {
  Retranslate();
  open_view(false);
  on_command(camera_button, [this] { OnBnClickedMCamera(); });
  on_command(save_button, [this] { OnBnClickedSave(); });
  on_command(discard_button, [this] { OnBnClickedDiscard(); });
  on_command(auto_pos_button, [this] { OnBnClickedAutoPos(); });
  on_command(cam2_button, [this] { OnBnClickedCam2(); });
  on_command(auto_height_button, [this] { OnBnClickedAutoHeight(); });
  on_command(pick_button, [this] { OnBnClickedPick(); });
  on_command(place_button, [this] { OnBnClickedPlace(); });
}

// Button handlers run their bodies through here, so they share one set of catch clauses. A return
// inside a body ends only that body; code after the command call, as in Deactivate, still runs.
void CDlgSpotPos::command(const std::function<void()>& body) { ui_catch(m_boxes, command_clauses, body); }

// Save is not listed because both callers, Cam2 and Pick, have already disabled it. M. Camera
// stays enabled, and pressing it releases the active page, which leads to the part being put back.
void CDlgSpotPos::hold_part_buttons() {
  for (const int button : {auto_pos_button, cam2_button, auto_height_button, pick_button, discard_button})
    set_enabled(button, false);
  set_enabled(place_button, true);
}

void CDlgSpotPos::OnBnClickedMCamera() {
  // The release puts a held part back, which is a move too.
  if (!machine_idle(m_boxes)) return;
  command([this] {
    // Must precede the enabling below: if this page is the active one, the release runs its
    // Deactivate, which disables the same buttons and may first place a held part.
    release_active_page();
    // On a read-only page these four are left disabled here, while Pick and Discard are offered
    // regardless.
    for (const int button : {save_button, auto_height_button, auto_pos_button, cam2_button})
      set_enabled(button, !m_read_only);
    set_enabled(pick_button, true);
    set_enabled(discard_button, true);
    // A failed check ends the command before the move, with the buttons already enabled.
    if (!body_checked(m_boxes)) return;
    go_to_spot();
    focus_parent();
  });
}

void CDlgSpotPos::OnBnClickedSave() {
  command([this] {
    // One press teaches once: in this class only M. Camera enables Save again, so the head has to
    // be brought to the spot before the next save.
    set_enabled(save_button, false);
    // An empty result means nothing was taught, and the siblings are left alone. Otherwise they
    // are recalculated from both the new and the old x and y.
    if (const std::optional<taught_spot> taught = teach_at_head())
      recalculate_siblings(windows(), shown(), m_boxes, Object(), taught->x, taught->y, taught->old_x, taught->old_y);
  });
}

void CDlgSpotPos::OnBnClickedDiscard() {
  if (!machine_idle(m_boxes)) return;
  command([this] {
    const zu_trashtray_list trays = zu_trashtrays();
    // The target is settled before anything moves, so that no part is lifted without a tray to
    // take it.
    const std::shared_ptr<CSlot> target = trays.empty() ? nullptr : trays.front()->retrieve_northwest();
    if (!target) {
      m_boxes.box(message_kind::error, "", translate_str("There is no reject tray."));
      return;
    }
    const std::shared_ptr<CSlot> spot = Object();
    // Locking keeps the head alive for the whole command; a null result means it is already gone
    // and the command ends quietly.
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
    // Closing is only requested, without waiting for the clamp's report as Cam2 and Auto Height
    // do.
    if (clamp) clamp->Switch(false);
  });
}

void CDlgSpotPos::OnBnClickedAutoPos() {
  if (!machine_idle(m_boxes)) return;
  command([this] {
    set_enabled(save_button, false);
    const std::shared_ptr<CSlot> spot = Object();
    if (!spot || !spot->GetZio().lock()) return;
    // The routine takes a list of spots; from this page it gets just the one, with the
    // auto-position scenario that fits it.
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
    // The sockets must report open before the nozzle reaches for the part. On a timeout the helper
    // has already shown its box, so the command just ends.
    if (clamp && !switch_clamp_and_wait(*clamp, true, m_boxes)) return;
    vision->Mute();
    const int n = option_default_nozzle_value();
    bool failed = false;
    ui_catch(m_boxes, command_clauses, [&] {
      const std::shared_ptr<CZuNozzle> nozzle = head->nozzle_at(n);
      nozzle_index_list failures;
      // Each step runs only if the one before returned 0. The nozzles are raised before any
      // sideways move, the part is turned to its medium's angle once it is picked, and the
      // footprint scenario starts only when the nozzle has arrived at the camera.
      failed = head->PrepareXYMove(prepare_timeout) != 0 || nozzle_over(*head, spot, cam2_ratio) != 0 ||
               head->Pick(spot, {n}, failures, 1) != 0 || nozzle->RotateTo(owner->Angle()) != 0 ||
               head->CameraTo(nozzle, 1, cam2_ratio) != 0 || vision->UseScenario(CZuVision::footprint) != 0;
    });
    if (failed) {
      vision->Mute();
      m_boxes.box(message_kind::error, "", translate_str("Failed to move to fixed camera."));
      return;
    }
    // The result is not used: a clamp that does not report closing shows its box, and the buttons
    // change all the same.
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
        // Zero means the pick was accepted, and only then does the camera return over the spot.
        // Any other value keeps the buttons as they are, so Pick can be pressed again.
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

// Serves both the button and Deactivate, which calls it to put a held part back.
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
    // The sockets have to be open before the part is lowered into them, hence the settling pause
    // ahead of the move.
    open_clamp_unwaited(clamp.get());
    head->PrepareXYMove(prepare_timeout);
    nozzle_index_list failures;
    nozzle_over(*head, spot);
    head->Place(spot, default_nozzle_list(), failures, 1);
    if (spot->camera_reachable_get()) head->CameraTo(spot, 1);
    if (clamp) clamp->Switch(false);
    // An early return or an exception above skips this, so Place stays enabled and the page still
    // counts as holding the part. Save is not in the list; it waits for M. Camera.
    for (const int button : {auto_height_button, pick_button, discard_button, auto_pos_button, cam2_button})
      set_enabled(button, true);
    set_enabled(place_button, false);
  });
}

// Stops at the first step that returns non-zero; z is to be used only when the result is true.
bool CDlgSpotPos::probe(CZuHead& head, const std::shared_ptr<CSlot>& spot, CZio& owner, double& z) {
  // The stricter limit applies: with 60 for the head and 45 for the medium, the probe is given 45.
  const double limit = std::min(head.GetPhysicalLimit()->z, owner.z_limit());
  return head.PrepareXYMove(prepare_timeout) == 0 && nozzle_over(head, spot, probe_ratio) == 0 &&
         head.probe_height(spot, limit, &z, option_default_nozzle_value()) == 0;
}

void CDlgSpotPos::OnBnClickedAutoHeight() {
  if (!machine_idle(m_boxes) || !body_checked(m_boxes)) return;
  command([this] {
    // Asked before anything changes, so a cancel leaves Save as it was and the clamp untouched.
    if (CPageDialog(windows(), shown(), page_dialog_kind::auto_height_warning).DoModal() == id_cancel) return;
    set_enabled(save_button, false);
    const std::shared_ptr<CSlot> spot = Object();
    const std::shared_ptr<CZuHead> head = m_listened.lock();
    if (!spot || !head) return;
    const std::shared_ptr<CZio> owner = owner_or_log(*spot);
    if (!owner) return;
    const std::shared_ptr<CZuClamp> clamp = clamp_of(*owner);
    if (clamp && !switch_clamp_and_wait(*clamp, true, m_boxes)) return;
    // This inner catch has clauses of its own. A failed probe, or an exception those clauses
    // handle, ends only the measuring, and the clamp opened above is still closed below.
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
      // Takes out the offset of the nozzle that probed, so the stored height does not depend on
      // which one was used. With nozzle 1, offsets "0 0.3 0 0" and a probed 12.5, the taught z is
      // 12.5 - 0.3 = 12.2.
      z -= parse_z_offsets(option_nozzle_z_offsets_value())[static_cast<std::size_t>(n)];
      BOT_LOG(debug) << "c/z-> " << n << " with " << z;
      // Only the height is new; x and y are passed back unchanged. The spot is taught before the
      // copy below, which reads the height from it.
      teach_spot(*spot, spot->x, spot->y, z);
      copy_height_to_siblings(m_boxes, *owner, *spot);
    });
    if (clamp) switch_clamp_and_wait(*clamp, false, m_boxes);
  });
}

void CDlgSpotPos::Deactivate() {
  // The mute has a command of its own, so that an exception handled there does not keep the held
  // part from being put back.
  command([] {
    if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
  });
  // Has to come before the loop: disabling the buttons first would erase the sign that a part is
  // held, and a completed Place enables five of them again, which the loop then undoes.
  if (control(place_button).enabled) OnBnClickedPlace();
  for (const int button : spot_buttons) set_enabled(button, false);
}
