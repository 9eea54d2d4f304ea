#include "ui/wx/wx_renderer.h"

#include "base/debug.h"
#include "ui/main_frame.h"
#include "ui/page_dialog.h"
#include "ui/wx/test_driver.h"

#include <gtk/gtk.h>

#include <wx/artprov.h>
#include <wx/evtloop.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/fontenum.h>
#include <wx/hyperlink.h>
#include <wx/imagjpeg.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/tglbtn.h>
#include <wx/toolbar.h>
#include <wx/webview.h>
#include <wx/wx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

// ---- the toolkit ------------------------------------------------------------------------------------

class bot_log_target : public wxLog {
protected:
  void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override {
    const std::string line = text.utf8_string();
    // Before the log is open (wx starts before the boot) the record goes to stderr.
    if (log_file_path().empty()) {
      std::cerr << "wx: " << line << std::endl;
      return;
    }
    if (level <= wxLOG_Error) BOT_LOG(error) << "wx: " << line;
    else if (level == wxLOG_Warning) BOT_LOG(warning) << "wx: " << line;
    else BOT_LOG(debug) << "wx: " << line;
  }
};

class zubal_wx_app : public wxApp {
public:
  // The program's own arguments are not wx's to parse. The About picture is a JPEG.
  bool OnInit() override {
    wxImage::AddHandler(new wxJPEGHandler);
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(zubal_wx_app);

namespace {

wxString wx_text(const std::string& text) { return wxString::FromUTF8(text); }

void log_assertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                   const wxString& message) {
  BOT_LOG(error) << "wx assertion " << condition.utf8_string() << " failed in " << function.utf8_string() << " ("
                 << file.utf8_string() << ":" << line << "): " << message.utf8_string();
}

struct layer_id : wxClientData {
  explicit layer_id(int value) : value(value) {}
  int value;
  int group = -1;
};

layer_id& set_layer_id(wxWindow* window, int id) {
  auto* known = dynamic_cast<layer_id*>(window->GetClientObject());
  if (!known) window->SetClientObject(known = new layer_id(id));
  known->value = id;
  return *known;
}

// ---- the loops --------------------------------------------------------------------------------------

// Runs the GUI thread's loops as wx event loops. A post from any thread schedules one pump of the
// layer's queue; after each pump the innermost loop of the layer ends when its condition holds and
// it is the loop wx runs (a box's own loop may be running inside it), and a timer waits for the
// layer's next timer.
class loop_pump : public wxEvtHandler {
public:
  explicit loop_pump(window_system& windows) : m_windows(windows), m_timer(this) {
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { pump(); });
    m_windows.set_wakeup([this] { schedule(); });
    m_windows.set_loop_driver([this](const std::function<bool()>& done) { run_until(done); });
  }
  ~loop_pump() override {
    m_windows.set_wakeup(nullptr);
    m_windows.set_loop_driver(nullptr);
  }

  void schedule() {
    if (!m_scheduled.exchange(true)) CallAfter([this] { pump(); });
  }

private:
  struct running {
    wxGUIEventLoop* loop;
    const std::function<bool()>* done;
  };

  void run_until(const std::function<bool()>& done) {
    if (done()) return;
    wxGUIEventLoop loop;
    m_loops.push_back({&loop, &done});
    schedule();
    loop.Run();
    m_loops.pop_back();
    // The loop around it may have become done meanwhile.
    schedule();
  }

  void pump() {
    m_scheduled = false;
    m_windows.pump();
    if (!m_loops.empty() && (*m_loops.back().done)() && wxEventLoopBase::GetActive() == m_loops.back().loop)
      m_loops.back().loop->Exit();
    if (const auto next = m_windows.next_timer()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
      m_timer.StartOnce(std::max<int>(1, static_cast<int>(wait.count())));
    }
  }

  window_system& m_windows;
  wxTimer m_timer;
  std::atomic<bool> m_scheduled{false};
  std::vector<running> m_loops;
};

// ---- command ids ------------------------------------------------------------------------------------

// wx asserts on menu ids above 32767: the layer's larger ids get wx ids of their own.
class command_ids {
public:
  int to_wx(int id) {
    if (id <= 32767) return id;
    const auto found = m_to_wx.find(id);
    if (found != m_to_wx.end()) return found->second;
    const int mapped = wxID_HIGHEST + 1 + static_cast<int>(m_to_wx.size());
    m_to_wx[id] = mapped;
    m_to_layer[mapped] = id;
    return mapped;
  }
  int to_layer(int id) const {
    const auto found = m_to_layer.find(id);
    return found == m_to_layer.end() ? id : found->second;
  }

private:
  std::map<int, int> m_to_wx;
  std::map<int, int> m_to_layer;
};

// ---- pages ------------------------------------------------------------------------------------------

// A page control: the web view loads the layer's source under an address of its own, so that the
// load of the blank document that comes first is not taken for the page's.
constexpr const char* page_base = "file:///zubal/page";

class page_view {
public:
  page_view(wxWindow* parent, int id) : m_view(wxWebView::New(parent, id)) {}
  wxWebView* view() const { return m_view; }

