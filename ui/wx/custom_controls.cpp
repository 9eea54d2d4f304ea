/*
 * Paints a handful of controls by hand on plain wx windows. For the four that show layer state,
 * `set` compares the incoming state with the copy kept from last time, stores what differs and
 * calls Refresh; the drawing then happens later, in the paint handler, from that stored copy. The
 * up-down works the other way round: it holds no position and reports presses and arrow keys as +1
 * or -1 through its callback. Best sizes are measured with the font the paint code uses, so a
 * layout can tell whether a caption fits.
 */
#include "ui/wx/custom_controls.h"

#include "ui/wx/layer_values.h"
#include "ui/wx/sizes.h"

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/pen.h>
#include <wx/settings.h>

#include <algorithm>

namespace wx_internal {

lamp_view::lamp_view(wxWindow* parent, int id, wxPoint at, wxSize size) : wxWindow(parent, id, at, size, 0, "lamp") {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
}

void lamp_view::set(const control_state& control) {
  // The label itself serves as the stored text, so all three values must be compared before any is
  // overwritten.
  if (GetLabel() == wx_text(control.text) && m_colour == colour_of(control.colour) && m_lit == control.lit) return;
  SetLabel(wx_text(control.text));
  m_colour = colour_of(control.colour);
  m_lit = control.lit;
  Refresh();
}

wxSize lamp_view::DoGetBestSize() const {
  // wxClientDC wants a non-const window; measuring the text changes nothing in the lamp.
  wxClientDC dc(const_cast<lamp_view*>(this));
  dc.SetFont(font());
  return GetLabel().empty() ? wxSize() : dc.GetTextExtent(GetLabel());
}

// Shared by DoGetBestSize and paint, so the measured text is the drawn text.
wxFont lamp_view::font() { return wxFont(wxFontInfo(36).FaceName("Arial")); }

void lamp_view::paint() {
  // wx requires a paint handler to create its wxPaintDC even when it draws nothing, so this stands
  // before the early return for an unlit lamp.
  wxPaintDC dc(this);
  if (!m_lit) return;
  const wxRect area(GetClientSize());
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(m_colour));
  dc.DrawRectangle(area);
  dc.SetFont(font());
  dc.SetTextForeground(*wxWHITE);
  dc.DrawLabel(GetLabel(), area, wxALIGN_CENTER);
}

group_view::group_view(wxWindow* parent, int id, wxPoint at, wxSize size) : wxWindow(parent, id, at, size, 0, "group") {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
}

void group_view::set(const control_state& control) {
  if (GetLabel() == wx_text(control.text) && m_fill == control.fill && m_text == control.text_colour) return;
  SetLabel(wx_text(control.text));
  m_fill = control.fill;
  m_text = control.text_colour;
  Refresh();
}

wxSize group_view::DoGetBestSize() const {
  wxClientDC dc(const_cast<group_view*>(this));
  dc.SetFont(GetParent()->GetFont());
  const wxSize title = dc.GetTextExtent(GetLabel());
  // Room for the indent on both sides of the title: a title 100 pixels wide asks for 112.
  return {title.x + 2 * title_indent, title.y};
}

void group_view::paint() {
  wxPaintDC dc(this);
  const wxRect area(GetClientSize());
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  if (m_fill) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour_of(*m_fill)));
    dc.DrawRectangle(area);
  }
  // The frame's top edge runs through the middle of the title: with a character height of 16 and
  // an area 100 high, the frame starts at 8 and is 92 high.
  const int line = dc.GetCharHeight() / 2;
  dc.SetPen(*wxGREY_PEN);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(wxRect(area.x, area.y + line, area.width, area.height - line));
  dc.SetFont(GetParent()->GetFont());
  dc.SetTextForeground(m_text ? colour_of(*m_text) : *wxBLACK);
  // The title is drawn last and on a solid background in the fill or parent colour, which blots
  // out the piece of frame line behind it.
  dc.SetTextBackground(m_fill ? colour_of(*m_fill) : GetParent()->GetBackgroundColour());
  dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  dc.DrawText(GetLabel(), area.x + title_indent, area.y);
}

grid_view::grid_view(wxWindow* parent, int id, wxPoint at, wxSize size, const screen_scale& scale)
    : wxWindow(parent, id, at, size, 0, "grid"), m_scale(scale) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
}

void grid_view::set(const control_state& control) {
  if (m_cells == control.cells) return;
  m_cells = control.cells;
  Refresh();
}

