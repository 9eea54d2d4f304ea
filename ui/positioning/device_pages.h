// The "Devices" page of the teaching selector. CDlgDevicePosGroup holds one socket page
// CDlgDevicePos per programmer site (site-name order), the buttons D1 to D8 that choose the site
// whose page is on show (labelled with the sites' tags), the title "<tag>[<machine_io_label>]" of
// that site, the clamp buttons when the machine has clamps, and two runs of automatic positioning
// by vision: "Socket Auto Pos." over the shown site's sockets, "All Module Auto Pos." over every
// socket, site by site, each in socket-name order. A run goes to the job thread and the spot pages
// follow their sockets; while a job runs both refuse ("Machine is busy."), since the start would
// hold the window until that job ended. A socket page shows a spot page per socket, four a row.
//
// GUI thread only; the sites' notices are ignored.
#pragma once

#include "machine/zu_registry.h"
#include "sites/zu_device.h"
#include "ui/positioning/clamp_pages.h"
#include "ui/positioning/slot_pages.h"
#include "ui/positioning/spot_page.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <array>
#include <memory>
#include <vector>

class CDlgDevicePos : public dialog_window, public CFrontEnd<CZuDevice, ZIO_SIG>, public CDlgPs {
public:
  CDlgDevicePos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuDevice> site);
  ~CDlgDevicePos() override;

  void OnSignal(record) override {}
  void Retranslate() override {}

  // The run over this site's sockets; over none when the site is gone.
  void SocketAutoPos();
  // The sockets' spot pages in socket-name order.
  const std::vector<std::shared_ptr<CDlgSpotPos>>& spot_pages() const { return m_spots.pages(); }
  std::shared_ptr<CZuDevice> site() const { return Object(); }

private:
  void OnInitDialog() override;
  void OnDestroy() override;

  prompter& m_boxes;
  slot_pages<CDlgSpotPos> m_spots;
};

class CDlgDevicePosGroup : public dialog_window, public CDlgPs {
public:
  static constexpr int all_module_button = 1004;
  static constexpr int socket_button = 1005;
  static constexpr int title_edit = 1067;
  // D1 to D8.
  static constexpr std::array<int, 8> site_buttons = {1056, 1057, 1058, 1059, 1062, 1063, 1064, 1065};
  // Where the clamp buttons stand, by the socket layout, and the group's size, in pixels.
  static constexpr pixel_point clamps_at_eight{850, 200};
  static constexpr pixel_point clamps_at_four{0, 200};
  static constexpr pixel_point group_size{1300, 400};

  CDlgDevicePosGroup(window_system& windows, renderer& shown, prompter& boxes, const zu_device_map& sites);
  ~CDlgDevicePosGroup() override;

  void Retranslate() override;

  // Shows the page of D1 (0) to D8 (7).
  void OnBnClickedSite(std::size_t index);
  void OnBnClickedAllModuleAutoPos();
  void OnBnClickedSocketAutoPos();

  const std::vector<std::shared_ptr<CDlgDevicePos>>& pages() const { return m_pages; }
  CDlgDevicePos* current_page() const { return m_current.lock().get(); }
  // Null without clamps.
  CDlgClampPosGroup* clamps() const { return m_clamps.get(); }

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void ShowProgrammerTitle(const CZuDevice& site);
  void AllModuleAutoPos();

  prompter& m_boxes;
  std::vector<std::weak_ptr<CZuDevice>> m_sites;
  std::vector<std::shared_ptr<CDlgDevicePos>> m_pages;
  std::weak_ptr<CDlgDevicePos> m_current;
  std::shared_ptr<CDlgClampPosGroup> m_clamps;
};