  // Loads the source when it changed; an address replaces it when given.
  void show(const std::string& source, const std::string& address) {
    const std::string wanted = address.empty() ? source : address;
    if (wanted == m_loaded) return;
    m_loaded = wanted;
    m_ready = false;
    if (!address.empty()) m_view->LoadURL(wx_text(address));
    else m_view->SetPage(wx_text(source), page_base);
  }
  void reload() { m_view->Reload(); }
  bool ready(const wxString& url) {
    if (!m_ready && url.StartsWith(page_base)) m_ready = true;
    return m_ready;
  }
  void set_elements(const std::map<std::string, std::string>& elements) {
    if (!m_ready) return;
    for (const auto& [id, html] : elements) {
      if (m_elements[id] == html) continue;
      m_elements[id] = html;
      m_view->RunScriptAsync(wx_text("document.getElementById(" + quoted(id) + ").innerHTML = " + quoted(html) + ";"));
    }
  }

private:
  static std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') out += "\\n";
      else out += c;
    }
    return out + "\"";
  }

  wxWebView* m_view;
  std::string m_loaded;
  bool m_ready = false;
  std::map<std::string, std::string> m_elements;
};

// The theme draws some of its pictures in light grey only, as GTK draws a disabled button's: the
// darkest ink of a picture becomes full and its lighter tones darken with it (their square), so
// that only a disabled button looks greyed.
wxBitmap inked(const wxBitmap& art) {
  wxImage image = art.ConvertToImage();
  if (!image.IsOk()) return art;
  const int pixels = image.GetWidth() * image.GetHeight();
  unsigned char* rgb = image.GetData();
  const auto opaque = [&](int i) { return !image.HasAlpha() || image.GetAlpha()[i] > 127; };
  int darkest = 255;
  for (int i = 0; i < pixels; ++i)
    if (opaque(i)) darkest = std::min({darkest, int(rgb[3 * i]), int(rgb[3 * i + 1]), int(rgb[3 * i + 2])});
  if (darkest == 0 || darkest == 255) return art;
  for (int i = 0; i < 3 * pixels; ++i) {
    const int stretched = std::max(0, 255 - (255 - rgb[i]) * 255 / (255 - darkest));
    rgb[i] = static_cast<unsigned char>(stretched * stretched / 255);
  }
  return wxBitmap(image);
}

// ---- the frame --------------------------------------------------------------------------------------

class frame_view : public wxFrame {
public:
  frame_view(window_system& windows, window_handle layer, command_ids& ids)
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

  void apply(const frame_state& state, unsigned parts, const command_router& commands) {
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

  // The window of the view at that index, null before the views are made.
  wxWindow* view_window(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_views.size() ? m_views[index].window : nullptr;
  }

  int layer_command(int wx_id) const { return m_ids.to_layer(wx_id); }

  void command_ui(wxUpdateUIEvent& event) {
    if (!m_commands) return;
    const ::command_ui state = m_commands->update(m_ids.to_layer(event.GetId()));
    event.Enable(state.enabled);
    if (state.checked) event.Check(*state.checked);
  }

private:
  void command(int wx_id) { m_windows.post(m_layer, wm_command, m_ids.to_layer(wx_id)); }

  void update(wxMenu& menu) {
    for (wxMenuItem* item : menu.GetMenuItems()) {
      if (item->IsSeparator() || item->IsSubMenu() || !m_commands) continue;
      item->Enable(m_commands->update(m_ids.to_layer(item->GetId())).enabled);
    }
  }

  wxString prompt_of(const frame_state& state, int id, bool tooltip) {
    const auto found = state.prompts.find(id);
    if (found == state.prompts.end()) return {};
    const std::string& text = found->second;
    const auto line_break = text.find('\n');
    if (line_break == std::string::npos) return tooltip ? wxString() : wx_text(text);
    return wx_text(tooltip ? text.substr(line_break + 1) : text.substr(0, line_break));
  }

  void make_menu(const frame_state& state) {
    auto* bar = new wxMenuBar;
    for (const menu_item& top : state.menu) {
      auto* menu = new wxMenu;
      for (const menu_item& item : top.items) {
        if (item.id == 0 && item.text.empty()) menu->AppendSeparator();
        else menu->Append(m_ids.to_wx(item.id), wx_text(item.text), prompt_of(state, item.id, false));
      }
      bar->Append(menu, wx_text(top.text));
    }
    wxMenuBar* old = GetMenuBar();
    SetMenuBar(bar);
    delete old;
  }

  void make_toolbar(const frame_state& state) {
    if (GetToolBar()) return;
    wxToolBar* toolbar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL);
    for (const int id : state.toolbar) {
      if (id == 0) {
        toolbar->AddSeparator();
        continue;
      }
      const int wx_id = m_ids.to_wx(id);
      toolbar->AddTool(wx_id, prompt_of(state, id, true), picture_of(id), prompt_of(state, id, true));
      Bind(wxEVT_UPDATE_UI, &frame_view::command_ui, this, wx_id);
    }
    toolbar->Realize();
  }

