// The makers of the panels in the run views' slots: the programmer group, the nozzle group, the
// tape feeders, the tubes and the trays, each made when the registry holds its object at the
// view's build, and the camera panel in display mode, made always. GUI thread only.
#pragma once

#include "ui/run/run_panels.h"

void set_status_panel_makers(run_panel_row& row);
