/*
 * Derives the ancillary tray's geometry from its one taught corner and the main tray's three
 * corners. A configuration load reads the taught corner through the manual tray, stores all three
 * corners and loads again, so that the tray works with the derived ones. Counts and fill order
 * come from settings of its own.
 */
#include "media/zio_ancillary_tray.h"

#include "base/botex.h"
#include "machine/zu_registry.h"
#include "options/options.h"
#include "store/config.h"

namespace {

constexpr double quarter_turn = 90.0;

}  // namespace

// The sum is not wrapped: an option of 300 gives 390.
double CAncillaryTray::Pick_Angle() { return option_io_pick_angle_value() + quarter_turn; }

double CAncillaryTray::Place_Angle() { return option_io_place_angle_value() + quarter_turn; }

void CAncillaryTray::conf_load() {
  CManualTray::conf_load();
  // A closed tray has no taught corner to derive from; Open loads the configuration again.
  const auto upper_left = retrieve_northwest();
  if (!upper_left) return;
  const auto main_tray = zu_tray();
  if (!main_tray) BOT_THROW(BE_GENERIC, "the ancillary tray needs the main tray, and there is none.");
  const auto main_ul = main_tray->retrieve_northwest();
  const auto main_ur = main_tray->retrieve_northeast();
  const auto main_lr = main_tray->retrieve_southeast();
  if (!main_ul || !main_ur || !main_lr)
    BOT_THROW(BE_GENERIC, "the ancillary tray needs the corners of the main tray, which is closed.");
  const int main_columns = option_io_tray_cols_value();
  // One main column has no column pitch, which the ancillary rows take over.
  if (main_columns < 2)
    BOT_THROW(BE_GENERIC, "the ancillary tray takes its pitch from a main tray of two columns at least.");

  // With main corners (0,0), (90,0), (90,60), 10 main columns and 4 ancillary rows, d is 60, e is
  // -90 and s is 3 * -90 / 9 = -30. A taught corner at (200,10) then gives (140,10) and (140,-20).
  const double d = main_lr->y - main_ur->y;
  const double e = main_ul->x - main_ur->x;
  const double s = (option_io_ancillary_tray_rows_value() - 1) * e / (main_columns - 1);
  const zu_point_t u = *upper_left;
  store_corners({u, zu_point_t(u.x - d, u.y, u.z), zu_point_t(u.x - d, u.y + s, u.z)});
  CManualTray::conf_load();
}

int CAncillaryTray::Open() {
  CManualTray::Open();
  // The flags are set after the manual tray's Open, because the corners are retrieved from the
  // opened tray.
  retrieve_northeast()->camera_reachable_set(false);
  retrieve_southeast()->camera_reachable_set(false);
  return 0;
}

int CAncillaryTray::Row() { return option_io_ancillary_tray_rows_value(); }

int CAncillaryTray::Col() { return option_io_ancillary_tray_cols_value(); }

std::string CAncillaryTray::Dir() { return conf_ancillary_tray_direction(); }
