// The layer's dialogs drawn as wx dialogs, and its panels as bordered panels inside the frame's
// run views: each holds the control set of its template. A dialog stands alone, sized by its own
// font's base units and widened until every caption fits; a panel is placed in the layer's pixels
// as the screen scales them.
#pragma once

#include "ui/window/surfaces.h"
#include "ui/window/window_system.h"
#include "ui/wx/control_set.h"

#include <cstddef>

#include <wx/dialog.h>
#include <wx/panel.h>

class wxWebView;

namespace wx_internal {

class dialog_view : public wxDialog {
public:
  // A dialog stands alone: its units follow its own font.
  dialog_view(window_system& windows, window_handle layer, const dialog_data& data, const screen_scale& scale);

  // Hidden at once, destroyed once its pages have answered every script sent to them: WebKit
  // delivers a script's result to the view that sent it, gone or not. Scripts are answered in order,
  // so the answer to one last script comes after all the others.
  void close();

  void apply(const dialog_data& data);

  double widened() const { return m_widened; }

private:
  // A dialog stands alone: when a caption does not fit, the whole template widens until each does.
  void fit_captions(const dialog_data& data);

  // A click on the element "ButtonOK" or "ButtonCancel" of whatever document the view holds, by the
  // operator or by the page's own script, ends the dialog with that result.
  void bind_dialog_buttons(wxWebView* view);

  window_system& m_windows;
  window_handle m_layer;
  bool m_keys_to_tab;
  bool m_close_box;
  wxSize m_base;
  control_set m_controls;
  std::size_t m_closing = 0;
  double m_widened = 1;
};

// A panel of a run view: a bordered child of the view, placed and sized in the layer's pixels as
// the screen scales them, its template's units as the layer lays them out.
class panel_view : public wxPanel {
public:
  panel_view(wxWindow* view, window_system& windows, window_handle layer, const dialog_data& data, const screen_scale& scale);

  void apply(const dialog_data& data);

private:
  static wxSize size_of(const dialog_data& data, const screen_scale& scale);
  const screen_scale& m_scale;
  control_set m_controls;
};

}  // namespace wx_internal
