// The reject (NG) tray that receives failed parts, tag "NG1". Its corners are never taught: they
// follow from a configured origin (option ng_corner_ord, or configuration key ng_tray_ord on the
// models whose table says so), the tray's outer size (configuration key ng_tray_size, "<x> <y>" in
// mm) and its own rows and columns (options io_trashtray_rows and io_trashtray_cols), and are
// written back to the settings store at every configuration load. Its columns run from the origin
// towards smaller x, its rows towards larger y, one pitch from each edge. Every run start reloads
// and rebuilds it, so changes take effect at the next run; a full tray asks for replacement unless
// the machine runs unattended (ng_unattended).
//
// Threads: as the manual tray.
#pragma once

#include "media/zio_manual_tray.h"

#include <atomic>
#include <cstdint>

class CTrashTray : public CManualTray {
public:
  using CManualTray::CManualTray;

  double z_place_gap() override { return 0.0; }
  double z_pick_gap() override { return 0.0; }
  double Pick_Angle() override { return 0.0; }
  // Option io_place_angle_at_ng.
  double Place_Angle() override;
  // Origin, size and counts, then the three corners stored and reloaded. BE_GENERIC "not a proper
  // conf string." unless the size is two numbers separated by one blank or tab; a part that is not
  // entirely a number raises boost::bad_lexical_cast; the counts and corners stay then.
  void conf_load() override;
  // conf_load, build, calc, rehash.
  void Begin() override;
  // Nothing with ng_unattended; else BE_GENERIC "Please replace the NG1 with a new one.".
  void eXchng() override;
  int EndPlace() override { return 0; }
  int Row() override { return trash_rows; }
  int Col() override { return trash_cols; }

private:
  std::atomic<std::int32_t> trash_rows{0};
  std::atomic<std::int32_t> trash_cols{0};
};
