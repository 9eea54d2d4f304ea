// What every part of the renderer shares of the layer: its texts and colours as wx's, and the id the
// layer knows a wx window by (and a radio's group), kept on the window as its client data.
#pragma once

#include "ui/window/surfaces.h"

#include <string>

#include <wx/clntdata.h>
#include <wx/colour.h>
#include <wx/string.h>

class wxWindow;

// The renderer's own parts, apart from the names of the program the module takes the rest from.
namespace wx_internal {

inline wxString wx_text(const std::string& text) { return wxString::FromUTF8(text); }

inline wxColour colour_of(const rgb_colour& c) { return wxColour(c.red, c.green, c.blue); }

struct layer_id : wxClientData {
  explicit layer_id(int value) : value(value) {}
  int value;
  int group = -1;
};

// The window's layer id from now on; a window keeps its group.
layer_id& set_layer_id(wxWindow* window, int id);

}  // namespace wx_internal
