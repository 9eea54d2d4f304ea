// CDlgHeadPos: the head jog panel at the right edge of the positioning view. It shows the head's x,
// y and z (two decimals), re-read after every motion event; jogs the head by the chosen step (Left
// is X plus, Front Y plus, Up Z plus); moves the camera to a typed x/y and the head to a typed z;
// and sends the camera to the maintenance position (M.), which first releases the active teaching
// page. Every move is refused while a job runs and when the body check fails; a machine error is
// shown and the panel stays. The head's own notifications are ignored.
//
// GUI thread only; the motion event posts the refresh from any thread.
#pragma once

#include "motion/zu_head.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <array>
#include <memory>

class CDlgHeadPos : public dialog_window, public CFrontEnd<CZuHead, SLOT_SIG>, public CDlgPs {
public:
  static constexpr int x_edit = 1115;
  static constexpr int y_edit = 1116;
  static constexpr int z_edit = 1005;
  static constexpr int go_xy_button = 1193;
  static constexpr int go_z_button = 1194;
  static constexpr int maintenance_button = 1195;
  static constexpr int rear_button = 1050;
  static constexpr int front_button = 1051;
  static constexpr int left_button = 1052;
  static constexpr int right_button = 1053;
  static constexpr int up_button = 1054;
  static constexpr int down_button = 1055;
  static constexpr int xy_group = 1242;
  static constexpr int z_group = 1243;
  // The step buttons in step order.
  static constexpr std::array<int, 6> xy_steps = {1145, 1089, 1098, 1091, 1092, 1093};
  static constexpr std::array<int, 4> z_steps = {1094, 1095, 1096, 1097};

  CDlgHeadPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuHead> head);
  ~CDlgHeadPos() override;

  void OnSignal(record) override {}
  void Retranslate() override;

  void OnBnClickedRear();
  void OnBnClickedFront();
  void OnBnClickedLeft();
  void OnBnClickedRight();
  void OnBnClickedUp();
  void OnBnClickedDown();
  void OnBnClickedGoXY();
  void OnBnClickedGoZ();
  void OnBnClickedM();

private:
  enum class jog_axis { xy, z };
  using jog_move = long (CZuHead::*)(double);

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnRefresh();
  void show_position(CZuHead& head);
  // The step of the group's checked button, logged as its coefficient.
  double step_of(jog_axis axis);
  void jog(jog_axis axis, jog_move move, bool logs_unit = false);
  // The edit's text as a finite number; an error box otherwise.
  std::optional<double> typed_number(int edit);

  prompter& m_boxes;
  waiting_connection m_motion;
};
