/*
 * Shows the layer's main window as a wx frame: menu, toolbar, status panes and a stack of views in
 * one client panel. `apply` rebuilds or updates just the parts flagged in its bit mask and keeps a
 * pointer to the command router. Between those calls the frame asks that router for the state of
 * tools, menu items and information panes, on wx's update, menu-open and idle events. Command ids
 * pass through `command_ids` in both directions, since wx ids have a smaller range than the
 * layer's.
 */
#include "ui/wx/frame_view.h"

#include "ui/wx/layer_values.h"
#include "ui/wx/wx_renderer.h"

#include <wx/artprov.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/webview.h>

#include <algorithm>

namespace {

// The theme draws some of its pictures in light grey only, as GTK draws a disabled button's: the
// darkest ink of a picture becomes full and its lighter tones darken with it (their square), so
// that only a disabled button looks greyed.
wxBitmap inked(const wxBitmap& art) {
  wxImage image = art.ConvertToImage();
  if (!image.IsOk()) return art;
  const int pixels = image.GetWidth() * image.GetHeight();
  unsigned char* rgb = image.GetData();
  // Mostly transparent pixels are left out of the search, as their colour is not seen and could
  // pass for the darkest ink.
  const auto opaque = [&](int i) { return !image.HasAlpha() || image.GetAlpha()[i] > 127; };
  int darkest = 255;
  for (int i = 0; i < pixels; ++i)
    if (opaque(i)) darkest = std::min({darkest, int(rgb[3 * i]), int(rgb[3 * i + 1]), int(rgb[3 * i + 2])});
  // At 0 the ink is already full; at 255 there is none, and the division below would be by zero.
  if (darkest == 0 || darkest == 255) return art;
  for (int i = 0; i < 3 * pixels; ++i) {
    // With a darkest tone of 155, a value of 155 becomes 0, 205 becomes 127 and then 64 once
    // squared, and 255 stays 255. A transparent pixel may be darker than `darkest` and give a
    // negative number, which squaring would make light again, hence the max.
    const int stretched = std::max(0, 255 - (255 - rgb[i]) * 255 / (255 - darkest));
    rgb[i] = static_cast<unsigned char>(stretched * stretched / 255);
  }
  return wxBitmap(image);
}

}  // namespace

namespace wx_internal {

// wx ids must fit in 16 signed bits, so larger ones get a number after wxID_HIGHEST (5999) in
// order of first use: the first becomes 6000, the next 6001. Asking again for the same id returns
// the same number, so the menu and the toolbar share it.
int command_ids::to_wx(int id) {
  if (id <= 32767) return id;
  const auto found = m_to_wx.find(id);
  if (found != m_to_wx.end()) return found->second;
  const int mapped = wxID_HIGHEST + 1 + static_cast<int>(m_to_wx.size());
  m_to_wx[id] = mapped;
  m_to_layer[mapped] = id;
  return mapped;
}

// An id that was never mapped comes back unchanged, the counterpart of the small ids `to_wx`
// passes through.
int command_ids::to_layer(int id) const {
  const auto found = m_to_layer.find(id);
  return found == m_to_layer.end() ? id : found->second;
}

frame_view::frame_view(window_system& windows, window_handle layer, command_ids& ids)
    : wxFrame(nullptr, wxID_ANY, ""), m_windows(windows), m_layer(layer), m_ids(ids) {
  m_client = new wxPanel(this);
  m_client->SetSizer(new wxBoxSizer(wxVERTICAL));
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // The layer decides: it asks, or refuses while the machine is busy.
    if (event.CanVeto()) event.Veto();
    m_windows.post(m_layer, wm_close);
  });
  Bind(wxEVT_MENU, [this](wxCommandEvent& event) { command(event.GetId()); });
  Bind(wxEVT_TOOL, [this](wxCommandEvent& event) { command(event.GetId()); });
  Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
    if (wxMenu* menu = event.GetMenu()) update(*menu);
  });
  // A web view does not repaint by itself what a closed menu uncovers: without a window manager
  // the menu's rectangle would stay grey over the page.
  Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent& event) {
    event.Skip();
    // Deferred until the close event has been handled, so the refresh does not run in the middle
    // of it.
    CallAfter([this] { repaint_pages(); });
  });
  // The information panes follow the machine whenever the GUI thread goes idle.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    event.Skip();
    update_panes();
  });
  // No window manager maximises it under Xvfb: it takes the screen itself.
  SetSize(wxGetClientDisplayRect());
  Maximize();
}

