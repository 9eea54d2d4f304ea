// The controls the renderer draws itself, where GTK has none that shows what the templates ask: the
// lamp, the group box, the grid of cells, the picture and the up-down. Each takes the layer's state
// of its control and repaints only when that changed.
#pragma once

#include "ui/window/surfaces.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/window.h>

namespace wx_internal {

class screen_scale;

// A lamp: the framed square in its colour with its text centred in white.
class lamp_view : public wxWindow {
public:
  lamp_view(wxWindow* parent, int id, wxPoint at, wxSize size);
  void set(const control_state& control);

protected:
  // Its text in the lamp's font.
  wxSize DoGetBestSize() const override;

private:
  static wxFont font();
  void paint();
  wxColour m_colour = *wxWHITE;
  bool m_lit = true;
};

// A group box: its frame and title, the rectangle filled first when it has a fill.
class group_view : public wxWindow {
public:
  group_view(wxWindow* parent, int id, wxPoint at, wxSize size);
  void set(const control_state& control);

protected:
  // Its title where the frame draws it.
  wxSize DoGetBestSize() const override;

private:
  static constexpr int title_indent = 6;
  void paint();
  std::optional<rgb_colour> m_fill;
  std::optional<rgb_colour> m_text;
};

// A grid of cells, drawn off screen and copied in one transfer; the cells are in the layer's pixels.
class grid_view : public wxWindow {
public:
  grid_view(wxWindow* parent, int id, wxPoint at, wxSize size, const screen_scale& scale);
  void set(const control_state& control);

private:
  void paint();
  const screen_scale& m_scale;
  std::vector<grid_cell> m_cells;
};

// A picture stretched over its rectangle, decoded anew at every paint.
class picture_view : public wxWindow {
public:
  picture_view(wxWindow* parent, int id, wxPoint at, wxSize size);
  void set(const control_state& control);

private:
  std::string m_file;
  std::shared_ptr<const picture_bitmap> m_bitmap;
};

// An up-down, drawn as the platform's: two arrows stacked in its rectangle. A press on the upper
// half steps up, on the lower half down, as do the arrow keys. GTK's spin button needs two buttons
// of its own size side by side and would cover what stands beside the template's narrow column.
class updown_view : public wxWindow {
public:
  updown_view(wxWindow* parent, wxPoint at, wxSize size, std::function<void(int)> step);
  bool AcceptsFocus() const override { return IsEnabled(); }

protected:
  // The arrows fit in any rectangle the templates give.
  wxSize DoGetBestSize() const override { return {8, 8}; }

private:
  void paint();
  std::function<void(int)> m_step;
};

}  // namespace wx_internal