  static wxBitmap picture_of(int id) {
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

  void update_panes() {
    wxStatusBar* bar = GetStatusBar();
    if (!bar || !m_commands) return;
    for (std::size_t i = 1; i < m_pane_ids.size() && static_cast<int>(i) < bar->GetFieldsCount(); ++i) {
      const std::optional<std::string> text = m_commands->update(m_pane_ids[i]).text;
      if (text && bar->GetStatusText(static_cast<int>(i)) != wx_text(*text)) bar->SetStatusText(wx_text(*text), static_cast<int>(i));
    }
    fit_panes(*bar);
  }

  // A pane is as wide as its characters, or as its text when that is wider: a device path is
  // longer than the platform's port names the widths were made for.
  void fit_panes(wxStatusBar& bar) {
    constexpr int margin = 12;
    std::vector<int> widths;
    for (std::size_t i = 0; i < m_pane_chars.size() && static_cast<int>(i) < bar.GetFieldsCount(); ++i) {
      const int chars = m_pane_chars[i];
      const int text = bar.GetTextExtent(bar.GetStatusText(static_cast<int>(i))).x + margin;
      widths.push_back(chars ? std::max(chars * bar.GetCharWidth(), text) : -1);
    }
    if (widths == m_pane_widths) return;
    m_pane_widths = widths;
    bar.SetStatusWidths(static_cast<int>(widths.size()), widths.data());
  }

  void make_panes(const frame_state& state) {
    m_pane_ids.clear();
    m_pane_chars.clear();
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

  void show_views(const frame_state& state) {
    for (std::size_t index = 0; index < state.views.size(); ++index) {
      const view_state& view = state.views[index];
      if (index >= m_views.size()) m_views.push_back(make_view(view));
      shown_view& shown = m_views[index];
      set_layer_id(shown.window, view.window_id);
      shown.window->Enable(view.enabled);
      if (shown.page && view.loads != shown.loads) {
        if (shown.loads != 0) shown.page->reload();
        shown.loads = view.loads;
      }
      if (shown.page) shown.page->show("", view.address);
      shown.window->Show(view.shown);
    }
    m_client->Layout();
  }

  struct shown_view {
    wxWindow* window;
    std::unique_ptr<page_view> page;
    unsigned loads = 0;
  };

  void repaint_pages() {
    for (const shown_view& view : m_views)
      if (view.page && view.window->IsShown()) view.window->Refresh();
  }

  shown_view make_view(const view_state& view) {
    shown_view shown;
    if (view.kind == view_kind::page) {
      shown.page = std::make_unique<page_view>(m_client, wxID_ANY);
      shown.window = shown.page->view();
    } else {
      shown.window = new wxPanel(m_client, wxID_ANY);
    }
    shown.window->SetName(wx_text(view.name));
    shown.window->Hide();
    m_client->GetSizer()->Add(shown.window, 1, wxEXPAND);
    return shown;
  }

  window_system& m_windows;
  window_handle m_layer;
  command_ids& m_ids;
  const command_router* m_commands = nullptr;
  std::vector<int> m_pane_ids;
  std::vector<int> m_pane_chars;
  std::vector<int> m_pane_widths;
  wxPanel* m_client;
  std::vector<shown_view> m_views;
};

// ---- sizes ------------------------------------------------------------------------------------------

wxSize letters_extent(const wxFont& font) {
  wxMemoryDC dc;
  dc.SetFont(font);
  return dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

// The font a template names, at its size: its face when the system has it, else the system's
// fixed-pitch face for a typewriter face ("Courier New"), and for the platform's dialog faces ("MS
// Shell Dlg", "Microsoft Sans Serif") a narrow sans, sized so that its letters are as wide on
// average as those of the platform's dialog face (Tahoma, 5.65 pixels at 8 points): the templates'
// widths were made for those. Without that face the system gives its own sans in its place.
wxFont template_font(const std::string& face, int point_size) {
  const wxString name = wx_text(face);
  if (!name.empty() && wxFontEnumerator::IsValidFacename(name)) return wxFont(wxFontInfo(point_size).FaceName(name));
  if (name.Lower().Contains("courier")) return wxFont(wxFontInfo(point_size).Family(wxFONTFAMILY_TELETYPE));
  wxFont font(wxFontInfo(point_size).FaceName("DejaVu Sans Condensed"));
  const double average = letters_extent(font).x / 52.0;
  const double platform_average = 5.65 * point_size / 8;
  if (average > platform_average) font.SetFractionalPointSize(point_size * platform_average / average);
  return font;
}
wxFont template_font(const dialog_data& data) { return template_font(data.font, data.font_size); }

// A font's base units as the platform takes them for a dialog: the average width of the letters,
// rounded, and the height of a line.
wxSize base_units(const wxFont& font) {
  wxMemoryDC dc;
  dc.SetFont(font);
  return {(letters_extent(font).x / 26 + 1) / 2, dc.GetCharHeight()};
}

// Dialog units in pixels of the base units.
wxRect unit_rect(const dialog_rect& r, wxSize base) {
  return {r.x * base.x / 4, r.y * base.y / 8, r.width * base.x / 4, r.height * base.y / 8};
}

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

// A text's lines in its font; a text taller than a line breaks its lines between words at its
// width, as the platform's does.
wxSize text_needs(const wxStaticText& text) {
  wxClientDC dc(const_cast<wxStaticText*>(&text));
  dc.SetFont(text.GetFont());
  const int line = dc.GetCharHeight();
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
      if (!current.empty() && dc.GetTextExtent(longer).x > text.GetSize().x) {
        end_line(current);
        current = word;
      } else {
        current = longer;
      }
    }
    end_line(current);
  }
  return {widest, lines * line};
}

// The process's style for GTK's controls: as compact as the platform's, whose templates give a
// button 14 dialog units and a check box 10. Adwaita's own minimum heights and paddings would not
// fit their captions there.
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
  g_object_unref(provider);
}

// A window manager draws a title in bold beside the window's icon and the title bar's buttons,
// three at most, 40 pixels each at most: a window narrower than that shows its caption cut ("P...").
void fit_title(wxTopLevelWindow& window) {
  constexpr int title_bar_buttons = 4 * 40;
  wxClientDC dc(&window);
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
  const int needs = dc.GetTextExtent(window.GetTitle()).x + title_bar_buttons;
  if (window.GetSize().x < needs) window.SetSize(wxSize(needs, window.GetSize().y));
}

// ---- dialogs ----------------------------------------------------------------------------------------

long dialog_style(const dialog_data& data) {
  long style = wxCAPTION;
  if (data.close_box) style |= wxCLOSE_BOX | wxSYSTEM_MENU;
  if (data.topmost) style |= wxSTAY_ON_TOP;
  return style;
}

wxColour colour_of(const rgb_colour& c) { return wxColour(c.red, c.green, c.blue); }

