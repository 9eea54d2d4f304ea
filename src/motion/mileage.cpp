#include "motion/mileage.h"

#include "base/debug.h"
#include "store/running.h"

#include <cmath>
#include <mutex>

namespace mileage {
namespace {

std::mutex totals_mutex;
totals current;

}  // namespace

void mileage_init() {
  scope_tracer tracer("mileage::mileage_init");
  totals loaded;
  loaded.x = running_get_double("mileage_x", 0.0);
  loaded.y = running_get_double("mileage_y", 0.0);
  loaded.xy = running_get_double("mileage_xy", 0.0);
  loaded.z = running_get_double("mileage_z", 0.0);
  loaded.times_z = running_get_int64("times_z", 0);
  loaded.times_xy = running_get_int64("times_xy", 0);
  const std::lock_guard lock(totals_mutex);
  current = loaded;
}

void mileage_save() {
  const std::lock_guard lock(totals_mutex);
  running_set_double("mileage_x", current.x);
  running_set_double("mileage_y", current.y);
  running_set_double("mileage_xy", current.xy);
  running_set_double("mileage_z", current.z);
  running_set_int64("times_z", current.times_z);
  running_set_int64("times_xy", current.times_xy);
}

totals mileage_get() {
  const std::lock_guard lock(totals_mutex);
  return current;
}

void mileage_add_xy(double x0, double y0, double x, double y) {
  const double dx = std::fabs(x - x0);
  const double dy = std::fabs(y - y0);
  const std::lock_guard lock(totals_mutex);
  current.xy += std::sqrt(dx * dx + dy * dy);
  current.x += dx;
  current.y += dy;
  ++current.times_xy;
}

void mileage_add_z(double z0, double z) {
  const std::lock_guard lock(totals_mutex);
  current.z += std::fabs(z - z0);
  ++current.times_z;
}

}  // namespace mileage
