// The programmer sites of the Automatic view: CDlgDeviceInfoGroup holds one CDlgDeviceInfo per
// site, two a column in the sites' name order; each site panel shows the site's tag with "(BAD)",
// a lamp that follows the site's status and the progress marks of its exchanges with the
// programmer-device server, its "On" check, and the panels of its sockets (four or eight a site as
// machine_io_model lays them out).
//
// The site's notices arrive on the raising thread and only post panel messages; the rest runs on
// the GUI thread. The switch holds the sites' mutex while it journals and switches, and shows a
// journal failure only after releasing it.
#pragma once

#include "machine/zu_registry.h"
#include "sites/zu_device.h"
#include "ui/panels/socket_panel.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CDlgDeviceInfo : public dialog_window, public CFrontEnd<CZuDevice, ZIO_SIG>, public CDlgPs {
public:
  static constexpr int on_box = 1160;
  static constexpr int title_control = 1159;
  static constexpr int lamp_control_id = 1150;
  static constexpr int unused_control = 1161;
  static constexpr int panel_height = 171;

  // Template 624 in the eight-socket layout, 573 otherwise.
  CDlgDeviceInfo(window_system& windows, renderer& shown, prompter& boxes, bool eight, std::weak_ptr<CZuDevice> site);
  ~CDlgDeviceInfo() override;

  void OnSignal(record notification) override;
  void Retranslate() override;

  const std::vector<std::unique_ptr<CDlgDeviceSocketInfo>>& sockets() const { return m_sockets; }

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnRefresh(std::intptr_t kind);
  void OnTitle();
  void OnBnClickedOn();
  void set_title(const CZuDevice& site);
  void set_status_lamp(const CZuDevice& site);

  prompter& m_boxes;
  bool m_eight;
  std::vector<std::unique_ptr<CDlgDeviceSocketInfo>> m_sockets;
};

class CDlgDeviceInfoGroup : public dialog_window, public CDlgPs {
public:
  static constexpr int group_height = 342;

  CDlgDeviceInfoGroup(window_system& windows, renderer& shown, prompter& boxes, const zu_device_map& sites);
  ~CDlgDeviceInfoGroup() override;

  void Retranslate() override {}
  const std::vector<std::unique_ptr<CDlgDeviceInfo>>& panels() const { return m_panels; }

private:
  void OnInitDialog() override;
  void OnDestroy() override;

  prompter& m_boxes;
  std::vector<std::weak_ptr<CZuDevice>> m_sites;
  std::vector<std::unique_ptr<CDlgDeviceInfo>> m_panels;
};
