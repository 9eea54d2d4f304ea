// Sizes and fonts: a template's font as the system has it, dialog units in pixels by a font's base
// units, the layer's pixels on the screen, what a caption needs (wx_renderer.h), a title that fits
// its title bar, and GTK's controls made as compact as the platform's for the templates' sizes.
#pragma once

#include "ui/window/surfaces.h"

#include <string>

#include <wx/font.h>
#include <wx/gdicmn.h>

class wxTopLevelWindow;

namespace wx_internal {

// The font a template names, at its size: its face when the system has it, else the system's
// fixed-pitch face for a typewriter face ("Courier New"), and for the platform's dialog faces ("MS
// Shell Dlg", "Microsoft Sans Serif") a narrow sans, sized so that its letters are as wide on
// average as those of the platform's dialog face (Tahoma, 5.65 pixels at 8 points): the templates'
// widths were made for those. Without that face the system gives its own sans in its place.
wxFont template_font(const std::string& face, int point_size);
wxFont template_font(const dialog_data& data);

// A font's base units as the platform takes them for a dialog: the average width of the letters,
// rounded, and the height of a line.
wxSize base_units(const wxFont& font);

// Dialog units in pixels of the base units.
wxRect unit_rect(const dialog_rect& r, wxSize base);

// The layer's pixels, those of the templates' font at base units 6 x 13, on the screen: scaled by
// the base units of that font as the screen shows it. Each length rounds down, so that two
// rectangles that meet in the layer's pixels never overlap on the screen.
class screen_scale {
public:
  screen_scale() : m_base(base_units(template_font("MS Shell Dlg", 8))) {}
  int x(int pixels) const { return pixels * m_base.x / 6; }
  int y(int pixels) const { return pixels * m_base.y / 13; }
  double x_factor() const { return m_base.x / 6.0; }
  double y_factor() const { return m_base.y / 13.0; }
  wxPoint point(pixel_point p) const { return {x(p.x), y(p.y)}; }
  wxSize size(pixel_point p) const { return {x(p.x), y(p.y)}; }
  wxRect rect(const dialog_rect& r) const { return {x(r.x), y(r.y), x(r.width), y(r.height)}; }
  // A panel template's dialog units as the layer lays them out, on the screen.
  wxRect units(const dialog_rect& r, int font_size) const {
    const pixel_point at = dialog_pixels(r.x, r.y, font_size);
    const pixel_point size = dialog_pixels(r.width, r.height, font_size);
    return {point(at), this->size(size)};
  }
  // Screen pixels as the layer's.
  int layer_x(int pixels) const { return pixels * 6 / m_base.x; }

private:
  wxSize m_base;
};

// The process's style for GTK's controls: as compact as the platform's, whose templates give a
// button 14 dialog units and a check box 10. Adwaita's own minimum heights and paddings would not
// fit their captions there.
void make_controls_compact();

// A window manager draws a title in bold beside the window's icon and the title bar's buttons,
// three at most, 40 pixels each at most: a window narrower than that shows its caption cut ("P...").
void fit_title(wxTopLevelWindow& window);

}  // namespace wx_internal
