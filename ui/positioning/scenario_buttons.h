// CDlgScenarios: the column of scenario buttons beside the camera panel of the positioning view.
// Each button switches the vision object to its scenario (camera, light and live view of that
// scenario) on a thread of its own and returns at once; the camera panel shows the result through
// its own observer. Quick presses start one switch each, and the last to take the vision object's
// scenario lock wins. Nothing is journalled and the active teaching page stays as it is.
//
// GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/zu_frontend.h"

class CDlgScenarios : public dialog_window, public CDlgPs {
public:
  static constexpr int socket_button = 1297;
  static constexpr int footprint_button = 1298;
  static constexpr int identity_button = 1299;
  static constexpr int output_button = 1300;
  static constexpr int input_button = 1301;

  CDlgScenarios(window_system& windows, renderer& shown);
  ~CDlgScenarios() override;

  void Retranslate() override;

private:
  void OnInitDialog() override;
};
