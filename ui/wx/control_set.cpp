/*
 * Turns a dialog's data into wx controls and carries the operator's changes back to the layer.
 * make creates the windows and files them by control id; apply, place and widening look them up
 * there, so they have an effect only after make. State goes down through set_value, and changes
 * come back as messages posted to the layer's window: a value, a command, or a value followed by
 * its command. Enabling, showing and focus belong to apply alone, so a made dialog still needs an
 * apply to match its data.
 */
#include "ui/wx/control_set.h"

#include "ui/wx/custom_controls.h"
#include "ui/wx/layer_values.h"
#include "ui/wx/sizes.h"
#include "ui/wx/wx_renderer.h"

#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/webview.h>

#include <algorithm>

namespace wx_internal {

control_set::control_set(wxWindow* parent, window_system& windows, window_handle layer, to_pixels units,
                         const screen_scale& scale, page_made made)
    : m_parent(parent), m_windows(windows), m_layer(layer), m_pixels(std::move(units)), m_scale(scale),
      m_page_made(std::move(made)) {}

void control_set::make(const dialog_data& data) {
  const auto backdrop = [](const control_state& control) {
    return control.kind == control_kind::group || control.kind == control_kind::picture;
  };
  // Two passes over the same controls: groups and pictures first, then the rest, so that the
  // controls standing on a backdrop are created after it and are not covered by it.
  for (const bool behind : {true, false})
    for (const auto& [id, control] : data.controls)
      if (backdrop(control) == behind) make_control(id, control);
}

void control_set::apply(const dialog_data& data) {
  for (const auto& [id, control] : data.controls) {
    wxWindow* window = find(id);
    if (!window) continue;
    window->Enable(control.enabled);
    window->Show(control.shown);
    set_value(window, control);
  }
  // The focus moves only when the data names another control than last time. Without the
  // comparison each apply would pull the focus back from the control the operator has gone to
  // since.
  if (data.focus != m_focus) {
    m_focus = data.focus;
    if (wxWindow* window = find(data.focus)) window->SetFocus();
  }
}

// The factor by which the dialog must widen for its tightest caption to fit: the largest ratio of
// needed to present width, and never below 1. A caption that needs 120 pixels in a control 100
// wide gives 1.2, even if the others fit. Nothing is resized here.
double control_set::widening(const dialog_data& data) const {
  double factor = 1;
  for (const auto& [id, control] : data.controls) {
    wxWindow* window = find(id);
    // A control without a window gets wxDefaultSize, whose width of -1 fails the test below; the
    // second half of that test keeps a zero width out of the division.
    const wxSize needs = window ? caption_needs(window) : wxDefaultSize;
    if (needs.x > 0 && window->GetSize().x > 0) factor = std::max(factor, double(needs.x) / window->GetSize().x);
  }
  return factor;
}

void control_set::place(const dialog_data& data) {
  // Controls with a pixel_rect keep the rectangle make_control gave them; only those laid out
  // through m_pixels are set again.
  for (const auto& [id, control] : data.controls)
    if (wxWindow* window = find(id); window && !control.pixel_rect) window->SetSize(m_pixels(control.rect));
}

wxWindow* control_set::find(int id) const {
  const auto found = m_controls.find(id);
  return found == m_controls.end() ? nullptr : found->second;
}

// Posted, not called: the layer's handler runs from a later delivery of the queue, not inside the
// wx event that reports the change.
void control_set::post_value(int id, const control_value& value) { m_windows.post(m_layer, wm_control_value, id, value); }

void control_set::post_command(int id) { m_windows.post(m_layer, wm_command, id); }

template <typename BUTTON>
void control_set::set_checked(BUTTON* button, const wxString& text, bool checked) {
  if (button->GetLabel() != text) button->SetLabel(text);
  if (button->GetValue() != checked) button->SetValue(checked);
}

// The casts rely on the kind, and for a radio also push_like, being the same as when make_control
// chose the window's class; neither may change for an id once its window is made.
void control_set::set_value(wxWindow* window, const control_state& control) {
  const wxString text = wx_text(control.text);
  switch (control.kind) {
    case control_kind::check_box: {
      auto* box = static_cast<wxCheckBox*>(window);
      if (box->GetLabel() != text) box->SetLabel(text);
      if (box->GetValue() != control.checked) box->SetValue(control.checked);
      break;
    }
    case control_kind::radio: {
      if (control.push_like) set_checked(static_cast<wxToggleButton*>(window), text, control.checked);
      else set_checked(static_cast<wxRadioButton*>(window), text, control.checked);
      break;
    }
    case control_kind::edit: {
      auto* edit = static_cast<wxTextCtrl*>(window);
      // ChangeValue sends no wxEVT_TEXT, unlike SetValue, so text coming from the layer is not
      // reported back as the operator's typing. The comparison leaves the caret alone while the
      // text is unchanged.
      if (edit->GetValue() != text) edit->ChangeValue(text);
      break;
    }
    case control_kind::combo: {
      auto* combo = static_cast<wxComboBox*>(window);
      if (combo->GetValue() != text) combo->ChangeValue(text);
      break;
    }
    case control_kind::list: set_rows(static_cast<wxListCtrl*>(window), control); break;
    case control_kind::lamp: static_cast<lamp_view*>(window)->set(control); break;
    case control_kind::group: static_cast<group_view*>(window)->set(control); break;
    case control_kind::grid: static_cast<grid_view*>(window)->set(control); break;
    case control_kind::picture: static_cast<picture_view*>(window)->set(control); break;
    // Nothing is drawn for the position; it is kept as the base to which the next arrow press adds
    // its step.
    case control_kind::spin: m_positions[layer_id_of(window)] = control.selection; break;
    case control_kind::page: {
      auto& page = *m_pages.at(layer_id_of(window));
      page.show(control.page, control.address);
      page.set_elements(control.elements);
      break;
    }
    case control_kind::text:
      // Without a text_colour the label keeps the colour it has.
      if (control.text_colour && window->GetForegroundColour() != colour_of(*control.text_colour)) {
        window->SetForegroundColour(colour_of(*control.text_colour));
        window->Refresh();
      }
      if (window->GetLabel() != text) window->SetLabel(text);
      break;
    case control_kind::link:
    case control_kind::button:
      if (window->GetLabel() != text) window->SetLabel(text);
      break;
  }
}

void control_set::set_rows(wxListCtrl* list, const control_state& control) const {
  // Columns are rebuilt only when their number changes. ClearAll takes the rows away too, and the
  // loops below then fill them in again.
  if (list->GetColumnCount() != static_cast<int>(control.items.size())) {
    list->ClearAll();
    for (std::size_t i = 0; i < control.items.size(); ++i)
      list->InsertColumn(static_cast<long>(i), wx_text(control.items[i]), wxLIST_FORMAT_LEFT,
                         i < control.column_widths.size() ? m_scale.x(control.column_widths[i]) : -1);
  }
  // The rows are brought into line in place instead of being refilled: surplus ones go from the
  // end (5 shown and 3 wanted deletes index 4, then 3), missing ones are appended, and only cells
  // whose text differs are written. Freeze holds back repainting until Thaw.
  list->Freeze();
  while (list->GetItemCount() > static_cast<int>(control.rows.size())) list->DeleteItem(list->GetItemCount() - 1);
  for (std::size_t row = 0; row < control.rows.size(); ++row) {
    const long at = static_cast<long>(row);
    if (at >= list->GetItemCount()) list->InsertItem(at, "");
    for (std::size_t column = 0; column < control.rows[row].size(); ++column) {
      const wxString text = wx_text(control.rows[row][column]);
      if (list->GetItemText(at, static_cast<int>(column)) != text) list->SetItem(at, static_cast<int>(column), text);
    }
  }
  list->Thaw();
}

wxRadioButton* control_set::make_radio(const control_state& control, wxPoint at, wxSize size) {
  // wxRB_GROUP makes every button start a group of its own, as wx would otherwise join it to the
  // radio button created before it. Grouping then follows control.group alone: emplace keeps the
  // first button of each group, and later ones join that button through GTK.
  auto* radio = new wxRadioButton(m_parent, wxID_ANY, wx_text(control.text), at, size, wxRB_GROUP);
  const auto [first, made] = m_radio_groups.emplace(control.group, radio);
  if (!made) gtk_radio_button_join_group(GTK_RADIO_BUTTON(radio->GetHandle()), GTK_RADIO_BUTTON(first->second->GetHandle()));
  return radio;
}

void control_set::make_control(int id, const control_state& control) {
  // A pixel_rect is scaled for the screen; otherwise the rectangle is in the dialog's units and
  // m_pixels converts it.
  const wxRect rect = control.pixel_rect ? m_scale.rect(*control.pixel_rect) : m_pixels(control.rect);
  const wxPoint at = rect.GetPosition();
  const wxSize size = rect.GetSize();
  wxWindow* window = nullptr;
  switch (control.kind) {
    case control_kind::page: {
      auto page = std::make_unique<page_view>(m_parent, id);
      window = page->view();
      window->SetPosition(at);
      window->SetSize(size);
      // Called before set_value at the end gives the page its content, so the callback sees the
      // view before anything is shown in it.
      if (m_page_made) m_page_made(page->view());
      m_pages[id] = std::move(page);
      break;
    }
    case control_kind::button:
      // The template's size stands: wx's default button is wider than the templates' 50 units.
      window = new wxButton(m_parent, wxID_ANY, wx_text(control.text), at, size, wxBU_EXACTFIT);
      // This handler and the ones below capture this, so the control_set must outlive the events
      // of its windows.
      window->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { post_command(id); });
      break;
    case control_kind::check_box: {
      auto* box = new wxCheckBox(m_parent, wxID_ANY, wx_text(control.text), at, size);
      box->Bind(wxEVT_CHECKBOX, [this, id, box](wxCommandEvent&) {
        // The value goes first: the queue keeps its order, so the layer has the new state when the
        // command arrives.
        post_value(id, {"", box->GetValue(), -1});
        post_command(id);
      });
      window = box;
      break;
    }
    case control_kind::radio: {
      // A press always chooses; the layer then checks it and clears the others of its group. A
      // push-like one is pressed again by the layer when pressed twice.
      const auto chosen = [this, id](wxCommandEvent&) {
        post_value(id, {"", true, -1});
        post_command(id);
      };
      if (control.push_like) {
        window = new wxToggleButton(m_parent, wxID_ANY, wx_text(control.text), at, size, wxBU_EXACTFIT);
        window->Bind(wxEVT_TOGGLEBUTTON, chosen);
      } else {
        window = make_radio(control, at, size);
        window->Bind(wxEVT_RADIOBUTTON, chosen);
      }
      set_layer_id(window, id).group = control.group;
      break;
    }
    case control_kind::edit: {
      long style = control.centred ? wxTE_CENTRE : 0;
      if (control.read_only) style |= wxTE_READONLY;
      if (control.multi_line) style |= wxTE_MULTILINE;
      auto* edit = new wxTextCtrl(m_parent, wxID_ANY, wx_text(control.text), at, size, style);
      // Bound after construction, so the initial text is not reported. An edit posts its value on
      // each change and no command.
      if (!control.read_only)
        edit->Bind(wxEVT_TEXT, [this, id, edit](wxCommandEvent&) { post_value(id, {edit->GetValue().utf8_string(), false, -1}); });
      window = edit;
      break;
    }
    case control_kind::combo: {
      wxArrayString items;
      for (const std::string& item : control.items) items.Add(wx_text(item));
      // The drop-down list's height is the template's; the box itself takes one line.
      auto* combo = new wxComboBox(m_parent, wxID_ANY, wx_text(control.text), at, wxSize(size.x, -1), items,
                                   control.read_only ? wxCB_READONLY : wxCB_DROPDOWN);
      // Serves both picking an item and typing; the selection is -1 when no item is chosen.
      const auto report = [this, id, combo](wxCommandEvent&) {
        post_value(id, {combo->GetValue().utf8_string(), false, combo->GetSelection()});
      };
      combo->Bind(wxEVT_COMBOBOX, report);
      combo->Bind(wxEVT_TEXT, report);
      window = combo;
      break;
    }
    case control_kind::list:
      window = new wxListCtrl(m_parent, wxID_ANY, at, size, wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
      break;
    case control_kind::lamp: window = new lamp_view(m_parent, wxID_ANY, at, size); break;
    case control_kind::group: window = new group_view(m_parent, wxID_ANY, at, size); break;
    case control_kind::grid: window = new grid_view(m_parent, wxID_ANY, at, size, m_scale); break;
    case control_kind::picture: window = new picture_view(m_parent, wxID_ANY, at, size); break;
    case control_kind::spin:
      // The layer keeps the position: an arrow reports the position one step on.
      window = new updown_view(m_parent, at, size, [this, id](int by) {
        // With position 4 a step of -1 reports 3. m_positions itself changes only when set_value
        // stores the position the layer has settled on.
        const auto found = m_positions.find(id);
        post_value(id, {"", false, (found == m_positions.end() ? 0 : found->second) + by});
        post_command(id);
      });
      break;
    case control_kind::link:
      window = new wxHyperlinkCtrl(m_parent, wxID_ANY, wx_text(control.text), wx_text(control.page), at, size);
      break;
    case control_kind::text: {
      // Centring wins over right alignment when both are set. wxST_NO_AUTORESIZE keeps the given
      // size when the label changes, and the long text wraps at words within it.
      long style = control.centred ? wxALIGN_CENTRE_HORIZONTAL : control.right_aligned ? wxALIGN_RIGHT : wxALIGN_LEFT;
      window = new wxStaticText(m_parent, wxID_ANY, wx_text(control.text), at, size, style | wxST_NO_AUTORESIZE);
      gtk_label_set_line_wrap(GTK_LABEL(window->GetHandle()), TRUE);
      gtk_label_set_line_wrap_mode(GTK_LABEL(window->GetHandle()), PANGO_WRAP_WORD);
      if (control.notify) window->Bind(wxEVT_LEFT_DOWN, [this, id](wxMouseEvent&) { post_command(id); });
      break;
    }
  }
  // The id must be on the window before set_value, which reads it back to find a spin's position
  // or a page's view.
  set_layer_id(window, id);
  m_controls[id] = window;
  // Supplies what the constructors above were not given, such as check marks, list rows and the
  // custom views' state.
  set_value(window, control);
}

}  // namespace wx_internal
