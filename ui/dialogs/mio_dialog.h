// CDlgMio: the diagnostic window "Mio" with the motion card's raw input and output words and the
// status flags of every axis (motion_io_status) and the UTC time they were taken. The main frame
// makes it once, hidden, at the interface build and shows it for "Mio status"; the text changes
// only with "Refresh". A card that cannot answer shows its error text instead. GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"

class CDlgMio : public dialog_window {
public:
  static constexpr int io_control = 1322;
  static constexpr int refresh_control = 1324;
  static constexpr int time_control = 1323;

  CDlgMio(window_system& windows, renderer& shown);
  void Refresh();

private:
  void OnInitDialog() override { Refresh(); }
};
