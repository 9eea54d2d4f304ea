/*
 * Gives the fixer and the gate guard their taught cells through make_taught_cells, and reads the
 * capability mark's point from the settings.
 */
#include "machine/zu_fixtures.h"

#include "base/device_layouts.h"
#include "base/utils.h"
#include "options/options.h"
#include "store/settings.h"

void CZuFixer::conf_load() { make_taught_cells(device_layout_sockets(option_machine_io_model_value())); }

void CZuGateguard::conf_load() { make_taught_cells({"checkpoint"}); }

void CCpkMark::load() {
  const auto point = parse_position_conf(settings_get_string("cpk_mark.ord", "0 0 0"));
  x = point->x;
  y = point->y;
  z = point->z;
}
