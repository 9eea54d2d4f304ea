// The head's travel counters: how far the gantry has gone in x, in y, along its xy paths and in z,
// and how many xy and z moves it has made, for the maintenance of the drives. The machine bootstrap
// loads them from the running store (mileage_init); the end of every job run and the machine
// shutdown write them back (mileage_save), before the running values are persisted.
//
// The head's guarded moves add to them on whatever thread moves the head. One lock covers each
// addition and the save, so a save never sees half of a move.
#pragma once

#include <cstdint>

namespace mileage {

struct totals {
  double x = 0;   // mileage_x, mm
  double y = 0;   // mileage_y, mm
  double xy = 0;  // mileage_xy, mm
  double z = 0;   // mileage_z, mm
  std::int64_t times_xy = 0;
  std::int64_t times_z = 0;
};

// Reads the six totals from the running store; an absent key is 0. Raises what the store raises.
void mileage_init();
// Writes the six totals into the running store's cache.
void mileage_save();
// The totals as they stand.
totals mileage_get();

// One xy move from (x0, y0) to (x, y) and one z move from z0 to z, in mm.
void mileage_add_xy(double x0, double y0, double x, double y);
void mileage_add_z(double z0, double z);

}  // namespace mileage
