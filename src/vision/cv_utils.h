// The chip-in-slot check: with the carried camera, is there a part in a cell of a medium? The
// scenario follows the cell's medium; a tape feeder in is stepped until the check sees a part.
//
// Threads: the caller's (the job thread for run modes, the GUI thread for the scenario alone); no
// lock of its own, the head and the vision object take theirs.
#pragma once

#include "vision/zu_vision.h"

#include <memory>

class CSlot;
class CZuHead;

// The vision object and the head that a check or run works with; BE_GENERIC "no vision object." and
// "no head." on a machine without them.
std::shared_ptr<CZuVision> vision_or_raise();
std::shared_ptr<CZuHead> head_or_raise();

// none for a cell without medium or of a medium the check has no scenario for.
CZuVision::SCENARIO cv_scenario_for_slot(const std::shared_ptr<CSlot>& slot);
// The scenario that centres the camera on such a cell by vision: as above, but a tray's cell is
// an input cell; none likewise.
CZuVision::SCENARIO cv_auto_pos_scenario_for_slot(const std::shared_ptr<CSlot>& slot);
// True with a part in the cell, false for an empty one; BE_GENERIC when the vision cannot decide.
bool cv_check_chip_in_slot(const std::shared_ptr<CSlot>& slot);
// Returns with a part in the cell, stepping a tape feeder in as needed; BE_GENERIC otherwise.
void cv_make_chip_inside_slot(const std::shared_ptr<CSlot>& slot);
void cv_make_chip_inside_slot_reelin(const std::shared_ptr<CSlot>& slot);
