/*
 * Builds the pages for teaching sockets site by site and starts automatic positioning from them.
 * The group holds weak references to the sites and, on opening, makes one child page per site,
 * stacked in the same place and shown one at a time. Each page in turn makes a spot page for every
 * socket of its site. The index k ties a site button to its page and its site, so m_sites and
 * m_pages must keep the same order. The run over one site follows the weak pointer to the current
 * page, while the run over all sites reads the registry afresh.
 */
#include "ui/positioning/device_pages.h"

#include "base/debug.h"
#include "base/locale.h"
#include "base/utils.h"
#include "options/options.h"
#include "run/bnw_cali.h"
#include "ui/panels/socket_panel.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/window/ui_catch.h"

#include <string>

namespace {

// Sets both the wrap of the spot pages and the width of the window around them, so the two cannot
// drift apart.
constexpr std::size_t sockets_a_row = 4;
// Room for the socket pages' thin border.
constexpr int border = 5;
constexpr int site_radio_group = 1;

dialog_data group_data() {
  dialog_data data = page_template(798, 205);
  data.controls[CDlgDevicePosGroup::all_module_button] =
      template_control(control_kind::button, "All Module Auto Pos.", {592, 78, 72, 14});
  data.controls[CDlgDevicePosGroup::socket_button] =
      template_control(control_kind::button, "Socket Auto Pos.", {676, 78, 58, 14});
  control_state title = template_control(control_kind::edit, "", {591, 7, 100, 14});
  title.read_only = true;
  data.controls[CDlgDevicePosGroup::title_edit] = std::move(title);
  // The buttons fill columns of two, top before bottom: k = 0 stands at {591, 33}, k = 1 below it
  // at {591, 52}, k = 2 at {627, 33} and k = 7 at {699, 52}. They start hidden, and OnInitDialog
  // shows one for each page it has made.
  for (std::size_t k = 0; k < CDlgDevicePosGroup::site_buttons.size(); ++k) {
    const int column = static_cast<int>(k / 2);
    const dialog_rect at{591 + 36 * column, k % 2 == 0 ? 33 : 52, 34, 15};
    std::string caption = "D";
    caption += std::to_string(k + 1);
    control_state button = template_control(control_kind::radio, caption, at);
    button.group = site_radio_group;
    button.shown = false;
    data.controls[CDlgDevicePosGroup::site_buttons[k]] = std::move(button);
  }
  return data;
}

// Flattens the site's map into a list in map order. The list holds shared pointers, so the sockets
// stay alive as long as the list does.
std::vector<std::shared_ptr<CSlot>> sockets_of(const CZuDevice& site) {
  std::vector<std::shared_ptr<CSlot>> sockets;
  for (const auto& [name, socket] : site.GetSlotMap()) sockets.push_back(socket);
  return sockets;
}

}  // namespace

// ---- the socket page of one site ------------------------------------------------------------------

CDlgDevicePos::CDlgDevicePos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuDevice> site)
    : dialog_window(windows, shown, page_template(588, 205)), CFrontEnd(std::move(site)), m_boxes(boxes) {}

// Done here and not left to the base destructor, where a virtual call would no longer reach this
// class's OnDestroy and m_spots would already be gone.
CDlgDevicePos::~CDlgDevicePos() { DestroyWindow(); }

void CDlgDevicePos::OnInitDialog() {
  Retranslate();
  const std::shared_ptr<CZuDevice> site = Object();
  if (!site) {
    BOT_LOG(fatal) << "weird pointer : CDlgDevicePos::OnInitDialog";
    return;
  }
  // The spot pages are made inside this window.
  changed();
  const CSlotFactory::slot_map sockets = site->GetSlotMap();
  m_spots.build(*this, windows(), shown(), m_boxes, sockets, sockets_a_row);
  // The last spot page stands for the size of them all. Without sockets the size is zero and the
  // window shrinks to the border, 5 by 5 pixels.
  const pixel_point spot = m_spots.pages().empty() ? pixel_point{} : m_spots.pages().back()->pixel_size();
  // Four sockets still fit one row; a fifth adds the second row and doubles the height apart from
  // the border.
  const int rows = sockets.size() > sockets_a_row ? 2 : 1;
  set_pixel_size({static_cast<int>(sockets_a_row) * spot.x + border, rows * spot.y + border});
  Connect([this](record notification) { OnSignal(std::move(notification)); });
}

void CDlgDevicePos::OnDestroy() {
  Disconnect();
  m_spots.destroy();
}

void CDlgDevicePos::SocketAutoPos() {
  const std::shared_ptr<CZuDevice> site = Object();
  // The sockets are collected at the moment of the click, so the run works on the site's map as it
  // is then.
  cali::f_fancy_auto_pos_start(site ? sockets_of(*site) : std::vector<std::shared_ptr<CSlot>>{}, CZuVision::socket_cell);
}

// ---- the group of the sites ---------------------------------------------------------------------

CDlgDevicePosGroup::CDlgDevicePosGroup(window_system& windows, renderer& shown, prompter& boxes, const zu_device_map& sites)
    : dialog_window(windows, shown, group_data()), m_boxes(boxes) {
  for (const auto& [name, site] : sites) m_sites.push_back(site);
}

