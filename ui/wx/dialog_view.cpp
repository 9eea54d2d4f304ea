/*
 * Wraps a control set in a dialog or a panel and turns window events into messages posted to the
 * layer. Construction sets the font first, then makes the controls; a dialog next widens itself
 * for its captions and binds its pages' load events. Later changes come in through `apply`.
 * Closing by the operator merely posts wm_close: the window stays until `close` is called, which
 * hides it and delays its destruction while web pages still have scripts to answer.
 */
#include "ui/wx/dialog_view.h"

#include "ui/wx/layer_values.h"
#include "ui/wx/sizes.h"
#include "ui/wx/wx_renderer.h"

#include <wx/webview.h>

#include <cmath>

namespace {

long dialog_style(const dialog_data& data) {
  long style = wxCAPTION;
  if (data.close_box) style |= wxCLOSE_BOX | wxSYSTEM_MENU;
  if (data.topmost) style |= wxSTAY_ON_TOP;
  return style;
}

constexpr const char* dialog_button_handler = "zubal_dialog";
// Listens in the capture phase, so the page's own click handlers cannot stop the event first, and
// climbs from the clicked element to its parents, so a click on an image inside a button counts.
// The handler name in the script must match `dialog_button_handler`.
constexpr const char* dialog_button_script = R"(document.addEventListener("click", function (event) {
  for (var element = event.target; element; element = element.parentElement)
    if (element.id === "ButtonOK" || element.id === "ButtonCancel") {
      window.webkit.messageHandlers.zubal_dialog.postMessage(element.id);
      return;
    }
}, true);)";

}  // namespace

namespace wx_internal {

// `m_base` must be initialised before `m_controls`. The conversion lambda reads it through `this`
// at each call, so a later change of `m_base` also moves the controls placed after it.
dialog_view::dialog_view(window_system& windows, window_handle layer, const dialog_data& data, const screen_scale& scale)
    : wxDialog(nullptr, wxID_ANY, wx_text(data.caption), wxDefaultPosition, wxDefaultSize, dialog_style(data)),
      m_windows(windows), m_layer(layer), m_keys_to_tab(data.keys_to_tab), m_close_box(data.close_box),
      m_base(base_units(template_font(data))),
      m_controls(
          this, windows, layer, [this](const dialog_rect& r) { return unit_rect(r, m_base); }, scale,
          // The buttons' script must be in place before the page's document starts, or a page
          // served quickly runs without it.
          [this, buttons = data.page_buttons](wxWebView* view) {
            if (buttons) bind_dialog_buttons(view);
          }) {
  SetFont(template_font(data));
  SetClientSize(unit_rect(data.size, m_base).GetSize());
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) event.Veto();
    if (m_close_box) m_windows.post(m_layer, wm_close);
  });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const bool ends = key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE;
    // Keys handled here are not skipped, so wxDialog's own treatment of Enter and Escape does not
    // run for them.
    if (m_keys_to_tab && ends) Navigate();
    else if (key == WXK_ESCAPE && m_close_box) m_windows.post(m_layer, wm_close);
    else event.Skip();
  });
  m_controls.make(data);
  fit_captions(data);
  // The pages exist once `make` has run, so their events are bound after it.
  for (auto& [id, page] : m_controls.pages()) {
    page->view()->Bind(wxEVT_WEBVIEW_LOADED, [this, id = id, raw = page.get()](wxWebViewEvent& event) {
      if (raw->ready(event.GetURL())) m_windows.post(m_layer, wm_document_complete, id);
    });
  }
  CentreOnScreen();
}

void dialog_view::close() {
  Hide();
  auto& pages = m_controls.pages();
  if (pages.empty()) {
    Destroy();
    return;
  }
  // Set before any script is sent. The address of `m_closing` marks the closing scripts among
  // other results: with two pages the count goes 2, 1, 0, and the last answer destroys the dialog.
  // CallAfter puts that off until the web view's own event handler has returned.
  m_closing = pages.size();
  for (auto& [id, page] : pages) {
    page->view()->Bind(wxEVT_WEBVIEW_SCRIPT_RESULT, [this](wxWebViewEvent& event) {
      event.Skip();
      if (event.GetClientData() == &m_closing && --m_closing == 0) CallAfter([this] { Destroy(); });
    });
    page->view()->RunScriptAsync("0", &m_closing);
  }
}

void dialog_view::apply(const dialog_data& data) {
  SetTitle(wx_text(data.caption));
  // Controls are updated before the window is shown, so it appears with its current content.
  m_controls.apply(data);
  if (data.shown != IsShown()) Show(data.shown);
}

void dialog_view::fit_captions(const dialog_data& data) {
  const double factor = m_controls.widening(data);
  if (factor <= 1) return;
  m_widened = factor;
  // Rounded up, so that whole pixels never give less than the factor asks: a base of 7 and a
  // factor of 1.2 give 8.4, hence 9. The base must change before `place`, which converts through
  // it; the height unit stays as it is.
  m_base.x = static_cast<int>(std::ceil(m_base.x * factor));
  m_controls.place(data);
  SetClientSize(unit_rect(data.size, m_base).GetSize());
}

void dialog_view::bind_dialog_buttons(wxWebView* view) {
  // Without the message handler the script would have nowhere to post, so nothing is injected.
  if (!view->AddScriptMessageHandler(dialog_button_handler)) return;
  view->AddUserScript(dialog_button_script, wxWEBVIEW_INJECT_AT_DOCUMENT_START);
  view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [this](wxWebViewEvent& event) {
    if (event.GetString() == "ButtonOK") m_windows.post(m_layer, wm_command, id_ok);
    else if (event.GetString() == "ButtonCancel") m_windows.post(m_layer, wm_command, id_cancel);
  });
}

panel_view::panel_view(wxWindow* view, window_system& windows, window_handle layer, const dialog_data& data,
                       const screen_scale& scale)
    : wxPanel(view, wxID_ANY, scale.point(data.at), size_of(data, scale), wxBORDER_SIMPLE | wxTAB_TRAVERSAL),
      m_scale(scale),
      m_controls(this, windows, layer, [&scale, size = data.font_size](const dialog_rect& r) { return scale.units(r, size); },
                 scale) {
  SetFont(template_font(data));
  m_controls.make(data);
}

void panel_view::apply(const dialog_data& data) {
  SetPosition(m_scale.point(data.at));
  if (GetSize() != size_of(data, m_scale)) SetSize(size_of(data, m_scale));
  m_controls.apply(data);
  if (data.shown != IsShown()) Show(data.shown);
}

wxSize panel_view::size_of(const dialog_data& data, const screen_scale& scale) {
  // A size in pixels, when the layer gives one, wins over the template's units.
  return data.pixels ? scale.size(*data.pixels) : scale.units(data.size, data.font_size).GetSize();
}

}  // namespace wx_internal

double caption_widening(const wxWindow* dialog) {
  // A null window or one of another class gives 1, meaning not widened.
  const auto* view = dynamic_cast<const wx_internal::dialog_view*>(dialog);
  return view ? view->widened() : 1;
}
