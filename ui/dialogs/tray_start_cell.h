// CDlgTrayStartCell: the modal dialog "First Tray Start Cell" in which the operator gives the row
// and the column of a tray's start cell, both counted from 0 and each from 0 to 100. It only edits
// and checks the two numbers; the opener presets them and applies them after OK. GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"

class CDlgTrayStartCell : public dialog_window {
public:
  static constexpr int row_control = 1124;
  static constexpr int col_control = 1188;
  static constexpr int group_control = 1244;
  static constexpr unsigned highest = 100;

  CDlgTrayStartCell(window_system& windows, renderer& shown, prompter& boxes);

  // Preset by the opener; after OK the numbers entered, after Cancel the presets.
  unsigned row = 0;
  unsigned col = 0;

private:
  void OnInitDialog() override;
  void OnOK();
  // The edit's number from 0 to 100; nothing, after the validation box and with the focus on the
  // edit, when it holds none.
  std::optional<unsigned> read_number(int id);

  prompter& m_boxes;
};
