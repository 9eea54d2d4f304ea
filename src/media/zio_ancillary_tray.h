// The ancillary tray: a small second tray beside the main tray, turned by 90 degrees and with the
// main tray's pocket pitch. Only its UpperLeftCell is taught; its other two corners are derived
// from that corner and the main tray's corners at every configuration load and stored as the
// corners' positions. Parts at it are turned 90 degrees further than at the main tray. Tag
// "AncTray"; its rows, columns and fill order have options and a configuration key of their own.
//
// Threads: as the manual tray; conf_load reads the main tray's corners under the main tray's lock
// and holds its own only while the corners reload.
#pragma once

#include "media/zio_manual_tray.h"

class CAncillaryTray : public CManualTray {
public:
  using CManualTray::CManualTray;

  double Pick_Angle() override;
  double Place_Angle() override;
  // Derives and stores UpperRightCell and LowerRightCell (and UpperLeftCell, rounded as stored),
  // then reloads the corners; a closed tray only reads its counts. BE_GENERIC, with nothing
  // stored, when there is no main tray, the main tray is closed, or it has one column and so no
  // pitch to take over.
  void conf_load() override;
  // The manual tray's Open; then only UpperLeftCell is reachable by the camera.
  int Open() override;
  int EndPlace() override { return 0; }
  // Options io_ancillary_tray_rows and io_ancillary_tray_cols, read at every call.
  int Row() override;
  int Col() override;
  // Configuration key ancillary_tray_direction.
  std::string Dir() override;
};
