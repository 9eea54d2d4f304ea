// The manual nozzle control: CDlgNozzleCtrl drives one nozzle by hand (turn by a step, back to
// zero, raise, lower, suck, puff, shut) and shows its angle, its cylinder (or gripper) lamp and its
// vacuum lamp; CDlgNozzleCtrlGroup holds one control per nozzle of the machine, two a row. The
// nozzle page group hosts the group below its pages.
//
// A control reaches its nozzle without observing it: the angle follows the program-wide motion
// signal (one refresh posted per event), the lamps a 1 s timer. A failure of a nozzle operation,
// or a step that is not a number, is shown in a box and the control goes on; the turns and the
// cylinder refuse while a job runs, which holds the nozzles then.
//
// GUI thread only, except the motion slot, which posts from the thread that moved an axis.
#pragma once

#include "motion/zu_nozzle.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class CDlgNozzleCtrl : public dialog_window, public CDlgPs, public CFrontEnd_pure<CZuNozzle> {
public:
  static constexpr int title_group = 1126;
  static constexpr int angle_edit = 1199;
  static constexpr int step_edit = 1197;
  static constexpr int step_spin = 1198;
  static constexpr int cw_button = 1040;
  static constexpr int ccw_button = 1041;
  static constexpr int restore_button = 1042;
  static constexpr int cylinder_lamp = 1165;
  static constexpr int vacuum_lamp = 1166;
  static constexpr int ascend_button = 1043;
  static constexpr int descend_button = 1044;
  static constexpr int suck_button = 1045;
  static constexpr int puff_button = 1046;
  static constexpr int shut_button = 1047;
  static constexpr unsigned lamp_timer = 1;
  static constexpr std::chrono::milliseconds lamp_period{1000};

  CDlgNozzleCtrl(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuNozzle> nozzle);
  ~CDlgNozzleCtrl() override;

  void Retranslate() override;

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnTimer();
  void OnRefresh();
  void OnStepSpin();
  void turn(double sign);
  void cylinder(bool up);
  // The nozzle's operation, when the nozzle is still there; a failure in a box.
  void command(const std::function<void(CZuNozzle&)>& operation);

  prompter& m_boxes;
  waiting_connection m_motion;
};

class CDlgNozzleCtrlGroup : public dialog_window {
public:
  CDlgNozzleCtrlGroup(window_system& windows, renderer& shown, prompter& boxes);
  ~CDlgNozzleCtrlGroup() override;

  const std::vector<std::shared_ptr<CDlgNozzleCtrl>>& controls() const { return m_controls; }

private:
  void OnInitDialog() override;
  void OnDestroy() override;

  prompter& m_boxes;
  std::vector<std::shared_ptr<CDlgNozzleCtrl>> m_controls;
};
