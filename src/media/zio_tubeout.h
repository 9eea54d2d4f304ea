// The tube feeder out ("TubeOut1"): the output medium that takes passed parts into the mouths of
// up to eight parallel tubes. A part put into a cell does not stay there: EndCellPlace empties the
// cells after a place. Parts go round-robin into the cells in use, counted per cell against the
// capacity; there is no blocking on the output side.
//
// Threads: as the tube feeder in (zio_tubein.h).
#pragma once

#include "media/zio_tubein.h"

class CTubeOut : public CTube {
public:
  using CTube::CTube;

  void conf_load() override { CZio::conf_load(); }
  // Option io_tubeout_cell_number, 1 to 8.
  int GetCellNo() override;
  // Zeroes the per-cell counters, then resets the base.
  void Reset() override;
  // BE_GENERIC "Please replace the TubeOut1 with a new ones." (translated).
  void eXchng() override;
  // The next cell round-robin among the cells in use; BE_GENERIC "All tube/out cell disabled."
  // when there is none.
  std::shared_ptr<CSlot> Place_Current() override;
  // Counts the part at the cell, then advances the base.
  void Place_Next(const std::shared_ptr<CSlot>& filled) override;
  // The settling wait of option tube_out_cell_wait; 0.
  int BeginCellPlace(int, const std::string& cell) override;
  // Unloads every cell that holds a part; 0.
  int EndCellPlace(int, const std::string&) override;
  // The capacity minus every cell's counter; Remnant is the same.
  int Unoccupied() override { return room_left(); }
};