void grid_view::paint() {
  wxPaintDC screen(this);
  const wxSize area = GetClientSize();
  // A bitmap cannot be made with an empty size, which a window may have before it is laid out.
  if (area.x <= 0 || area.y <= 0) return;
  wxBitmap picture(area);
  wxMemoryDC dc(picture);
  dc.SetPen(wxPen(wxColour(128, 128, 128)));
  dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
  dc.DrawRectangle(0, 0, area.x, area.y);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(wxColour(40, 40, 40)));
  dc.DrawRoundedRectangle(0, 0, area.x, area.y, 10);
  // Set after the backdrop, which is measured in window pixels, and before the cells, which are in
  // the layer's pixels.
  dc.SetUserScale(m_scale.x_factor(), m_scale.y_factor());
  for (const grid_cell& cell : m_cells) {
    // A cell without a colour keeps what was drawn last.
    if (cell.colour) {
      dc.SetPen(wxPen(colour_of(*cell.colour)));
      dc.SetBrush(wxBrush(colour_of(*cell.colour)));
    }
    // Right and bottom are exclusive: a cell from 10 to 30 is 20 wide.
    dc.DrawRectangle(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top);
  }
  // Back to one to one, so that the copy takes the finished picture pixel for pixel.
  dc.SetUserScale(1, 1);
  screen.Blit(0, 0, area.x, area.y, &dc, 0, 0);
}

picture_view::picture_view(wxWindow* parent, int id, wxPoint at, wxSize size) : wxWindow(parent, id, at, size, 0, "picture") {
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxPaintDC dc(this);
    wxImage image;
    if (m_bitmap && m_bitmap->width > 0 && m_bitmap->height > 0) {
      // The last argument tells wxImage that it does not own the pixels: they stay with `m_bitmap`
      // and are not freed here. A bitmap with a positive size wins over the file.
      image.Create(m_bitmap->width, m_bitmap->height, const_cast<unsigned char*>(m_bitmap->rgb.data()), true);
    } else if (m_file.empty() || !wxFileExists(wx_text(m_file)) || !image.LoadFile(wx_text(m_file))) {
      return;
    }
    const wxSize area = GetClientSize();
    dc.DrawBitmap(wxBitmap(image.Scale(area.x, area.y, wxIMAGE_QUALITY_HIGH)), 0, 0);
  });
}

void picture_view::set(const control_state& control) {
  // The bitmaps are compared by pointer, so new pixels need a new bitmap object to cause a
  // repaint.
  if (control.page == m_file && control.bitmap == m_bitmap) return;
  m_file = control.page;
  m_bitmap = control.bitmap;
  Refresh();
}

// wxWANTS_CHARS brings the arrow keys to this window instead of letting them move the focus.
updown_view::updown_view(wxWindow* parent, wxPoint at, wxSize size, std::function<void(int)> step)
    : wxWindow(parent, wxID_ANY, at, size, wxBORDER_NONE | wxWANTS_CHARS, "updown"), m_step(std::move(step)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    SetFocus();
    // In a window 20 high, a press at 9 steps up and one at 10 steps down.
    m_step(event.GetY() < GetClientSize().y / 2 ? 1 : -1);
  });
  // The second press of a quick pair arrives as a double click, not as another button press;
  // without this handler, fast clicking would lose steps.
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& event) { m_step(event.GetY() < GetClientSize().y / 2 ? 1 : -1); });
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_UP) m_step(1);
    else if (event.GetKeyCode() == WXK_DOWN) m_step(-1);
    else event.Skip();
  });
}

void updown_view::paint() {
  wxPaintDC dc(this);
  const wxSize area = GetClientSize();
  const int half = area.y / 2;
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.DrawRectangle(0, 0, area.x, half);
  dc.DrawRectangle(0, half, area.x, area.y - half);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  // Half the arrow's width, at least 1. For 16 by 24, `half` is 12 and `arm` is min(7, 6) = 6: the
  // upper arrow spans x 2 to 14 with its base at y 9 and its tip at 3, the lower one has its base
  // at 15 and its tip at 21.
  const int arm = std::max(1, std::min(area.x / 2 - 1, half / 2));
  const int middle = area.x / 2;
  const wxPoint up[] = {{middle - arm, half / 2 + arm / 2}, {middle + arm, half / 2 + arm / 2}, {middle, half / 2 - arm / 2}};
  const wxPoint down[] = {{middle - arm, half + half / 2 - arm / 2}, {middle + arm, half + half / 2 - arm / 2},
                          {middle, half + half / 2 + arm / 2}};
  dc.DrawPolygon(3, up);
  dc.DrawPolygon(3, down);
}

}  // namespace wx_internal