// A lamp: the framed square in its colour with its text centred in white.
class lamp_view : public wxWindow {
public:
  lamp_view(wxWindow* parent, int id, wxPoint at, wxSize size) : wxWindow(parent, id, at, size, 0, "lamp") {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  }
  void set(const control_state& control) {
    if (GetLabel() == wx_text(control.text) && m_colour == colour_of(control.colour) && m_lit == control.lit) return;
    SetLabel(wx_text(control.text));
    m_colour = colour_of(control.colour);
    m_lit = control.lit;
    Refresh();
  }

protected:
  // Its text in the lamp's font.
  wxSize DoGetBestSize() const override {
    wxClientDC dc(const_cast<lamp_view*>(this));
    dc.SetFont(font());
    return GetLabel().empty() ? wxSize() : dc.GetTextExtent(GetLabel());
  }

private:
  static wxFont font() { return wxFont(wxFontInfo(36).FaceName("Arial")); }
  void paint() {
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
  wxColour m_colour = *wxWHITE;
  bool m_lit = true;
};

// A group box: its frame and title, the rectangle filled first when it has a fill.
class group_view : public wxWindow {
public:
  group_view(wxWindow* parent, int id, wxPoint at, wxSize size) : wxWindow(parent, id, at, size, 0, "group") {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  }
  void set(const control_state& control) {
    if (GetLabel() == wx_text(control.text) && m_fill == control.fill && m_text == control.text_colour) return;
    SetLabel(wx_text(control.text));
    m_fill = control.fill;
    m_text = control.text_colour;
    Refresh();
  }

protected:
  // Its title where the frame draws it.
  wxSize DoGetBestSize() const override {
    wxClientDC dc(const_cast<group_view*>(this));
    dc.SetFont(GetParent()->GetFont());
    const wxSize title = dc.GetTextExtent(GetLabel());
    return {title.x + 2 * title_indent, title.y};
  }

private:
  static constexpr int title_indent = 6;
  void paint() {
    wxPaintDC dc(this);
    const wxRect area(GetClientSize());
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (m_fill) {
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(colour_of(*m_fill)));
      dc.DrawRectangle(area);
    }
    const int line = dc.GetCharHeight() / 2;
    dc.SetPen(*wxGREY_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(area.x, area.y + line, area.width, area.height - line));
    dc.SetFont(GetParent()->GetFont());
    dc.SetTextForeground(m_text ? colour_of(*m_text) : *wxBLACK);
    dc.SetTextBackground(m_fill ? colour_of(*m_fill) : GetParent()->GetBackgroundColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.DrawText(GetLabel(), area.x + title_indent, area.y);
  }
  std::optional<rgb_colour> m_fill;
  std::optional<rgb_colour> m_text;
};

// A grid of cells, drawn off screen and copied in one transfer; the cells are in the layer's pixels.
class grid_view : public wxWindow {
public:
  grid_view(wxWindow* parent, int id, wxPoint at, wxSize size, const screen_scale& scale)
      : wxWindow(parent, id, at, size, 0, "grid"), m_scale(scale) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  }
  void set(const control_state& control) {
    if (m_cells == control.cells) return;
    m_cells = control.cells;
    Refresh();
  }

private:
  void paint() {
    wxPaintDC screen(this);
    const wxSize area = GetClientSize();
    if (area.x <= 0 || area.y <= 0) return;
    wxBitmap picture(area);
    wxMemoryDC dc(picture);
    dc.SetPen(wxPen(wxColour(128, 128, 128)));
    dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
    dc.DrawRectangle(0, 0, area.x, area.y);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(wxBrush(wxColour(40, 40, 40)));
    dc.DrawRoundedRectangle(0, 0, area.x, area.y, 10);
    dc.SetUserScale(m_scale.x_factor(), m_scale.y_factor());
    for (const grid_cell& cell : m_cells) {
      // A cell without a colour keeps what was drawn last.
      if (cell.colour) {
        dc.SetPen(wxPen(colour_of(*cell.colour)));
        dc.SetBrush(wxBrush(colour_of(*cell.colour)));
      }
      dc.DrawRectangle(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top);
    }
    dc.SetUserScale(1, 1);
    screen.Blit(0, 0, area.x, area.y, &dc, 0, 0);
  }
  const screen_scale& m_scale;
  std::vector<grid_cell> m_cells;
};

// A picture stretched over its rectangle, decoded anew at every paint.
class picture_view : public wxWindow {
public:
  picture_view(wxWindow* parent, int id, wxPoint at, wxSize size) : wxWindow(parent, id, at, size, 0, "picture") {
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      wxImage image;
      if (m_bitmap && m_bitmap->width > 0 && m_bitmap->height > 0) {
        image.Create(m_bitmap->width, m_bitmap->height, const_cast<unsigned char*>(m_bitmap->rgb.data()), true);
      } else if (m_file.empty() || !wxFileExists(wx_text(m_file)) || !image.LoadFile(wx_text(m_file))) {
        return;
      }
      const wxSize area = GetClientSize();
      dc.DrawBitmap(wxBitmap(image.Scale(area.x, area.y, wxIMAGE_QUALITY_HIGH)), 0, 0);
    });
  }
  void set(const control_state& control) {
    if (control.page == m_file && control.bitmap == m_bitmap) return;
    m_file = control.page;
    m_bitmap = control.bitmap;
    Refresh();
  }

private:
  std::string m_file;
  std::shared_ptr<const picture_bitmap> m_bitmap;
};

