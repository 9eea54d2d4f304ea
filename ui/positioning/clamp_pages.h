// The clamp buttons of the programmer socket pages: CDlgClampPosGroup holds one CDlgClampPos per
// socket clamp of the machine, in clamp-name order, in two rows (the clamps of the sites ending in 1
// over those ending in 2, a column per site letter). A clamp's page shows its name, a lamp (green on,
// red off) and "On" and "Off", which switch the clamp by hand. The lamp is set when the page opens
// and after each switch of its own buttons only: it does not follow a clamp switched elsewhere.
// While a job runs the buttons refuse ("Machine is busy."): the run's sites switch the clamps.
//
// GUI thread only; the clamp's notices are ignored.
#pragma once

#include "machine/zu_registry.h"
#include "sites/zu_clamp.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <memory>
#include <vector>

class CDlgClampPos : public dialog_window, public CFrontEnd<CZuClamp, int>, public CDlgPs {
public:
  static constexpr int name_label = 1180;
  static constexpr int lamp = 1181;
  static constexpr int on_button = 1182;
  static constexpr int off_button = 1183;

  CDlgClampPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuClamp> clamp);
  ~CDlgClampPos() override;

  void OnSignal(record) override {}
  void Retranslate() override;

  void OnBnClickedOn() { switch_clamp(true); }
  void OnBnClickedOff() { switch_clamp(false); }

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void switch_clamp(bool on);

  prompter& m_boxes;
};

class CDlgClampPosGroup : public dialog_window, public CDlgPs {
public:
  CDlgClampPosGroup(window_system& windows, renderer& shown, prompter& boxes, const zu_clamp_map& clamps);
  ~CDlgClampPosGroup() override;

  void Retranslate() override {}
  // The clamps' pages in clamp-name order.
  const std::vector<std::shared_ptr<CDlgClampPos>>& pages() const { return m_pages; }

private:
  void OnInitDialog() override;
  void OnDestroy() override;

  prompter& m_boxes;
  std::vector<std::weak_ptr<CZuClamp>> m_clamps;
  std::vector<std::shared_ptr<CDlgClampPos>> m_pages;
};
