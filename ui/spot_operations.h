// What the teaching pages' automatic operations share: the nozzle z offsets of Auto Height and the
// wait for a clamp to report the state it was switched to. GUI thread only.
#pragma once

#include "sites/zu_clamp.h"
#include "ui/prompter.h"

#include <array>
#include <string>

// The four z offsets of nozzles 0 to 3, separated by single blanks or tabs; BE_GENERIC "abnormal
// position conf" for another count of fields or a field that is not a finite number.
std::array<double, 4> parse_z_offsets(const std::string& text);

// Switches the clamp, then looks every 0.1 s whether it reports that state; after 2 s the error
// box "plc is not responding." and false (the clamp stays switched). A clamp of the PLC may never
// answer, and a window waiting for ever would freeze.
bool switch_clamp_and_wait(CZuClamp& clamp, bool on, prompter& boxes);
