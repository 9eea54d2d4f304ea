/*
 * Builds a panel for each programming site, with a child panel for each of its sockets, and a
 * group that lays the sites out two high. Sites are held weakly, so handlers fetch the site anew
 * and do nothing when it is gone. Site notifications are turned into window messages, whose
 * handlers update the controls. A click goes the other way: it changes the site under device_mutex
 * and wakes a waiter.
 */
#include "ui/run/site_panels.h"

#include "base/debug.h"
#include "base/locale.h"
#include "machine/zu_socket.h"
#include "ui/panels/status_panel.h"

#include <mutex>

namespace {

constexpr unsigned dm_refresh = wm_user + 1;
constexpr unsigned dm_socket = wm_user + 2;
constexpr unsigned dm_title = wm_user + 3;

// The two layouts differ in panel width and in the top line of controls. The sizes here are dialog
// units; OnInitDialog later sets the size in pixels when the site exists.
dialog_data site_template(bool eight) {
  dialog_data data;
  data.keys_to_tab = true;
  auto& c = data.controls;
  data.size = {0, 0, eight ? 187 : 139, 127};
  c[CDlgDeviceInfo::on_box] = template_control(control_kind::check_box, "On", {0, 6, 25, 10});
  c[CDlgDeviceInfo::title_control] = template_control(control_kind::edit, "", eight ? dialog_rect{27, 4, 62, 14} : dialog_rect{27, 2, 49, 14});
  // The eight-socket panel is cut to its grid's 248 pixels (165 units), and the group to 4 pixels
  // less in its last column: the lamp stands inside them, beside the empty edit narrowed for it.
  c[CDlgDeviceInfo::lamp_control_id] = lamp_control(eight ? dialog_rect{146, 5, 15, 13} : dialog_rect{122, 1, 15, 13});
  c[CDlgDeviceInfo::unused_control] = template_control(control_kind::edit, "", eight ? dialog_rect{96, 4, 48, 14} : dialog_rect{82, 2, 31, 14});
  c[CDlgDeviceInfo::title_control].read_only = true;
  c[CDlgDeviceInfo::unused_control].read_only = true;
  c[CDlgDeviceInfo::unused_control].centred = true;
  return data;
}

dialog_data group_template() {
  dialog_data data;
  data.keys_to_tab = true;
  data.size = {0, 0, 145, 170};
  return data;
}

// The socket grid of a layout: columns and the width of a column in pixels.
struct socket_grid {
  int columns;
  int width;
};
// Each column gets 2 pixels more in the panel width: (60 + 2) * 4 = 248 for eight sockets, (120 +
// 2) * 2 = 244 otherwise.
socket_grid grid_of(bool eight) { return eight ? socket_grid{4, 60} : socket_grid{2, 120}; }

void raise_every_status(const CZuDevice& site) {
  for (const auto& [name, slot] : site.GetSlotMap()) slot->update_status();
}

}  // namespace

CDlgDeviceInfo::CDlgDeviceInfo(window_system& windows, renderer& shown, prompter& boxes, bool eight,
                               std::weak_ptr<CZuDevice> site)
    : dialog_window(windows, shown, site_template(eight)), CFrontEnd(std::move(site)), m_boxes(boxes), m_eight(eight) {
  on_message(dm_refresh, [this](const window_message& message) { OnRefresh(message.wparam); });
  on_message(dm_socket, [this](const window_message&) { Object(); });
  on_message(dm_title, [this](const window_message&) { OnTitle(); });
  on_command(on_box, [this] { OnBnClickedOn(); });
}

// The window goes while this object is still whole, since a virtual call from the base destructor
// would no longer reach this class's OnDestroy.
CDlgDeviceInfo::~CDlgDeviceInfo() { DestroyWindow(); }

void CDlgDeviceInfo::Retranslate() { control_of(on_box).text = translate_str("On"); }

void CDlgDeviceInfo::set_title(const CZuDevice& site) {
  control_of(title_control).text = site.ZioTag() + (site.IsGood() ? "" : "(BAD)");
}

void CDlgDeviceInfo::set_status_lamp(const CZuDevice& site) {
  // The four named states are the ones handled; another value is logged as fatal and sets no lamp.
  switch (site.GetStatus()) {
    case BAD: show_lamp(*this, lamp_control_id, lamp_bitmap::dark); return;
    case RUNNING: show_lamp(*this, lamp_control_id, lamp_bitmap::blue); return;
    case READY: show_lamp(*this, lamp_control_id, lamp_bitmap::cyan); return;
    case DONE: show_lamp(*this, lamp_control_id, lamp_bitmap::green); return;
    default: BOT_LOG(fatal) << "check 0 failed. ";
  }
}

void CDlgDeviceInfo::OnInitDialog() {
  Retranslate();
  // The socket panels are made inside this one's window.
  changed();
  if (const std::shared_ptr<CZuDevice> site = Object()) {
    // Replaces the "On" set by Retranslate with the site's tag; without a site "On" stays.
    control_of(on_box).text = site->ZioTag();
    control_of(on_box).checked = site->Used();
    set_title(*site);
    // The panels are all made before any is placed, in the order of the slot map, which fixes
    // their places in the grid.
    for (const auto& [name, slot] : site->GetSlotMap())
      m_sockets.push_back(std::make_unique<CDlgDeviceSocketInfo>(windows(), shown(), m_boxes, m_eight, slot));
    const socket_grid grid = grid_of(m_eight);
    for (std::size_t n = 0; n < m_sockets.size(); ++n) {
      CDlgDeviceSocketInfo& socket = *m_sockets[n];
      socket.CreateChild(*this);
      socket.set_pixel_size({grid.width, CDlgDeviceSocketInfo::height});
      // Sockets fill row by row below a 30 pixel strip for the site's own controls. With four
      // columns, socket 5 lands in column 1, row 1: x = 60, y = height + 30.
      socket.MoveWindow({static_cast<int>(n % grid.columns) * grid.width,
                         static_cast<int>(n / grid.columns) * CDlgDeviceSocketInfo::height + 30});
    }
    set_pixel_size({(grid.width + 2) * grid.columns, panel_height});
  }
  if (const std::shared_ptr<CZuDevice> site = Object()) {
    // Comes after the socket panels have been created, so they exist when the slots raise their
    // status.
    raise_every_status(*site);
    set_status_lamp(*site);
  }
  // Connected last, so that notifications meet a panel whose sockets and lamp are set up.
  Connect([this](record notification) { OnSignal(std::move(notification)); });
}

