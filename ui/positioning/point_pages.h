// The three point pages of the nozzle page group, each a teaching page: its move command brings the
// carried camera over its point and makes it the active page, and the next teaching command on any
// page deactivates it (the vision muted, its save buttons disabled).
//
// CDlgRefPointPos teaches the reference point, the head's own taught point ("Ref.ord"), from which
// the nozzle offsets are measured. CDlgNgPos teaches the reject-tray corner, option
// ng_corner_ord. CDlgNozzlesExtra teaches the rally point, option rally_point_ord, and probes it
// with every nozzle to store the nozzle z offsets (option nozzle_z_offsets). The last two show
// their option's every change, whoever makes it; an option text that is not three numbers shows
// empty fields (and a log record), and their moves then end with the parse error in a box.
//
// Every command that moves the head refuses while a job runs ("Machine is busy."): the head is the
// job's then, and the window would block until the job ends.
//
// GUI thread only; the option slots post from the setter's thread.
#pragma once

#include "machine/zu_active.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <string>

class CDlgRefPointPos : public dialog_window, public CActiveObj, public CDlgPs {
public:
  static constexpr int x_edit = 1004;
  static constexpr int y_edit = 1162;
  static constexpr int ref_point_button = 1161;
  static constexpr int save_button = 1107;
  static constexpr int fixed_camera_button = 1163;
  static constexpr int x_label = 1227;
  static constexpr int y_label = 1228;
  static constexpr int group_box = 1244;

  CDlgRefPointPos(window_system& windows, renderer& shown, prompter& boxes);
  ~CDlgRefPointPos() override;

  void Retranslate() override;
  void Deactivate() override;

  void OnBnClickedRefPoint();
  void OnBnClickedSave();
  void OnBnClickedFixedCamera();

private:
  void OnInitDialog() override;
  void refresh();

  prompter& m_boxes;
};

// What the two option pages share: the x, y (and z) fields of an option's point, refreshed on every
// change of that option.
class option_point_page : public dialog_window, public CActiveObj {
public:
  static constexpr int x_edit = 1004;
  static constexpr int y_edit = 1162;

protected:
  option_point_page(window_system& windows, renderer& shown, prompter& boxes, dialog_data data, std::string option,
                    int z_edit);
  void OnInitDialog() override;
  void OnDestroy() override;
  // The option's text read anew into the fields; empty fields for a text that is not three numbers.
  void refresh();
  // Release of the active page, the buttons enabled, the guarded move, then the page made active
  // (also after a machine error of the move). Refused while a job runs.
  void go(std::initializer_list<int> enabled, const std::function<void()>& move);
  void command(const std::function<void()>& body);

  prompter& m_boxes;

private:
  std::string m_option;
  int m_z_edit;
  waiting_connection m_options;
};

class CDlgNgPos : public option_point_page {
public:
  static constexpr int z_edit = 1164;
  static constexpr int corner_button = 1311;
  static constexpr int save_button = 1107;
  static constexpr int group_box = 1108;

  CDlgNgPos(window_system& windows, renderer& shown, prompter& boxes);
  ~CDlgNgPos() override;

  void Deactivate() override;

  void OnBnClickedCorner();
  void OnBnClickedSave();

private:
  void OnInitDialog() override;
};

class CDlgNozzlesExtra : public option_point_page {
public:
  static constexpr int mark_button = 1312;
  static constexpr int save_button = 1107;
  static constexpr int calibrate_button = 1268;
  static constexpr int clear_button = 1269;
  static constexpr int group_box = 1109;

  CDlgNozzlesExtra(window_system& windows, renderer& shown, prompter& boxes);
  ~CDlgNozzlesExtra() override;

  void Deactivate() override;

  void OnBnClickedMark();
  void OnBnClickedSaveMark();
  void OnBnClickedCalibrate();
  void OnBnClickedClear();

private:
  void OnInitDialog() override;
  void calibrate();
};
