// The control set: the controls of a dialog or a panel made as wx controls (buttons, boxes,
// radios, edits, combos, lists, texts, links, pages and the renderer's own controls) from the
// layer's data on a parent window, brought up to date with each change, and the operator's clicks,
// ticks and typing posted back to the layer.
#pragma once

#include "ui/window/surfaces.h"
#include "ui/window/window_system.h"
#include "ui/wx/page_view.h"

#include <functional>
#include <map>
#include <memory>

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxListCtrl;
class wxRadioButton;
class wxWebView;
class wxWindow;

namespace wx_internal {

class screen_scale;

class control_set {
public:
  using to_pixels = std::function<wxRect(const dialog_rect&)>;
  // Given each page's view once it is made, before it loads anything.
  using page_made = std::function<void(wxWebView*)>;

  // `units` places a template's dialog units; a rectangle the layer gives in pixels scales by `scale`.
  control_set(wxWindow* parent, window_system& windows, window_handle layer, to_pixels units, const screen_scale& scale,
              page_made made = {});

  // Group boxes and pictures lie under the controls they frame or back, as a dialog template has
  // them: a window made later stands above the ones before it, so they are made first and take
  // none of the other controls' clicks.
  void make(const dialog_data& data);

  void apply(const dialog_data& data);

  std::map<int, std::unique_ptr<page_view>>& pages() { return m_pages; }

  // How much wider the template must be for every caption to fit where it stands: 1 when each fits.
  double widening(const dialog_data& data) const;
  // Every control placed anew from its template's units.
  void place(const dialog_data& data);

private:
  wxWindow* find(int id) const;

  void post_value(int id, const control_value& value);
  void post_command(int id);

  template <typename BUTTON>
  static void set_checked(BUTTON* button, const wxString& text, bool checked);

  void set_value(wxWindow* window, const control_state& control);

  void set_rows(wxListCtrl* list, const control_state& control) const;

  // A radio button in its group: the first of a group starts it and the others join it, whatever
  // controls stand between them in the template.
  wxRadioButton* make_radio(const control_state& control, wxPoint at, wxSize size);

  void make_control(int id, const control_state& control);

  wxWindow* m_parent;
  window_system& m_windows;
  window_handle m_layer;
  to_pixels m_pixels;
  const screen_scale& m_scale;
  page_made m_page_made;
  std::map<int, wxWindow*> m_controls;
  // The first radio button made of each group: the others join its group.
  std::map<int, wxRadioButton*> m_radio_groups;
  // Each up-down's position.
  std::map<int, int> m_positions;
  std::map<int, std::unique_ptr<page_view>> m_pages;
  int m_focus = 0;
};

}  // namespace wx_internal