// The router is kept by pointer and must outlive its use by the idle, menu and tool handlers. It
// is stored first, as those handlers do nothing while it is null. Showing comes last, so the frame
// first appears with its parts filled in.
void frame_view::apply(const frame_state& state, unsigned parts, const command_router& commands) {
  m_commands = &commands;
  if (parts & frame_title) SetTitle(wx_text(state.title));
  if (parts & frame_menu) {
    make_menu(state);
    make_toolbar(state);
  }
  if (parts & frame_panes) make_panes(state);
  if (parts & frame_views) show_views(state);
  if (parts & frame_enabled) Enable(state.enabled);
  if (!IsShown()) Show();
}

wxWindow* frame_view::view_window(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < m_views.size() ? m_views[index].window : nullptr;
}

void frame_view::command_ui(wxUpdateUIEvent& event) {
  if (!m_commands) return;
  // The leading `::` is needed: inside the class, `command_ui` names this method and hides the
  // type.
  const ::command_ui state = m_commands->update(m_ids.to_layer(event.GetId()));
  event.Enable(state.enabled);
  if (state.checked) event.Check(*state.checked);
}

void frame_view::update(wxMenu& menu) {
  for (wxMenuItem* item : menu.GetMenuItems()) {
    // Separators and submenu entries carry no command to ask the router about.
    if (item->IsSeparator() || item->IsSubMenu() || !m_commands) continue;
    item->Enable(m_commands->update(m_ids.to_layer(item->GetId())).enabled);
  }
}

// A prompt holds the status text and the tooltip, split at the first line break: "Opens a
// file\nOpen" gives "Opens a file" for the status bar and "Open" for the tooltip. Without a break
// the whole text is for the status bar and the tooltip is empty.
wxString frame_view::prompt_of(const frame_state& state, int id, bool tooltip) {
  const auto found = state.prompts.find(id);
  if (found == state.prompts.end()) return {};
  const std::string& text = found->second;
  const auto line_break = text.find('\n');
  if (line_break == std::string::npos) return tooltip ? wxString() : wx_text(text);
  return wx_text(tooltip ? text.substr(line_break + 1) : text.substr(0, line_break));
}

void frame_view::make_menu(const frame_state& state) {
  auto* bar = new wxMenuBar;
  for (const menu_item& top : state.menu) {
    auto* menu = new wxMenu;
    for (const menu_item& item : top.items) {
      // An item with id 0 and no text stands for a separator.
      if (item.id == 0 && item.text.empty()) menu->AppendSeparator();
      else menu->Append(m_ids.to_wx(item.id), wx_text(item.text), prompt_of(state, item.id, false));
    }
    bar->Append(menu, wx_text(top.text));
  }
  // SetMenuBar detaches the old bar without deleting it, so it is deleted here, after the new one
  // has taken its place. On the first call it is null, which delete accepts.
  wxMenuBar* old = GetMenuBar();
  SetMenuBar(bar);
  delete old;
}

void frame_view::make_toolbar(const frame_state& state) {
  // Made once: later menu changes leave the toolbar as it stands, and its tools are not bound a
  // second time.
  if (GetToolBar()) return;
  wxToolBar* toolbar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL);
  for (const int id : state.toolbar) {
    if (id == 0) {
      toolbar->AddSeparator();
      continue;
    }
    const int wx_id = m_ids.to_wx(id);
    toolbar->AddTool(wx_id, prompt_of(state, id, true), picture_of(id), prompt_of(state, id, true));
    // Bound per tool id, so that `command_ui` is not asked about other windows' update events.
    Bind(wxEVT_UPDATE_UI, &frame_view::command_ui, this, wx_id);
  }
  // wx needs this call after the tools are added for them to appear.
  toolbar->Realize();
}

wxBitmap frame_view::picture_of(int id) {
  const wxSize size(32, 32);
  switch (id) {
    case 32771: return inked(wxArtProvider::GetBitmap(wxART_GO_HOME, wxART_TOOLBAR, size));
    case 32772: return inked(wxArtProvider::GetBitmap(wxART_EXECUTABLE_FILE, wxART_TOOLBAR, size));
    case 32782: return inked(wxArtProvider::GetBitmap(wxART_FIND, wxART_TOOLBAR, size));
    case 32773: return inked(wxArtProvider::GetBitmap(wxART_GO_FORWARD, wxART_TOOLBAR, size));
    case 32815: return inked(wxArtProvider::GetBitmap(wxART_REPORT_VIEW, wxART_TOOLBAR, size));
    case 32790: return inked(wxArtProvider::GetBitmap(wxART_GO_DIR_UP, wxART_TOOLBAR, size));
    case 32791: return inked(wxArtProvider::GetBitmap(wxART_GOTO_FIRST, wxART_TOOLBAR, size));
    default: return inked(wxArtProvider::GetBitmap(wxART_CROSS_MARK, wxART_TOOLBAR, size));
  }
}

