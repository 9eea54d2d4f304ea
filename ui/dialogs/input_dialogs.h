// Three small modal dialogs that other windows open for one answer each: the number input of the
// teaching dialogs (CDlgComboInput), how far back the settings are rolled back
// (CDlgClearSettingHistory, which does the rollback on OK) and the operator's confirmation that the
// empty-socket check goes off (DlgNoDeviceCheckConfirm). Each is made on its caller's stack and run
// with DoModal (id_ok or id_cancel). GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"

#include <cstdint>
#include <string>

class CDlgComboInput : public dialog_window {
public:
  static constexpr int combo_control = 1016;
  static constexpr int label_control = 1254;

  CDlgComboInput(window_system& windows, renderer& shown, prompter& boxes);

  // In: the value shown at the start; out, after OK: the number entered.
  double value = 0;
  std::string label;

private:
  void OnInitDialog() override;
  void OnOK();

  prompter& m_boxes;
};

// The seconds rolled back for the choice at that position of the list ("Last 5 minutes", "Last 30
// Minutes", "This setting session", "All time"); the session is the program's run so far.
std::uint32_t rollback_seconds(int position);

class CDlgClearSettingHistory : public dialog_window {
public:
  static constexpr int combo_control = 1016;

  CDlgClearSettingHistory(window_system& windows, renderer& shown);

private:
  void OnInitDialog() override;
  void OnOK();
};

class DlgNoDeviceCheckConfirm : public dialog_window {
public:
  static constexpr int text_control = 1313;
  static constexpr int risk_control = 1217;

  DlgNoDeviceCheckConfirm(window_system& windows, renderer& shown);

  // After OK: whether the risk box was ticked.
  bool confirmed = false;

private:
  void OnInitDialog() override;
};
