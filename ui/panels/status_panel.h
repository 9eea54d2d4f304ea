// ui/panels: the panels that both the run views and the Positioning view show (the camera panel, a
// programmer socket's panel) and what every status panel shares.

// What the status panels of the run views share: the seven lamp bitmaps and the lamp a part gives,
// the count and capacity texts of the media panels, and the journalled switch of an "On" check.
// GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

class CHolder;
class CZio;

// The lamp bitmaps by their resource numbers.
enum class lamp_bitmap { cyan = 161, dark = 162, violet = 163, red = 167, blue = 169, yellow = 171, green = 173 };

rgb_colour lamp_colour(lamp_bitmap bitmap);
// The lamp of the part the holder holds: none dark, no result yet cyan, passed green, failed red.
lamp_bitmap part_lamp(const CHolder& holder);

// A lamp control of a template, showing no image.
control_state lamp_control(dialog_rect rect);
// The lamp shows the bitmap, or no image.
void show_lamp(dialog_window& panel, int id, std::optional<lamp_bitmap> bitmap);

// The cell's name and the colour code of a medium's colour notice; nothing, after a log record, for
// a text that is not one.
std::optional<std::pair<std::string, int>> colour_notice(const std::string& text);

// The value with that many decimals ("%.1f" for 1).
std::string to_fixed_text(double value, int decimals);
// "unlimited" unless the capacity is in force, else the capacity.
std::string capacity_text(CZio& medium);

// The journal row of a check box's switch: the event `on_event` when ticked, else `off_event`, of the
// type, from "user", the name as its information. What the journal throws is kept, not shown: a
// switch made under the sites' mutex shows it only once the mutex is released.
std::exception_ptr journal_switch(bool ticked, const std::string& on_event, const std::string& off_event,
                                  const std::string& type, const std::string& name);
// A kept failure shown as a window command's: a machine error in its box, anything else ends the
// process after its box.
void show_kept(prompter& boxes, const std::exception_ptr& failure);
