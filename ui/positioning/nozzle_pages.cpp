/*
 * Lays out the teaching pages side by side and carries each nozzle through a move-then-save cycle.
 * A move button passes the guards, releases the active page, moves the head, makes its own page
 * active and enables the matching save button; the save reads where the head stands, stores it in
 * the nozzle and disables the button again. The fields are read-only and are refilled from the
 * nozzle and the option by posted messages, so a notice raised on another thread does no window
 * work there. Deactivation brings the head and the nozzle back up, provided no job is running.
 */
#include "ui/positioning/nozzle_pages.h"

#include "base/botex.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/utils.h"
#include "motion/zu_head.h"
#include "options/options.h"
#include "ui/panels/status_panel.h"
#include "ui/positioning/nozzle_control.h"
#include "ui/positioning/point_pages.h"
#include "ui/positioning/spot_operations.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/window/ui_catch.h"
#include "vision/zu_vision.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>

namespace {

// The limit given to PrepareXYMove, both before a teaching move and at deactivation.
constexpr auto prepare_timeout = std::chrono::seconds(5);
constexpr axis_ratio_t teach_ratio{1.0, 0.4, 0.4};
// Beyond this the first nozzle has moved so far that the others have likely moved with it.
constexpr double grid_question_distance = 2.0;

// Where the other nozzles of the four-nozzle head stand from the first one.
struct grid_place {
  std::size_t index;
  double dx;
  double dy;
};
// The distances are added to the position just taught to the first nozzle. With that one at (100,
// 200), index 1 goes to (140, 200), index 2 to (100, 164) and index 3 to (140, 164).
constexpr std::array<grid_place, 3> nozzle_grid{{{1, 40, 0}, {2, 0, -36}, {3, 40, -36}}};

struct template_row {
  int id;
  control_kind kind;
  const char* caption;
  dialog_rect rect;
};

// The texts with the ids 2001 to 2005 are plain labels that no handler uses. The caption of the
// group is only a start value: OnInitDialog replaces it with the nozzle's own name.
const template_row nozzle_template[] = {
    {CDlgNozzlePos::title_group, control_kind::group, "Nozzle 1", {2, 2, 96, 130}},
    {2001, control_kind::text, "X:", {8, 17, 30, 8}},
    {CDlgNozzlePos::x_edit, control_kind::edit, "", {44, 15, 48, 14}},
    {2002, control_kind::text, "Y:", {8, 33, 30, 8}},
    {CDlgNozzlePos::y_edit, control_kind::edit, "", {44, 31, 48, 14}},
    {2003, control_kind::text, "Z/Off:", {8, 49, 30, 8}},
    {CDlgNozzlePos::z_offset_edit, control_kind::edit, "", {44, 47, 48, 14}},
    {2004, control_kind::text, "Offset - X:", {8, 65, 34, 8}},
    {CDlgNozzlePos::offset_x_edit, control_kind::edit, "", {44, 63, 48, 14}},
    {2005, control_kind::text, "Offset - Y:", {8, 81, 34, 8}},
    {CDlgNozzlePos::offset_y_edit, control_kind::edit, "", {44, 79, 48, 14}},
    {CDlgNozzlePos::to_ref_button, control_kind::button, "Nozzle To Ref.", {6, 98, 44, 14}},
    {CDlgNozzlePos::save_pos_button, control_kind::button, "Save Pos.", {52, 98, 42, 14}},
    {CDlgNozzlePos::to_fixed_button, control_kind::button, "Nozzle To Fixed.", {6, 114, 44, 14}},
    {CDlgNozzlePos::save_offset_button, control_kind::button, "Save Off.", {52, 114, 42, 14}},
};

dialog_data nozzle_page_data() {
  dialog_data data;
  data.size = {0, 0, 100, 134};
  data.font = "MS Shell Dlg";
  data.keys_to_tab = true;
  for (const template_row& row : nozzle_template) {
    control_state control = template_control(row.kind, row.caption, row.rect);
    // The edits only display: a new value comes from the head's position through the save buttons,
    // not from typing.
    control.read_only = row.kind == control_kind::edit;
    data.controls[row.id] = std::move(control);
  }
  // Both saves wait for their move button, because before that the head may stand anywhere and its
  // position means nothing for this nozzle.
  data.controls[CDlgNozzlePos::save_pos_button].enabled = false;
  data.controls[CDlgNozzlePos::save_offset_button].enabled = false;
  return data;
}

dialog_data group_data() {
  dialog_data data;
  data.size = {0, 0, 800, 246};
  data.font = "MS Shell Dlg";
  return data;
}

std::string two_decimals(double value) { return utf8_to_ansi(to_fixed_text(value, 2)); }

// The nozzle's entry of nozzle_z_offsets; none for a text that is not four numbers.
std::optional<double> z_offset_of(int index) {
  // The option has four entries. The check also has to come before the cast below, which would
  // turn a negative index into a huge one.
  if (index < 0 || index > 3) return std::nullopt;
  try {
    return parse_z_offsets(option_nozzle_z_offsets_value())[static_cast<std::size_t>(index)];
  } catch (const botex&) {
    // A malformed option ends as an empty field on the page instead of an error box on each
    // refresh.
    return std::nullopt;
  }
}

// The position and, from the reference point, the offset of a nozzle at the head's (x, y, z); its
// pages are told.
void teach_nozzle(CZuNozzle& nozzle, const CZuHead& head, double x, double y, double z) {
  // The head's own x and y are the reference point, while the arguments are where the head stands
  // now. With the reference at x 250 and the nozzle taught at x 210, the offset in x is 40.
  nozzle.set_org(x, y, z);
  nozzle.SetOffset({head.x - x, head.y - y, z});
  // Comes last, so that a page refreshed by it reads the new position together with the new
  // offset.
  nozzle.update_position();
}

void mute_vision() {
  if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
}

// Without a vision object nothing is switched, and the move made before it still counts.
void use_fixed_camera() {
  if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->UseScenario(CZuVision::bare_nozzle);
}

void move_z_to_zero(CZuHead& head) { head.ZToPoint(head.GetZeroPosition()); }

}  // namespace