// An up-down, drawn as the platform's: two arrows stacked in its rectangle. A press on the upper
// half steps up, on the lower half down, as do the arrow keys. GTK's spin button needs two buttons
// of its own size side by side and would cover what stands beside the template's narrow column.
class updown_view : public wxWindow {
public:
  updown_view(wxWindow* parent, wxPoint at, wxSize size, std::function<void(int)> step)
      : wxWindow(parent, wxID_ANY, at, size, wxBORDER_NONE | wxWANTS_CHARS, "updown"), m_step(std::move(step)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
      SetFocus();
      m_step(event.GetY() < GetClientSize().y / 2 ? 1 : -1);
    });
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& event) { m_step(event.GetY() < GetClientSize().y / 2 ? 1 : -1); });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
      if (event.GetKeyCode() == WXK_UP) m_step(1);
      else if (event.GetKeyCode() == WXK_DOWN) m_step(-1);
      else event.Skip();
    });
  }
  bool AcceptsFocus() const override { return IsEnabled(); }

protected:
  // The arrows fit in any rectangle the templates give.
  wxSize DoGetBestSize() const override { return {8, 8}; }

private:
  void paint() {
    wxPaintDC dc(this);
    const wxSize area = GetClientSize();
    const int half = area.y / 2;
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.DrawRectangle(0, 0, area.x, half);
    dc.DrawRectangle(0, half, area.x, area.y - half);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    const int arm = std::max(1, std::min(area.x / 2 - 1, half / 2));
    const int middle = area.x / 2;
    const wxPoint up[] = {{middle - arm, half / 2 + arm / 2}, {middle + arm, half / 2 + arm / 2}, {middle, half / 2 - arm / 2}};
    const wxPoint down[] = {{middle - arm, half + half / 2 - arm / 2}, {middle + arm, half + half / 2 - arm / 2},
                            {middle, half + half / 2 + arm / 2}};
    dc.DrawPolygon(3, up);
    dc.DrawPolygon(3, down);
  }
  std::function<void(int)> m_step;
};

// The controls of a dialog or a panel: made from the layer's data on a parent window, brought up
// to date with each change, and the operator's clicks, ticks and typing posted back to the layer.
class control_set {
public:
  using to_pixels = std::function<wxRect(const dialog_rect&)>;
  // Given each page's view once it is made, before it loads anything.
  using page_made = std::function<void(wxWebView*)>;

  // `units` places a template's dialog units; a rectangle the layer gives in pixels scales by `scale`.
  control_set(wxWindow* parent, window_system& windows, window_handle layer, to_pixels units, const screen_scale& scale,
              page_made made = {})
      : m_parent(parent), m_windows(windows), m_layer(layer), m_pixels(std::move(units)), m_scale(scale),
        m_page_made(std::move(made)) {}

  // Group boxes and pictures lie under the controls they frame or back, as a dialog template has
  // them: a window made later stands above the ones before it, so they are made first and take
  // none of the other controls' clicks.
  void make(const dialog_data& data) {
    const auto backdrop = [](const control_state& control) {
      return control.kind == control_kind::group || control.kind == control_kind::picture;
    };
    for (const bool behind : {true, false})
      for (const auto& [id, control] : data.controls)
        if (backdrop(control) == behind) make_control(id, control);
  }

  void apply(const dialog_data& data) {
    for (const auto& [id, control] : data.controls) {
      wxWindow* window = find(id);
      if (!window) continue;
      window->Enable(control.enabled);
      window->Show(control.shown);
      set_value(window, control);
    }
    if (data.focus != m_focus) {
      m_focus = data.focus;
      if (wxWindow* window = find(data.focus)) window->SetFocus();
    }
  }

  std::map<int, std::unique_ptr<page_view>>& pages() { return m_pages; }

  // How much wider the template must be for every caption to fit where it stands: 1 when each fits.
  double widening(const dialog_data& data) const {
    double factor = 1;
    for (const auto& [id, control] : data.controls) {
      wxWindow* window = find(id);
      const wxSize needs = window ? caption_needs(window) : wxDefaultSize;
      if (needs.x > 0 && window->GetSize().x > 0) factor = std::max(factor, double(needs.x) / window->GetSize().x);
    }
    return factor;
  }
  // Every control placed anew from its template's units.
  void place(const dialog_data& data) {
    for (const auto& [id, control] : data.controls)
      if (wxWindow* window = find(id); window && !control.pixel_rect) window->SetSize(m_pixels(control.rect));
  }

private:
  wxWindow* find(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
  }

  void post_value(int id, const control_value& value) { m_windows.post(m_layer, wm_control_value, id, value); }
  void post_command(int id) { m_windows.post(m_layer, wm_command, id); }

  template <typename BUTTON>
  static void set_checked(BUTTON* button, const wxString& text, bool checked) {
    if (button->GetLabel() != text) button->SetLabel(text);
    if (button->GetValue() != checked) button->SetValue(checked);
  }

