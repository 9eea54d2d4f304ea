/*
 * Runs the page that teaches one spot and tests it by bringing a part from the first programmer
 * socket over the spot and back. The buttons' enabled flags are the page's state: M. Camera opens
 * Save and Pick, a pick leaves Place as the way on, and a place opens Pick again. PickTest and
 * PlaceTest are the two halves of the trip, and Deactivate reads the Place button to learn whether
 * the second half is still due. The button handlers run their bodies through ui_catch, so a caught
 * error ends in a box.
 */
#include "ui/positioning/xy_page.h"

#include "automatic/pin_check.h"
#include "base/debug.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "sites/zu_device.h"
#include "ui/positioning/spot_operations.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/window/ui_catch.h"
#include "vision/zu_vision.h"

#include <chrono>

namespace {

constexpr auto prepare_timeout = std::chrono::seconds(5);
// The pin-check station looks at the part on the first nozzle.
constexpr int checked_nozzle = 0;

struct button_row {
  int id;
  const char* caption;
  dialog_rect rect;
  bool enabled;
};

// Save, Pick and Place start disabled; the M. Camera handler is what opens the first two.
const button_row xy_buttons[] = {
    {CDlgXYPos::camera_button, "M. Camera", {6, 64, 42, 14}, true},
    {CDlgXYPos::save_button, "Save", {50, 64, 40, 14}, false},
    {CDlgXYPos::pick_button, "Pick", {6, 80, 42, 14}, false},
    {CDlgXYPos::place_button, "Place", {50, 80, 40, 14}, false},
    {CDlgXYPos::check_button, "Check", {94, 64, 40, 14}, true},
};

dialog_data xy_data() {
  dialog_data data = page_template(139, 118);
  spot_view_page::add_view_controls(data, {2, 2, 135, 98});
  for (const button_row& row : xy_buttons) {
    control_state button = template_control(control_kind::button, row.caption, row.rect);
    button.enabled = row.enabled;
    data.controls[row.id] = std::move(button);
  }
  control_state result = template_control(control_kind::text, "", {94, 84, 40, 10});
  result.centred = true;
  data.controls[CDlgXYPos::check_result] = std::move(result);
  return data;
}

// The socket the tests carry a part from: the first of the first programmer site.
std::shared_ptr<CSlot> first_socket() {
  const zu_device_map sites = zu_devices();
  // Null when there is no site or when the first site has no sockets; later sites are not tried.
  if (sites.empty()) return nullptr;
  const CSlotFactory::slot_map sockets = sites.begin()->second->GetSlotMap();
  return sockets.empty() ? nullptr : sockets.begin()->second;
}

}  // namespace

CDlgXYPos::CDlgXYPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CSlot> spot)
    : spot_view_page(windows, shown, xy_data(), std::move(spot)), m_boxes(boxes) {}

CDlgXYPos::~CDlgXYPos() { DestroyWindow(); }

void CDlgXYPos::Retranslate() {
  retranslate_controls(*this, {{camera_button, "M. Camera"}, {save_button, "Save"}, {pick_button, "Pick"}, {place_button, "Place"}});
}

void CDlgXYPos::OnInitDialog() {
  Retranslate();
  open_view(true);
  on_command(camera_button, [this] { OnBnClickedMCamera(); });
  on_command(save_button, [this] { OnBnClickedSave(); });
  on_command(pick_button, [this] { OnBnClickedPick(); });
  on_command(place_button, [this] { OnBnClickedPlace(); });
  on_command(check_button, [this] { OnBnClickedCheck(); });
}

// An error leaves the body at the step that threw, so button states set before that step remain.
// The handlers below set their buttons first for this reason to matter.
void CDlgXYPos::command(const std::function<void()>& body) { ui_catch(m_boxes, command_clauses, body); }

void CDlgXYPos::OnBnClickedMCamera() {
  // The release puts a held part back, which is a move too.
  if (!machine_idle(m_boxes)) return;
  command([this] {
    // Has to come before the buttons are set: deactivating a page of this class disables Save,
    // Pick and Place, so if this page were the active one, the reverse order would leave them
    // disabled.
    release_active_page();
    set_enabled(save_button, true);
    set_enabled(pick_button, true);
    set_enabled(place_button, false);
    if (body_checked(m_boxes)) go_to_spot();
    // Whether the machine let the page go there or not.
    focus_parent();
  });
}