CDlgNozzlePos::CDlgNozzlePos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuNozzle> nozzle)
    : dialog_window(windows, shown, nozzle_page_data()), CFrontEnd(std::move(nozzle)), m_boxes(boxes) {}

// Destroyed here and not left to the base class, whose destructor could no longer reach the
// OnDestroy of this class.
CDlgNozzlePos::~CDlgNozzlePos() { DestroyWindow(); }

void CDlgNozzlePos::Retranslate() {
  retranslate_controls(*this, {{to_ref_button, "Nozzle To Ref."},
                               {to_fixed_button, "Nozzle To Fixed"},
                               {save_offset_button, "Save Off."},
                               {save_pos_button, "Save Pos."}});
}

void CDlgNozzlePos::OnInitDialog() {
  Retranslate();
  // The title is the nozzle's name, which is why Retranslate leaves it alone.
  if (const std::shared_ptr<CZuNozzle> nozzle = Object()) control_of(title_group).text = utf8_to_ansi(nozzle->GetNozzleName());
  show_position();
  show_z_offset();
  Connect([this](record notification) { OnSignal(std::move(notification)); });
  // The slot gets the names of the changed options and runs in the thread that raised the signal.
  // It therefore only compares the names and posts; the option is read again later, in
  // show_z_offset.
  m_options.connect(sig_options_update, [this](const std::vector<std::string>& names) {
    if (std::find(names.begin(), names.end(), "nozzle_z_offsets") != names.end()) PostRefresh();
  });
  on_message(wm_refresh, [this](const window_message&) { show_z_offset(); });
  on_message(wm_refresh_position, [this](const window_message&) { show_position(); });
  on_command(to_ref_button, [this] { OnBnClickedToRef(); });
  on_command(save_pos_button, [this] { OnBnClickedSavePos(); });
  on_command(to_fixed_button, [this] { OnBnClickedToFixed(); });
  on_command(save_offset_button, [this] { OnBnClickedSaveOffset(); });
}

// Both sources are cut off before the window goes, so that no later notice posts to it.
void CDlgNozzlePos::OnDestroy() {
  m_options.disconnect();
  Disconnect();
}

// Other notification codes are dropped. Posting is all that may happen here, since the caller can
// be a motion thread.
void CDlgNozzlePos::OnSignal(record notification) {
  if (notification.code == SLOT_SIG_POSITION) PostMessage(wm_refresh_position);
}

void CDlgNozzlePos::show_position() {
  // The nozzle is held weakly and may be gone by the time the posted message is handled; the
  // fields then keep their last text.
  if (!exists()) return;
  const std::shared_ptr<CZuNozzle> nozzle = Object();
  if (!nozzle) return;
  control_of(x_edit).text = two_decimals(nozzle->x);
  control_of(y_edit).text = two_decimals(nozzle->y);
  const CSlot_p& offset = nozzle->GetOffset();
  control_of(offset_x_edit).text = two_decimals(offset.x);
  control_of(offset_y_edit).text = two_decimals(offset.y);
  // The four texts are written directly into the control states, so one change notice covers them
  // all.
  changed();
}