  void set_value(wxWindow* window, const control_state& control) {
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
      case control_kind::spin: m_positions[layer_id_of(window)] = control.selection; break;
      case control_kind::page: {
        auto& page = *m_pages.at(layer_id_of(window));
        page.show(control.page, control.address);
        page.set_elements(control.elements);
        break;
      }
      case control_kind::text:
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

  void set_rows(wxListCtrl* list, const control_state& control) const {
    if (list->GetColumnCount() != static_cast<int>(control.items.size())) {
      list->ClearAll();
      for (std::size_t i = 0; i < control.items.size(); ++i)
        list->InsertColumn(static_cast<long>(i), wx_text(control.items[i]), wxLIST_FORMAT_LEFT,
                           i < control.column_widths.size() ? m_scale.x(control.column_widths[i]) : -1);
    }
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

  // A radio button in its group: the first of a group starts it and the others join it, whatever
  // controls stand between them in the template.
  wxRadioButton* make_radio(const control_state& control, wxPoint at, wxSize size) {
    auto* radio = new wxRadioButton(m_parent, wxID_ANY, wx_text(control.text), at, size, wxRB_GROUP);
    const auto [first, made] = m_radio_groups.emplace(control.group, radio);
    if (!made) gtk_radio_button_join_group(GTK_RADIO_BUTTON(radio->GetHandle()), GTK_RADIO_BUTTON(first->second->GetHandle()));
    return radio;
  }

  void make_control(int id, const control_state& control) {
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
        if (m_page_made) m_page_made(page->view());
        m_pages[id] = std::move(page);
        break;
      }
      case control_kind::button:
        // The template's size stands: wx's default button is wider than the templates' 50 units.
        window = new wxButton(m_parent, wxID_ANY, wx_text(control.text), at, size, wxBU_EXACTFIT);
        window->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { post_command(id); });
        break;
      case control_kind::check_box: {
        auto* box = new wxCheckBox(m_parent, wxID_ANY, wx_text(control.text), at, size);
        box->Bind(wxEVT_CHECKBOX, [this, id, box](wxCommandEvent&) {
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
          const auto found = m_positions.find(id);
          post_value(id, {"", false, (found == m_positions.end() ? 0 : found->second) + by});
          post_command(id);
        });
        break;
      case control_kind::link:
        window = new wxHyperlinkCtrl(m_parent, wxID_ANY, wx_text(control.text), wx_text(control.page), at, size);
        break;
      case control_kind::text: {
        long style = control.centred ? wxALIGN_CENTRE_HORIZONTAL : control.right_aligned ? wxALIGN_RIGHT : wxALIGN_LEFT;
        window = new wxStaticText(m_parent, wxID_ANY, wx_text(control.text), at, size, style | wxST_NO_AUTORESIZE);
        gtk_label_set_line_wrap(GTK_LABEL(window->GetHandle()), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(window->GetHandle()), PANGO_WRAP_WORD);
        if (control.notify) window->Bind(wxEVT_LEFT_DOWN, [this, id](wxMouseEvent&) { post_command(id); });
        break;
      }
    }
    set_layer_id(window, id);
    m_controls[id] = window;
    set_value(window, control);
  }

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

class dialog_view : public wxDialog {
public:
  // A dialog stands alone: its units follow its own font.
  dialog_view(window_system& windows, window_handle layer, const dialog_data& data, const screen_scale& scale)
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
      if (m_keys_to_tab && ends) Navigate();
      else if (key == WXK_ESCAPE && m_close_box) m_windows.post(m_layer, wm_close);
      else event.Skip();
    });
    m_controls.make(data);
    fit_captions(data);
    for (auto& [id, page] : m_controls.pages()) {
      page->view()->Bind(wxEVT_WEBVIEW_LOADED, [this, id = id, raw = page.get()](wxWebViewEvent& event) {
        if (raw->ready(event.GetURL())) m_windows.post(m_layer, wm_document_complete, id);
      });
    }
    CentreOnScreen();
  }

  // Hidden at once, destroyed once its pages have answered every script sent to them: WebKit
  // delivers a script's result to the view that sent it, gone or not. Scripts are answered in order,
  // so the answer to one last script comes after all the others.
  void close() {
    Hide();
    auto& pages = m_controls.pages();
    if (pages.empty()) {
      Destroy();
      return;
    }
    m_closing = pages.size();
    for (auto& [id, page] : pages) {
      page->view()->Bind(wxEVT_WEBVIEW_SCRIPT_RESULT, [this](wxWebViewEvent& event) {
        event.Skip();
        if (event.GetClientData() == &m_closing && --m_closing == 0) CallAfter([this] { Destroy(); });
      });
      page->view()->RunScriptAsync("0", &m_closing);
    }
  }

  void apply(const dialog_data& data) {
    SetTitle(wx_text(data.caption));
    m_controls.apply(data);
    if (data.shown != IsShown()) Show(data.shown);
  }

  double widened() const { return m_widened; }

private:
  // A dialog stands alone: when a caption does not fit, the whole template widens until each does.
  void fit_captions(const dialog_data& data) {
    const double factor = m_controls.widening(data);
    if (factor <= 1) return;
    m_widened = factor;
    m_base.x = static_cast<int>(std::ceil(m_base.x * factor));
    m_controls.place(data);
    SetClientSize(unit_rect(data.size, m_base).GetSize());
  }

  // A click on the element "ButtonOK" or "ButtonCancel" of whatever document the view holds, by the
  // operator or by the page's own script, ends the dialog with that result.
  void bind_dialog_buttons(wxWebView* view) {
    if (!view->AddScriptMessageHandler(dialog_button_handler)) return;
    view->AddUserScript(dialog_button_script, wxWEBVIEW_INJECT_AT_DOCUMENT_START);
    view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [this](wxWebViewEvent& event) {
      if (event.GetString() == "ButtonOK") m_windows.post(m_layer, wm_command, id_ok);
      else if (event.GetString() == "ButtonCancel") m_windows.post(m_layer, wm_command, id_cancel);
    });
  }
  static constexpr const char* dialog_button_handler = "zubal_dialog";
  static constexpr const char* dialog_button_script = R"(document.addEventListener("click", function (event) {
  for (var element = event.target; element; element = element.parentElement)
    if (element.id === "ButtonOK" || element.id === "ButtonCancel") {
      window.webkit.messageHandlers.zubal_dialog.postMessage(element.id);
      return;
    }
}, true);)";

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
  panel_view(wxWindow* view, window_system& windows, window_handle layer, const dialog_data& data, const screen_scale& scale)
      : wxPanel(view, wxID_ANY, scale.point(data.at), size_of(data, scale), wxBORDER_SIMPLE | wxTAB_TRAVERSAL),
        m_scale(scale),
        m_controls(this, windows, layer, [&scale, size = data.font_size](const dialog_rect& r) { return scale.units(r, size); },
                   scale) {
    SetFont(template_font(data));
    m_controls.make(data);
  }

  void apply(const dialog_data& data) {
    SetPosition(m_scale.point(data.at));
    if (GetSize() != size_of(data, m_scale)) SetSize(size_of(data, m_scale));
    m_controls.apply(data);
    if (data.shown != IsShown()) Show(data.shown);
  }

