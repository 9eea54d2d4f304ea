// The nozzles of the run views: CDlgNozzleInfoGroup stacks one CDlgNozzleInfo per nozzle of the
// head, each with the nozzle's name, the lamp of the part it holds and the check that takes it into
// or out of use (journalled).
//
// The nozzle's notices arrive on the raising thread and only post panel messages; the rest runs on
// the GUI thread.
#pragma once

#include "machine/zu_registry.h"
#include "motion/zu_nozzle.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <memory>
#include <vector>

class CDlgNozzleInfo : public dialog_window, public CFrontEnd<CZuNozzle, SLOT_SIG>, public CDlgPs {
public:
  static constexpr int title_control = 1126;
  static constexpr int lamp_control_id = 1168;
  static constexpr int on_box = 1217;

  CDlgNozzleInfo(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuNozzle> nozzle);
  ~CDlgNozzleInfo() override;

  void OnSignal(record notification) override;
  void Retranslate() override;

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnPartLamp();
  void OnUsable();
  void OnBnClickedOn();

  prompter& m_boxes;
};

class CDlgNozzleInfoGroup : public dialog_window, public CDlgPs {
public:
  CDlgNozzleInfoGroup(window_system& windows, renderer& shown, prompter& boxes, const zu_nozzle_list& nozzles);
  ~CDlgNozzleInfoGroup() override;

  void Retranslate() override {}
  const std::vector<std::unique_ptr<CDlgNozzleInfo>>& panels() const { return m_panels; }

private:
  void OnInitDialog() override;
  void OnDestroy() override;

  prompter& m_boxes;
  std::vector<std::weak_ptr<CZuNozzle>> m_nozzles;
  std::vector<std::unique_ptr<CDlgNozzleInfo>> m_panels;
};
