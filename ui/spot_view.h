// What the pages of one spot show, the spot page (CDlgSpotPos) and the gate guard's XY page
// (CDlgXYPos) alike: a group titled "<medium>:<spot>" around the spot's x, y and z in read-only
// edits with two decimals, re-read when the spot or the head announces a position change.
//
// GUI thread only, except spot_position_notice, which the observers call on the raising thread.
#pragma once

#include "machine/zu_slot.h"
#include "ui/dialog_window.h"

#include <string>

inline constexpr int spot_title_group = 1087;
inline constexpr int spot_x_edit = 1103;
inline constexpr int spot_y_edit = 1104;
inline constexpr int spot_z_edit = 1105;

// The title group (at `group` in dialog units) with the "X:", "Y:" and "Z:" edits inside it.
void add_spot_view_controls(dialog_data& data, dialog_rect group);
// The title: the medium's name (or tag), ":" and the spot's name; empty without a medium's name.
void show_spot_title(dialog_window& page, const std::string& medium, const CSlot& spot);
void show_spot_position(dialog_window& page, const CSlot& spot);
// A host's refresh: the title by the medium's tag, and the position; nothing once the medium is gone.
void refresh_spot_view(dialog_window& page, const CSlot& spot);
// A position change of the spot or the head (code 3 with its text, empty as it may be).
bool spot_position_notice(const sig_s<SLOT_SIG>& notification);