private:
  static wxSize size_of(const dialog_data& data, const screen_scale& scale) {
    return data.pixels ? scale.size(*data.pixels) : scale.units(data.size, data.font_size).GetSize();
  }
  const screen_scale& m_scale;
  control_set m_controls;
};

// ---- the renderer and the boxes ----------------------------------------------------------------------

class wx_shown : public renderer {
public:
  explicit wx_shown(window_system& windows) : m_windows(windows) {}

  void frame_changed(window_handle frame, const frame_state& state, unsigned parts, const command_router& commands) override {
    auto& view = m_frames[frame];
    if (!view) view = new frame_view(m_windows, frame, m_ids);
    view->apply(state, parts, commands);
  }
  void dialog_changed(window_handle dialog, const dialog_data& data) override {
    if (data.parent_view >= 0) {
      panel_changed(dialog, data);
      return;
    }
    auto& view = m_dialogs[dialog];
    if (!view) view = new dialog_view(m_windows, dialog, data, m_scale);
    view->apply(data);
    if (m_driver && data.shown) m_driver->dialog_shown(data);
  }
  void set_driver(test_driver* driver) { m_driver = driver; }
  void window_destroyed(window_handle window) override {
    if (const auto frame = m_frames.find(window); frame != m_frames.end()) {
      frame->second->Destroy();
      m_frames.erase(frame);
      m_panels.clear();
    }
    if (const auto dialog = m_dialogs.find(window); dialog != m_dialogs.end()) {
      dialog->second->close();
      m_dialogs.erase(dialog);
    }
    if (const auto panel = m_panels.find(window); panel != m_panels.end()) {
      panel->second->Destroy();
      m_panels.erase(panel);
    }
  }
  void focus_window(window_handle window) override {
    if (const auto panel = m_panels.find(window); panel != m_panels.end()) focus_itself(*panel->second);
    else if (const auto dialog = m_dialogs.find(window); dialog != m_dialogs.end()) focus_itself(*dialog->second);
  }
  void busy_pointer(bool on) override {
    if (on) wxBeginBusyCursor();
    else if (wxIsBusy()) wxEndBusyCursor();
  }
  // In the layer's pixels.
  screen_metrics screen() const override {
    const int frame_width = wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X);
    return {m_scale.layer_x(wxGetDisplaySize().x), m_scale.layer_x(frame_width > 0 ? frame_width : 4)};
  }
  std::optional<std::string> open_file(const file_request& request) override {
    // The filter's closing "||" is the platform's end mark, not a choice of its own.
    std::string filter = request.filter;
    while (!filter.empty() && filter.back() == '|') filter.pop_back();
    if (m_windows.dismissing()) return std::nullopt;
    // Owned by nobody, as the boxes are: a close by signal destroys the frame while the dialog is up,
    // and the frame would take its children with it.
    wxFileDialog dialog(nullptr, wxFileSelectorPromptStr, "", wx_text(request.initial_name), wx_text(filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxDIALOG_NO_PARENT);
    const int result = [&] {
      const dismissal_scope waiting(m_windows, [&dialog] {
        if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
      });
      return dialog.ShowModal();
    }();
    // The layer's loop around the dialog may have become done while it was up.
    m_windows.wake();
    if (result != wxID_OK) return std::nullopt;
    return dialog.GetPath().utf8_string();
  }

private:
  // The window, not the control it hands the focus on to. GTK passes the focus of a window that
  // takes none to its next control: the window takes it for this once and stays out of the Tab order.
  template <typename WINDOW>
  static void focus_itself(WINDOW& window) {
    window.SetCanFocus(true);
    window.SetFocusIgnoringChildren();
    window.SetCanFocus(false);
  }

  // A panel appears once its view is there; before that (the views' first build) it has nothing to
  // show in.
  void panel_changed(window_handle panel, const dialog_data& data) {
    auto& view = m_panels[panel];
    if (!view) {
      wxWindow* parent = m_frames.empty() ? nullptr : m_frames.begin()->second->view_window(data.parent_view);
      if (data.parent_panel != 0) {
        const auto outer = m_panels.find(window_handle{data.parent_panel});
        parent = outer == m_panels.end() ? nullptr : outer->second;
      }
      if (!parent) {
        m_panels.erase(panel);
        return;
      }
      view = new panel_view(parent, m_windows, panel, data, m_scale);
    }
    view->apply(data);
  }

  window_system& m_windows;
  screen_scale m_scale;
  test_driver* m_driver = nullptr;
  command_ids m_ids;
  std::map<window_handle, frame_view*> m_frames;
  std::map<window_handle, dialog_view*> m_dialogs;
  std::map<window_handle, panel_view*> m_panels;
};