void CDlgDeviceInfo::OnDestroy() {
  // Notifications are cut off before the socket panels go.
  Disconnect();
  m_sockets.clear();
}

void CDlgDeviceInfo::OnSignal(record notification) {
  // A notification without text is dropped whatever its code; an empty text is valid and means a
  // full refresh.
  if (!notification.text) return;
  switch (notification.code) {
    // The progress marks tell themselves apart by their length.
    case ZIO_SIG_REFRESH: PostMessage(dm_refresh, static_cast<std::intptr_t>(notification.text->size())); return;
    case ZIO_SIG_SITE_READY: PostMessage(dm_title); return;
    case ZIO_SIG_SITE_SOCKET: PostMessage(dm_socket, notification.param != 0 ? 1 : 0); return;
    default: return;
  }
}

void CDlgDeviceInfo::OnRefresh(std::intptr_t kind) {
  // The window or the site may be gone by the time a message is handled.
  if (!exists()) return;
  const std::shared_ptr<CZuDevice> site = Object();
  if (!site) return;
  switch (kind) {
    // An empty mark rereads the whole site; the marks of one to four characters change just the
    // lamp, and longer ones are ignored.
    case 0:
      control_of(on_box).checked = site->Used();
      raise_every_status(*site);
      set_status_lamp(*site);
      changed();
      return;
    case 1:
    case 3: show_lamp(*this, lamp_control_id, lamp_bitmap::violet); return;
    case 2: show_lamp(*this, lamp_control_id, lamp_bitmap::yellow); return;
    case 4: show_lamp(*this, lamp_control_id, lamp_bitmap::cyan); return;
    default: return;
  }
}

void CDlgDeviceInfo::OnTitle() {
  if (!exists()) return;
  const std::shared_ptr<CZuDevice> site = Object();
  if (!site) return;
  set_title(*site);
  // The tick is refreshed along with the title, so both show the site at the same moment.
  control_of(on_box).checked = site->Used();
  changed();
}

void CDlgDeviceInfo::OnBnClickedOn() {
  const std::shared_ptr<CZuDevice> site = Object();
  if (!site) return;
  // Carries a journal failure out of the locked block, so that the switch still takes effect and
  // the box waits until later.
  std::exception_ptr journal_failure;
  {
    // Switching the site, resetting its sockets and notifying form one step for other holders of
    // the mutex.
    const std::lock_guard lock(device_mutex);
    const bool ticked = control(on_box).checked;
    journal_failure = journal_switch(ticked, "device_on", "device_off", "device", site->ZioName());
    site->Use(ticked);
    // Slots that are not a CSocket are passed over.
    for (const auto& [name, slot] : site->GetSlotMap())
      if (const auto socket = std::dynamic_pointer_cast<CSocket>(slot)) socket->hunger_reset();
    // Wakes one waiter on device_cond, so it can look at the changed site without delay.
    device_cond.notify_one();
  }
  // The sites' status writes wait for the mutex: the box comes only once it is free.
  show_kept(m_boxes, journal_failure);
}

CDlgDeviceInfoGroup::CDlgDeviceInfoGroup(window_system& windows, renderer& shown, prompter& boxes,
                                         const zu_device_map& sites)
    : dialog_window(windows, shown, group_template()), m_boxes(boxes) {
  // The map's order becomes the order of the panels.
  for (const auto& [name, site] : sites) m_sites.push_back(site);
}

CDlgDeviceInfoGroup::~CDlgDeviceInfoGroup() { DestroyWindow(); }

void CDlgDeviceInfoGroup::OnInitDialog() {
  Retranslate();
  // An empty group keeps its template size and makes no panels.
  if (m_sites.empty()) return;
  changed();
  // Asked once, so the panels and the width worked out below share one layout.
  const bool eight = eight_socket_layout();
  for (const std::weak_ptr<CZuDevice>& site : m_sites)
    m_panels.push_back(std::make_unique<CDlgDeviceInfo>(windows(), shown(), m_boxes, eight, site));
  for (std::size_t i = 0; i < m_panels.size(); ++i) {
    CDlgDeviceInfo& panel = *m_panels[i];
    panel.CreateChild(*this);
    const pixel_point size = panel.pixel_size();
    // Fills column by column: site 0 top left, site 1 below it, site 2 at the top of the second
    // column.
    panel.MoveWindow({size.x * static_cast<int>(i / 2), size.y * static_cast<int>(i % 2)});
  }
  // Rounds up for an odd count: five sites need (5 + 1) / 2 = 3 columns.
  const int columns = static_cast<int>((m_panels.size() + 1) / 2);
  const socket_grid grid = grid_of(eight);
  // Three columns of the eight-socket layout are 3 * 248 - 4 = 740 pixels wide.
  set_pixel_size({columns * (grid.width + 2) * grid.columns - 4, group_height});
}

// The site panels are children of this window and are released along with it.
void CDlgDeviceInfoGroup::OnDestroy() { m_panels.clear(); }