void CDlgNozzlePos::show_z_offset() {
  if (!exists()) return;
  const std::shared_ptr<CZuNozzle> nozzle = Object();
  if (!nozzle) return;
  const std::optional<double> z_offset = z_offset_of(nozzle->GetNozzleId());
  set_text(z_offset_edit, z_offset ? two_decimals(*z_offset) : "");
}

void CDlgNozzlePos::command(const std::function<void()>& body) { ui_catch(m_boxes, command_clauses, body); }

// The inner command catches a failure of the move itself, so the outer one still makes the page
// active. That matters after a half-finished move: only an active page is deactivated later, and
// its Deactivate is what raises the nozzle and shuts the valves.
void CDlgNozzlePos::go(int enabled, const std::function<void(const std::shared_ptr<CZuNozzle>&)>& move) {
  if (!machine_idle(m_boxes) || !body_checked(m_boxes)) return;
  command([&] {
    // The former page has to let go before the new move starts. Released afterwards, its clean-up
    // could lift the nozzle or mute the camera view that this page has just set up.
    release_active_page();
    if (const std::shared_ptr<CZuNozzle> nozzle = Object()) command([&] { move(nozzle); });
    make_active_page(*this);
    set_enabled(enabled, true);
  });
}

// The nozzle is turned to its zero angle before the head travels, so that it is seen under the
// camera in a known orientation. The nozzle itself serves as the target point, which is its taught
// position.
void CDlgNozzlePos::OnBnClickedToRef() {
  go(save_pos_button, [](const std::shared_ptr<CZuNozzle>& nozzle) {
    const std::shared_ptr<CZuHead> head = zu_head();
    if (!head) return;
    head->PrepareXYMove(prepare_timeout);
    nozzle->RotateZero();
    head->CameraTo(nozzle, 1, teach_ratio);
    use_fixed_camera();
  });
}

// The head object serves as the target point, which is the reference point; the nozzle number
// selects whose offset applies. The nozzle is lowered last, after the head has been sent over the
// point.
void CDlgNozzlePos::OnBnClickedToFixed() {
  go(save_offset_button, [](const std::shared_ptr<CZuNozzle>& nozzle) {
    const std::shared_ptr<CZuHead> head = zu_head();
    if (!head) return;
    const int n = nozzle->GetNozzleId();
    head->PrepareXYMove(prepare_timeout);
    head->NozzleTo(head, n, {}, 0, teach_ratio, 1);
    use_fixed_camera();
    head->NozzleDown(n);
  });
}

// Nothing moves here, so no idle check is made. The test for a far move looks at each axis by
// itself: from (210, 90) to (211.5, 92.5) x changes by 1.5 and y by 2.5, and y alone is enough for
// the question. A change of exactly 2 does not ask.
void CDlgNozzlePos::OnBnClickedSavePos() {
  command([this] {
    const std::shared_ptr<CZuNozzle> nozzle = Object();
    const std::shared_ptr<CZuHead> head = zu_head();
    if (nozzle && head) {
      double x = 0, y = 0, z = 0;
      head->GetXYZ(&x, &y, &z);
      // The old position has to be kept now, because teach_nozzle overwrites it and the distance
      // is measured afterwards.
      const double old_x = nozzle->x;
      const double old_y = nozzle->y;
      teach_nozzle(*nozzle, *head, x, y, z);
      const bool moved_far = std::fabs(x - old_x) > grid_question_distance || std::fabs(y - old_y) > grid_question_distance;
      // The question stands last in the condition, so the box appears only on a grid machine, for
      // the first nozzle, after a far move.
      if (machine_facts().nozzle_grid && nozzle->GetNozzleId() == 0 && moved_far &&
          m_boxes.ask_yes_no("", translate_str("Recalculate all site?"))) {
        // A head with fewer nozzles has only the first places of the grid.
        const zu_nozzle_list nozzles = zu_nozzles();
        // Each of the others gets its own offset from the same reference point, and the same z as
        // the first nozzle.
        for (const grid_place& place : nozzle_grid)
          if (place.index < nozzles.size() && nozzles[place.index])
            teach_nozzle(*nozzles[place.index], *head, x + place.dx, y + place.dy, z);
      }
    }
    set_enabled(save_pos_button, false);
  });
}