// A box: its caption (the application's title when it names none), its icon, its text and its
// buttons (OK, or Yes and No); a box with a time closes itself as if OK were clicked.
class box_dialog : public wxDialog {
public:
  explicit box_dialog(const prompt& box)
      : wxDialog(nullptr, wxID_ANY, wx_text(box.caption.empty() ? application_title : box.caption), wxDefaultPosition,
                 wxDefaultSize, wxCAPTION | wxSTAY_ON_TOP) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    if (box.icon != box_icon::none)
      row->Add(new wxStaticBitmap(this, wxID_ANY,
                                  wxArtProvider::GetBitmap(box.icon == box_icon::error ? wxART_ERROR : wxART_INFORMATION,
                                                           wxART_MESSAGE_BOX)),
               0, wxALL, 10);
    row->Add(new wxStaticText(this, wxID_STATIC, wx_text(box.text)), 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    column->Add(row, 1, wxEXPAND);
    column->Add(CreateButtonSizer(box.buttons == box_buttons::yes_no ? (wxYES | wxNO) : wxOK), 0,
                wxALL | wxALIGN_RIGHT, 10);
    SetSizerAndFit(column);
    fit_title(*this);
    for (const int id : {wxID_YES, wxID_NO})
      Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); }, id);
    CentreOnScreen();
    if (box.closes_after.count() > 0) {
      m_closer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (IsModal()) EndModal(wxID_OK);
      });
      m_closer.StartOnce(static_cast<int>(box.closes_after.count()));
    }
  }

private:
  wxTimer m_closer;
};

box_answer answer_of(int code) { return code == wxID_YES ? box_answer::yes : code == wxID_NO ? box_answer::no : box_answer::ok; }

class wx_presenter : public prompt_presenter {
public:
  explicit wx_presenter(test_driver* driver, loop_pump& pump) : m_driver(driver), m_pump(pump) {}

  box_answer present(const prompt& box) override {
    box_dialog dialog(box);
    const shown_box up(m_up, box, dialog);
    if (m_driver) {
      m_driver->box_opened(&dialog, box);
      if (const std::optional<box_answer> answer = m_driver->take_answer()) {
        m_driver->box_closed(*answer);
        return *answer;
      }
    }
    const box_answer answer = answer_of(dialog.ShowModal());
    if (m_driver) m_driver->box_closed(answer);
    // The layer's loop around the box may have become done while the box was up.
    m_pump.schedule();
    return answer;
  }

  void end(const prompt& box, box_answer answer) override {
    for (const auto& [shown, dialog] : m_up)
      if (shown == &box && dialog->IsModal()) dialog->EndModal(code_of(answer));
  }

private:
  using up_boxes = std::vector<std::pair<const prompt*, box_dialog*>>;
  // A box from its making to its end; boxes shown from inside a box's loop stand above it.
  class shown_box {
  public:
    shown_box(up_boxes& up, const prompt& box, box_dialog& dialog) : m_up(up) { m_up.emplace_back(&box, &dialog); }
    ~shown_box() { m_up.pop_back(); }
    shown_box(const shown_box&) = delete;
    shown_box& operator=(const shown_box&) = delete;

  private:
    up_boxes& m_up;
  };

  static int code_of(box_answer answer) {
    return answer == box_answer::yes ? wxID_YES : answer == box_answer::no ? wxID_NO : wxID_OK;
  }

  test_driver* m_driver;
  loop_pump& m_pump;
  up_boxes m_up;
};

}  // namespace

int layer_id_of(const wxWindow* window) {
  if (const auto* known = dynamic_cast<const layer_id*>(window->GetClientObject())) return known->value;
  return window->GetId();
}

wxSize caption_needs(wxWindow* control) {
  if (const auto* text = dynamic_cast<const wxStaticText*>(control)) return text_needs(*text);
  const bool lettered_lamp = control->GetName() == "lamp" && !control->GetLabel().empty();
  const bool captioned = dynamic_cast<wxAnyButton*>(control) || dynamic_cast<wxCheckBox*>(control) ||
                         dynamic_cast<wxRadioButton*>(control) || control->GetName() == "group" || lettered_lamp;
  return captioned ? control->GetBestSize() : wxDefaultSize;
}

double caption_widening(const wxWindow* dialog) {
  const auto* view = dynamic_cast<const dialog_view*>(dialog);
  return view ? view->widened() : 1;
}

int layer_group_of(const wxWindow* window) {
  const auto* known = dynamic_cast<const layer_id*>(window->GetClientObject());
  return known ? known->group : -1;
}

int layer_command_of(const wxWindow* frame, int wx_id) {
  const auto* view = dynamic_cast<const frame_view*>(frame);
  return view ? view->layer_command(wx_id) : wx_id;
}

struct wx_toolkit::parts {
  explicit parts(window_system& windows)
      : pump(windows), shown(windows), driver(test_driver::from_environment(windows, shown)),
        presenter(driver.get(), pump) {
    shown.set_driver(driver.get());
  }
  loop_pump pump;
  wx_shown shown;
  std::unique_ptr<test_driver> driver;
  wx_presenter presenter;
};

wx_toolkit::wx_toolkit(int argc, char** argv, window_system& windows) {
  delete wxLog::SetActiveTarget(new bot_log_target);
  wxSetAssertHandler(log_assertion);
  int wx_argc = argc > 0 ? 1 : 0;
  if (!wxEntryStart(wx_argc, argv) || !wxTheApp || !wxTheApp->CallOnInit())
    throw std::runtime_error("The windows need a display: DISPLAY is not set or cannot be opened (start with "
                             "--ui=headless to run without windows).");
  // wx made a target of its own on the way: ours again.
  delete wxLog::SetActiveTarget(new bot_log_target);
  make_controls_compact();
  m_parts = std::make_unique<parts>(windows);
}

wx_toolkit::~wx_toolkit() {
  m_parts.reset();
  wxTheApp->OnExit();
  wxEntryCleanup();
}

renderer& wx_toolkit::shown() { return m_parts->shown; }
prompt_presenter& wx_toolkit::presenter() { return m_parts->presenter; }