CDlgDevicePosGroup::~CDlgDevicePosGroup() { DestroyWindow(); }

void CDlgDevicePosGroup::Retranslate() {
  retranslate_controls(*this, {{all_module_button, "All Modules Auto Pos."}, {socket_button, "Socket Auto Pos."}});
}

void CDlgDevicePosGroup::OnInitDialog() {
  Retranslate();
  // The socket pages are made inside this window.
  changed();
  for (const std::weak_ptr<CZuDevice>& site : m_sites) {
    auto made = std::make_shared<CDlgDevicePos>(windows(), shown(), m_boxes, site);
    // Hidden before its window is created, since all pages lie at {0, 0} and would cover one
    // another.
    made->ShowWindow(false);
    made->CreateChild(*this);
    made->MoveWindow({0, 0});
    m_pages.push_back(std::move(made));
  }
  // Bounded by both lists: with three sites D1 to D3 appear, and a page past the eighth would have
  // no button. A site that has gone leaves its button with the caption from the template.
  for (std::size_t k = 0; k < site_buttons.size() && k < m_pages.size(); ++k) {
    set_shown(site_buttons[k], true);
    if (const std::shared_ptr<CZuDevice> site = m_pages[k]->site()) set_text(site_buttons[k], utf8_to_ansi(site->ZioTag()));
    else BOT_LOG(fatal) << "weird pointer";
  }
  if (!m_pages.empty()) {
    m_current = m_pages.front();
    if (const std::shared_ptr<CZuDevice> site = m_pages.front()->site()) {
      m_pages.front()->ShowWindow(true);
      ShowProgrammerTitle(*site);
    }
    check_radio(site_buttons.front());
  } else {
    BOT_LOG(fatal) << "weird pointer";
  }
  // The clamp group is made just when there are clamps, so m_clamps may be null and its users must
  // test it.
  if (const zu_clamp_map clamps = zu_clamps(); !clamps.empty()) {
    m_clamps = std::make_shared<CDlgClampPosGroup>(windows(), shown(), m_boxes, clamps);
    m_clamps->CreateChild(*this);
    m_clamps->MoveWindow(eight_socket_layout() ? clamps_at_eight : clamps_at_four);
  }
  set_pixel_size(group_size);
  // Handlers are attached to all eight buttons, and those without a page are disabled. Each lambda
  // copies k, because the loop variable is gone by the time of a click.
  for (std::size_t k = 0; k < site_buttons.size(); ++k) {
    set_enabled(site_buttons[k], k < m_pages.size());
    on_command(site_buttons[k], [this, k] { OnBnClickedSite(k); });
  }
  on_command(all_module_button, [this] { OnBnClickedAllModuleAutoPos(); });
  on_command(socket_button, [this] { OnBnClickedSocketAutoPos(); });
}

// The child windows are destroyed while the group still owns them; the lists are emptied
// afterwards.
void CDlgDevicePosGroup::OnDestroy() {
  if (m_clamps) m_clamps->DestroyWindow();
  m_clamps.reset();
  for (const std::shared_ptr<CDlgDevicePos>& page : m_pages) page->DestroyWindow();
  m_current.reset();
  m_pages.clear();
}

void CDlgDevicePosGroup::ShowProgrammerTitle(const CZuDevice& site) {
  set_text(title_edit, utf8_to_ansi(site.ZioTag() + "[" + option_machine_io_label_value() + "]"));
}

void CDlgDevicePosGroup::OnBnClickedSite(std::size_t index) {
  // The old page is hidden first because the new one takes the same place. The lock yields null
  // when no page is current.
  if (const std::shared_ptr<CDlgDevicePos> current = m_current.lock()) current->ShowWindow(false);
  if (index >= m_pages.size()) return;
  const std::shared_ptr<CDlgDevicePos>& chosen = m_pages[index];
  m_current = chosen;
  chosen->ShowWindow(true);
  check_radio(site_buttons[index]);
  if (const std::shared_ptr<CZuDevice> site = chosen->site()) ShowProgrammerTitle(*site);
}

void CDlgDevicePosGroup::OnBnClickedSocketAutoPos() {
  // Asked before the run is started, so a refused click changes nothing.
  if (!machine_idle(m_boxes)) return;
  ui_catch(m_boxes, command_clauses, [this] {
    if (const std::shared_ptr<CDlgDevicePos> current = m_current.lock()) current->SocketAutoPos();
  });
}

void CDlgDevicePosGroup::OnBnClickedAllModuleAutoPos() {
  if (!machine_idle(m_boxes)) return;
  ui_catch(m_boxes, command_clauses, [this] { AllModuleAutoPos(); });
}

void CDlgDevicePosGroup::AllModuleAutoPos() {
  std::vector<std::shared_ptr<CSlot>> sockets;
  // Walks the registry and not m_sites, so the run covers the sites registered at the click. Two
  // sites with four sockets each give one list of eight, the first site's four in front, and a
  // single run is started for them all.
  for (const auto& [name, site] : zu_devices()) {
    const std::vector<std::shared_ptr<CSlot>> of_site = sockets_of(*site);
    sockets.insert(sockets.end(), of_site.begin(), of_site.end());
  }
  cali::f_fancy_auto_pos_start(sockets, CZuVision::socket_cell);
}