// Unlike the save of the position, this one raises the nozzle and moves the head in Z afterwards,
// hence the idle check.
void CDlgNozzlePos::OnBnClickedSaveOffset() {
  if (!machine_idle(m_boxes)) return;
  command([this] {
    const std::shared_ptr<CZuNozzle> nozzle = Object();
    const std::shared_ptr<CZuHead> head = zu_head();
    if (nozzle && head) {
      double x = 0, y = 0, z = 0;
      // The position must be read before the moves below, which would replace the taught z with
      // the raised one.
      head->GetXYZ(&x, &y, &z);
      // Only the offset changes: the position fields stay as they were.
      nozzle->SetOffset({head->x - x, head->y - y, z});
      // By now the offset is stored. A failure while raising is shown by this inner command, and
      // the button is still disabled below.
      command([&] {
        nozzle->Up(true, false);
        move_z_to_zero(*head);
      });
    }
    set_enabled(save_offset_button, false);
  });
}

void CDlgNozzlePos::Deactivate() {
  // While a job runs the head and the nozzles are the job's.
  const bool idle = !zubal_busy_p();
  command([&] {
    const std::shared_ptr<CZuHead> head = zu_head();
    if (idle && head) move_z_to_zero(*head);
    set_enabled(save_pos_button, false);
    set_enabled(save_offset_button, false);
    // Raising is skipped for a nozzle that is already up, but the valves are shut in either case.
    if (const std::shared_ptr<CZuNozzle> nozzle = Object(); idle && nozzle) {
      if (nozzle->IsDown()) nozzle->Up(true, false);
      nozzle->Shut();
    }
    // Checked after the head and the nozzle have been raised, because a nozzle still down could
    // itself give a result other than 0.
    if (idle && head && head->PrepareXYMove(prepare_timeout) != 0)
      m_boxes.box(message_kind::error, "", "Found an abnormal sensor status.");
    // Muting moves nothing, so it does not depend on the machine being idle.
    mute_vision();
  });
}

// ---- the group ---------------------------------------------------------------------------------------

CDlgNozzlePosGroup::CDlgNozzlePosGroup(window_system& windows, renderer& shown, prompter& boxes,
                                       const zu_nozzle_list& nozzles)
    : dialog_window(windows, shown, group_data()), m_boxes(boxes), m_nozzles(nozzles.begin(), nozzles.end()) {}

CDlgNozzlePosGroup::~CDlgNozzlePosGroup() { DestroyWindow(); }

// The page is created before its width is read. A page 200 pixels wide placed at x 0 leaves x at
// 200, where the next one starts.
void CDlgNozzlePosGroup::place(dialog_window& page, int& x) {
  page.CreateChild(*this);
  page.MoveWindow({x, 0});
  x += page.pixel_size().x;
}

void CDlgNozzlePosGroup::OnInitDialog() {
  // The pages are made inside this window.
  changed();
  int x = 0;
  m_ref_point = std::make_shared<CDlgRefPointPos>(windows(), shown(), m_boxes);
  place(*m_ref_point, x);
  // Without nozzles the reference-point page stands alone, and the accessors of the other pages
  // return null or an empty list.
  if (m_nozzles.empty()) return;
  // Each page receives the weak pointer and looks the nozzle up again whenever it needs it, so an
  // open window does not keep a nozzle alive.
  for (const std::weak_ptr<CZuNozzle>& nozzle : m_nozzles) {
    m_nozzle_pages.push_back(std::make_shared<CDlgNozzlePos>(windows(), shown(), m_boxes, nozzle));
    place(*m_nozzle_pages.back(), x);
  }
  if (machine_facts().rally_point) {
    m_rally_point = std::make_shared<CDlgNozzlesExtra>(windows(), shown(), m_boxes);
    place(*m_rally_point, x);
    m_ng_corner = std::make_shared<CDlgNgPos>(windows(), shown(), m_boxes);
    place(*m_ng_corner, x);
  }
  m_controls = std::make_shared<CDlgNozzleCtrlGroup>(windows(), shown(), m_boxes);
  m_controls->CreateChild(*this);
  m_controls->MoveWindow(control_group_at);
  // The size is fixed and does not follow x, however many pages were placed.
  set_pixel_size(group_size);
}

// The child windows go before their parent. The optional pages are null on machines without a
// rally point, so each pointer is tested.
void CDlgNozzlePosGroup::OnDestroy() {
  for (std::shared_ptr<CDlgNozzlePos>& page : m_nozzle_pages) page->DestroyWindow();
  m_nozzle_pages.clear();
  for (dialog_window* page : std::initializer_list<dialog_window*>{m_ref_point.get(), m_rally_point.get(), m_ng_corner.get(), m_controls.get()})
    if (page) page->DestroyWindow();
}
