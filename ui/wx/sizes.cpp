/*
 * Chooses template fonts, turns dialog units into pixels and measures the room captions need. A
 * font from template_font() goes through base_units() to give the width and height by which
 * unit_rect() scales a rectangle. Both the font's narrowing and its base width measure the same 52
 * letters, so they share one notion of average width.
 */
#include "ui/wx/sizes.h"

#include "ui/wx/layer_values.h"
#include "ui/wx/wx_renderer.h"

#include <gtk/gtk.h>

#include <wx/anybutton.h>
#include <wx/arrstr.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/fontenum.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace {

wxSize letters_extent(const wxFont& font) {
  wxMemoryDC dc;
  dc.SetFont(font);
  return dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

// A text's lines in its font; a text taller than a line breaks its lines between words at its
// width, as the platform's does.
wxSize text_needs(const wxStaticText& text) {
  wxClientDC dc(const_cast<wxStaticText*>(&text));
  dc.SetFont(text.GetFont());
  const int line = dc.GetCharHeight();
  // The control's height decides: with a 13-pixel line, a text 26 pixels high wraps, and one of 25
  // keeps each paragraph on one line.
  const bool wraps = text.GetSize().y >= 2 * line;
  int widest = 0;
  int lines = 0;
  const auto end_line = [&](const wxString& shown) {
    widest = std::max(widest, dc.GetTextExtent(shown).x);
    ++lines;
  };
  for (const wxString& paragraph : wxSplit(text.GetLabel(), '\n', '\0')) {
    if (!wraps) {
      end_line(paragraph);
      continue;
    }
    wxString current;
    for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
      const wxString longer = current.empty() ? word : current + " " + word;
      // A single word wider than the control is not split, so the width returned can exceed the
      // control's own.
      if (!current.empty() && dc.GetTextExtent(longer).x > text.GetSize().x) {
        end_line(current);
        current = word;
      } else {
        current = longer;
      }
    }
    // Ends the paragraph's last line; a blank paragraph counts as a line here too.
    end_line(current);
  }
  return {widest, lines * line};
}

}  // namespace

namespace wx_internal {

wxFont template_font(const std::string& face, int point_size) {
  const wxString name = wx_text(face);
  if (!name.empty() && wxFontEnumerator::IsValidFacename(name)) return wxFont(wxFontInfo(point_size).FaceName(name));
  if (name.Lower().Contains("courier")) return wxFont(wxFontInfo(point_size).Family(wxFONTFAMILY_TELETYPE));
  wxFont font(wxFontInfo(point_size).FaceName("DejaVu Sans Condensed"));
  const double average = letters_extent(font).x / 52.0;
  const double platform_average = 5.65 * point_size / 8;
  // Only shrinks the font: at 8 points, an average of 6.2 pixels against 5.65 gives about 7.3
  // points.
  if (average > platform_average) font.SetFractionalPointSize(point_size * platform_average / average);
  return font;
}
wxFont template_font(const dialog_data& data) { return template_font(data.font, data.font_size); }

wxSize base_units(const wxFont& font) {
  wxMemoryDC dc;
  dc.SetFont(font);
  // Halves with rounding: 312 pixels give 12 per letter pair and a base of 6, 338 give 13 and a
  // base of 7.
  return {(letters_extent(font).x / 26 + 1) / 2, dc.GetCharHeight()};
}

wxRect unit_rect(const dialog_rect& r, wxSize base) {
  // Integer division drops fractions: at base 6 x 13, a size of 50 x 14 units becomes 75 x 22
  // pixels.
  return {r.x * base.x / 4, r.y * base.y / 8, r.width * base.x / 4, r.height * base.y / 8};
}

// GTK must be initialised first, as this uses its default settings and default screen.
void make_controls_compact() {
  static constexpr const char* style = R"(
button { min-height: 0; min-width: 0; padding: 1px 4px; }
checkbutton, radiobutton { min-height: 0; padding: 0; }
checkbutton check, radiobutton radio { min-width: 12px; min-height: 12px; margin: 0 3px 0 0; padding: 0; }
entry { min-height: 0; padding: 0 3px; }
combobox button { padding: 0 2px; }
)";
  // A scroll bar that shows only while scrolling hides that a list or a page holds more.
  g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, style, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider.
  g_object_unref(provider);
}

void fit_title(wxTopLevelWindow& window) {
  constexpr int title_bar_buttons = 4 * 40;
  wxClientDC dc(&window);
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
  const int needs = dc.GetTextExtent(window.GetTitle()).x + title_bar_buttons;
  // A 100-pixel title needs 260, so a 200-pixel window grows to 260; the height stays.
  if (window.GetSize().x < needs) window.SetSize(wxSize(needs, window.GetSize().y));
}

}  // namespace wx_internal

wxSize caption_needs(wxWindow* control) {
  if (const auto* text = dynamic_cast<const wxStaticText*>(control)) return text_needs(*text);
  const bool lettered_lamp = control->GetName() == "lamp" && !control->GetLabel().empty();
  const bool captioned = dynamic_cast<wxAnyButton*>(control) || dynamic_cast<wxCheckBox*>(control) ||
                         dynamic_cast<wxRadioButton*>(control) || control->GetName() == "group" || lettered_lamp;
  // wxDefaultSize tells the caller that the control has no caption to measure.
  return captioned ? control->GetBestSize() : wxDefaultSize;
}