void CDlgXYPos::OnBnClickedSave() {
  command([this] {
    // Only the M. Camera handler enables Save again, so each approach allows one save.
    set_enabled(save_button, false);
    teach_at_head();
  });
}

void CDlgXYPos::OnBnClickedPick() {
  if (!machine_idle(m_boxes)) return;
  command([this] {
    set_enabled(save_button, false);
    set_enabled(pick_button, false);
    // Enabled before the trip starts. If PickTest throws halfway, Place stays available, and a
    // part already on the nozzle can still be taken back.
    set_enabled(place_button, true);
    const std::shared_ptr<CSlot> spot = Object();
    const std::shared_ptr<CZuHead> head = m_listened.lock();
    if (!spot || !head || PickTest(*head, spot)) return;
    // Nothing was picked: the page is as before the press.
    set_enabled(pick_button, true);
    set_enabled(place_button, false);
  });
}

void CDlgXYPos::OnBnClickedPlace() {
  if (!machine_idle(m_boxes)) return;
  command([this] {
    set_enabled(save_button, false);
    set_enabled(pick_button, true);
    set_enabled(place_button, false);
    const std::shared_ptr<CSlot> spot = Object();
    const std::shared_ptr<CZuHead> head = m_listened.lock();
    if (spot && head) PlaceTest(*head, spot);
  });
}

// Returns false only when the clamp's switching fails, which is before the head has been told to
// move, so the caller can put the buttons back as they were.
bool CDlgXYPos::PickTest(CZuHead& head, const std::shared_ptr<CSlot>& spot) {
  const std::shared_ptr<CSlot> socket = first_socket();
  if (!socket) return true;
  const std::shared_ptr<CZio> owner = owner_or_log(*socket);
  if (!owner) return true;
  const std::shared_ptr<CZuClamp> clamp = clamp_of(*owner);
  if (clamp && !switch_clamp_and_wait(*clamp, true, m_boxes)) return false;
  nozzle_index_list failures;
  head.PrepareXYMove(prepare_timeout);
  nozzle_over(head, socket);
  head.Pick(socket, default_nozzle_list(), failures, 1);
  // The part now hangs from the first nozzle over the spot being tested, where its position can be
  // judged.
  nozzle_over(head, spot, checked_nozzle, {});
  // Switched back only once the head has carried the part away from the socket.
  if (clamp) clamp->Switch(false);
  return true;
}

void CDlgXYPos::PlaceTest(CZuHead& head, const std::shared_ptr<CSlot>& spot) {
  const std::shared_ptr<CSlot> socket = first_socket();
  if (!socket) return;
  const std::shared_ptr<CZio> owner = owner_or_log(*socket);
  if (!owner) return;
  const std::shared_ptr<CZuClamp> clamp = clamp_of(*owner);
  // Unlike in PickTest, the clamp is not waited for, so the return trip goes on whatever the clamp
  // reports.
  open_clamp_unwaited(clamp.get());
  nozzle_index_list failures;
  head.PrepareXYMove(prepare_timeout);
  nozzle_over(head, socket);
  head.Place(socket, default_nozzle_list(), failures, 1);
  // With the part back in its socket, the same nozzle returns to the spot.
  nozzle_over(head, spot, checked_nozzle, {});
  if (socket->camera_reachable_get()) head.CameraTo(socket, 1);
  if (clamp) clamp->Switch(false);
}

void CDlgXYPos::OnBnClickedCheck() {
  if (!machine_idle(m_boxes)) return;
  command([this] {
    // Three results are possible: GOOD or NO-GOOD from a check that ran to its end, and BAD when
    // an error cut it short. The body closes the check itself on the normal path; the same closing
    // function is handed to ui_catch for the error path.
    const bool checked = ui_catch(
        m_boxes, pin_check_clauses,
        [this] {
          brave::f_pin_check_init();
          const int result = brave::f_pin_check_3d();
          set_text(check_result, result != brave::pin_check_good ? "NO-GOOD" : "GOOD");
          brave::f_pin_check_uninit();
        },
        brave::f_pin_check_uninit);
    if (!checked) set_text(check_result, "BAD");
  });
}

void CDlgXYPos::Deactivate() {
  // A command of its own, so that an error caught from the vision does not stop the part's return
  // below.
  command([] {
    if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
  });
  // An enabled Place button means a pick has not been followed by its place, so the press is made
  // here. It must precede the loop, which would wipe out that sign.
  if (control(place_button).enabled) OnBnClickedPlace();
  for (const int button : {save_button, pick_button, place_button}) set_enabled(button, false);
}
