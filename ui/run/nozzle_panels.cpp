/*
 * Keeps a lamp and a check box in step with each nozzle. Notices go from OnSignal through a posted
 * message to a handler that reads the nozzle again; a click goes the other way, to the journal and
 * then to the nozzle. The group holds its nozzles weakly and owns their panels from OnInitDialog
 * to OnDestroy.
 */
#include "ui/run/nozzle_panels.h"

#include "base/debug.h"
#include "base/locale.h"
#include "ui/panels/status_panel.h"

namespace {

// These carry no data: they only say what to read again, so after several notices in a row the
// panel ends at the nozzle's latest state.
constexpr unsigned nm_part = wm_user + 1;
constexpr unsigned nm_usable = wm_user + 2;
constexpr unsigned nm_position = wm_user + 3;

dialog_data nozzle_template() {
  dialog_data data;
  data.keys_to_tab = true;
  data.size = {0, 0, 80, 38};
  data.controls[CDlgNozzleInfo::title_control] = template_control(control_kind::group, "Nozzle", {6, 0, 67, 36});
  data.controls[CDlgNozzleInfo::lamp_control_id] = lamp_control({18, 11, 20, 17});
  data.controls[CDlgNozzleInfo::on_box] = template_control(control_kind::check_box, "", {46, 14, 16, 10});
  return data;
}

dialog_data group_template() {
  dialog_data data;
  data.keys_to_tab = true;
  data.size = {0, 0, 74, 139};
  return data;
}

// The group's height: four panels whatever the number of nozzles, and a pixel a nozzle.
constexpr int group_panel_rows = 4;

}  // namespace

CDlgNozzleInfo::CDlgNozzleInfo(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuNozzle> nozzle)
    : dialog_window(windows, shown, nozzle_template()), CFrontEnd(std::move(nozzle)), m_boxes(boxes) {
  on_message(nm_part, [this](const window_message&) { OnPartLamp(); });
  on_message(nm_usable, [this](const window_message&) { OnUsable(); });
  on_message(nm_position, [this](const window_message&) { Object(); });
  on_command(on_box, [this] { OnBnClickedOn(); });
}

// The window goes here, while this class is still whole: from the base's destructor a virtual call
// would no longer reach this OnDestroy and its Disconnect.
CDlgNozzleInfo::~CDlgNozzleInfo() { DestroyWindow(); }

void CDlgNozzleInfo::Retranslate() { control_of(title_control).text = translate_str("Nozzle"); }

void CDlgNozzleInfo::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CZuNozzle> nozzle = Object()) {
    // Replaces the plain title just set, which stands only when the nozzle is gone. A nozzle named
    // 3 gives "Nozzle ( 3 )".
    control_of(title_control).text = translate_format("Nozzle ( {1} )", {nozzle->GetNozzleName()});
    control_of(on_box).checked = nozzle->Used();
    show_lamp(*this, lamp_control_id, part_lamp(*nozzle));
  }
  // Connected only now because OnSignal posts to this window; OnDestroy undoes it.
  Connect([this](record notification) { OnSignal(std::move(notification)); });
}

void CDlgNozzleInfo::OnDestroy() { Disconnect(); }

// Runs on the raising thread, so it must not touch the controls. A notice without text is dropped
// before its code is looked at.
void CDlgNozzleInfo::OnSignal(record notification) {
  if (!notification.text) return;
  switch (notification.code) {
    case SLOT_SIG_REFRESH: PostMessage(nm_part); return;
    case SLOT_SIG_POSITION: PostMessage(nm_position); return;
    case SLOT_SIG_USABLE: PostMessage(nm_usable); return;
    default: BOT_LOG(warning) << "ignoring code:" << static_cast<int>(notification.code);
  }
}

void CDlgNozzleInfo::OnPartLamp() {
  if (!exists()) return;
  if (const std::shared_ptr<CZuNozzle> nozzle = Object()) show_lamp(*this, lamp_control_id, part_lamp(*nozzle));
}

void CDlgNozzleInfo::OnUsable() {
  // The message was posted earlier, so the window or the nozzle may have gone in the meantime;
  // both are checked.
  if (!exists()) return;
  if (const std::shared_ptr<CZuNozzle> nozzle = Object()) set_checked(on_box, nozzle->Used());
}

void CDlgNozzleInfo::OnBnClickedOn() {
  const std::shared_ptr<CZuNozzle> nozzle = Object();
  if (!nozzle) return;
  const bool ticked = control(on_box).checked;
  // The journal entry comes before the switch, and its result only goes to show_kept: the nozzle
  // is switched whatever that result is.
  show_kept(m_boxes, journal_switch(ticked, "nozzle_on", "nozzle_off", "nozzle", nozzle->GetNozzleName()));
  nozzle->Use(ticked);
}

// Only weak pointers are stored, so the group does not keep a nozzle alive; the panels wait for
// the window.
CDlgNozzleInfoGroup::CDlgNozzleInfoGroup(window_system& windows, renderer& shown, prompter& boxes,
                                         const zu_nozzle_list& nozzles)
    : dialog_window(windows, shown, group_template()), m_boxes(boxes) {
  for (const std::shared_ptr<CZuNozzle>& nozzle : nozzles) m_nozzles.push_back(nozzle);
}

CDlgNozzleInfoGroup::~CDlgNozzleInfoGroup() { DestroyWindow(); }

void CDlgNozzleInfoGroup::OnInitDialog() {
  // Without nozzles the group keeps its template size.
  if (m_nozzles.empty()) return;
  changed();
  pixel_point size;
  for (std::size_t i = 0; i < m_nozzles.size(); ++i) {
    m_panels.push_back(std::make_unique<CDlgNozzleInfo>(windows(), shown(), m_boxes, m_nozzles[i]));
    CDlgNozzleInfo& panel = *m_panels.back();
    panel.CreateChild(*this);
    size = panel.pixel_size();
    // Panels are stacked by their measured height: at 60 pixels each, the third sits at 120.
    panel.MoveWindow({0, static_cast<int>(i) * size.y});
  }
  // With three nozzles and panels 60 pixels high the group is 4 * 60 + 3 = 243 high, though the
  // panels fill only 180.
  set_pixel_size({size.x, group_panel_rows * size.y + static_cast<int>(m_nozzles.size())});
  Retranslate();
}

// Each panel's destructor destroys its own window and so disconnects from its nozzle. m_nozzles
// stays, and the panels can be built from it again.
void CDlgNozzleInfoGroup::OnDestroy() { m_panels.clear(); }