void frame_view::update_panes() {
  wxStatusBar* bar = GetStatusBar();
  if (!bar || !m_commands) return;
  // Starts at 1 because field 0 is where wx shows the menu prompts. The bar's own field count is
  // checked too, as the bar is created once and a later state may list more panes.
  for (std::size_t i = 1; i < m_pane_ids.size() && static_cast<int>(i) < bar->GetFieldsCount(); ++i) {
    const std::optional<std::string> text = m_commands->update(m_pane_ids[i]).text;
    // Compared first, because this runs at each idle event and setting an unchanged text would be
    // needless work.
    if (text && bar->GetStatusText(static_cast<int>(i)) != wx_text(*text)) bar->SetStatusText(wx_text(*text), static_cast<int>(i));
  }
  fit_panes(*bar);
}

void frame_view::fit_panes(wxStatusBar& bar) {
  constexpr int margin = 12;
  std::vector<int> widths;
  for (std::size_t i = 0; i < m_pane_chars.size() && static_cast<int>(i) < bar.GetFieldsCount(); ++i) {
    const int chars = m_pane_chars[i];
    const int text = bar.GetTextExtent(bar.GetStatusText(static_cast<int>(i))).x + margin;
    // A pane is as wide as its character count or its text, whichever is larger: 10 characters of
    // 8 pixels give 80, which holds a text of 60 + 12 but grows to 102 for one of 90 + 12. A count
    // of 0 gives -1, which wx reads as a share of the space left over.
    widths.push_back(chars ? std::max(chars * bar.GetCharWidth(), text) : -1);
  }
  if (widths == m_pane_widths) return;
  m_pane_widths = widths;
  bar.SetStatusWidths(static_cast<int>(widths.size()), widths.data());
}

void frame_view::make_panes(const frame_state& state) {
  m_pane_ids.clear();
  m_pane_chars.clear();
  // Emptied so that `fit_panes` finds a difference and sets the widths again.
  m_pane_widths.clear();
  for (const status_pane& pane : state.panes) {
    m_pane_ids.push_back(pane.id);
    m_pane_chars.push_back(pane.width_chars);
  }
  wxStatusBar* bar = GetStatusBar();
  if (!bar) bar = CreateStatusBar(static_cast<int>(state.panes.size()));
  for (std::size_t i = 0; i < state.panes.size(); ++i) bar->SetStatusText(wx_text(state.panes[i].text), static_cast<int>(i));
  fit_panes(*bar);
  if (state.status_background) {
    const rgb_colour c = *state.status_background;
    bar->SetBackgroundColour(wxColour(c.red, c.green, c.blue));
    bar->Refresh();
  }
}

void frame_view::show_views(const frame_state& state) {
  for (std::size_t index = 0; index < state.views.size(); ++index) {
    const view_state& view = state.views[index];
    // Views are matched by their position in the state; one is made the first time its index turns
    // up and then kept.
    if (index >= m_views.size()) m_views.push_back(make_view(view));
    shown_view& shown = m_views[index];
    set_layer_id(shown.window, view.window_id);
    shown.window->Enable(view.enabled);
    // A changed load count asks for a reload, except from 0, where there is no earlier load to
    // repeat: going from 0 to 1 is just recorded, going from 1 to 2 reloads.
    if (shown.page && view.loads != shown.loads) {
      if (shown.loads != 0) shown.page->reload();
      shown.loads = view.loads;
    }
    if (shown.page) shown.page->show("", view.address);
    shown.window->Show(view.shown);
  }
  // The sizer gives hidden windows no room, so the layout is redone once the views have been shown
  // or hidden.
  m_client->Layout();
}

void frame_view::repaint_pages() {
  for (const shown_view& view : m_views)
    if (view.page && view.window->IsShown()) view.window->Refresh();
}

frame_view::shown_view frame_view::make_view(const view_state& view) {
  shown_view shown;
  if (view.kind == view_kind::page) {
    shown.page = std::make_unique<page_view>(m_client, wxID_ANY);
    shown.window = shown.page->view();
  } else {
    shown.window = new wxPanel(m_client, wxID_ANY);
  }
  shown.window->SetName(wx_text(view.name));
  // Starts hidden; `show_views` shows it if the state says so.
  shown.window->Hide();
  // Proportion 1 with wxEXPAND lets a view that is shown alone fill the client panel.
  m_client->GetSizer()->Add(shown.window, 1, wxEXPAND);
  return shown;
}

}  // namespace wx_internal

int layer_command_of(const wxWindow* frame, int wx_id) {
  // For null or a window that is not this frame class, the id is returned as given.
  const auto* view = dynamic_cast<const wx_internal::frame_view*>(frame);
  return view ? view->layer_command(wx_id) : wx_id;
}
