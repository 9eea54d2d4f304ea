#include "ui/wx/test_driver.h"

#include "base/debug.h"
#include "base/json_utils.h"
#include "ui/dialogs/page_dialog.h"
#include "ui/wx/wx_renderer.h"

#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/tglbtn.h>
#include <wx/textentry.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/dcmemory.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/webview.h>
#include <wx/wx.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

constexpr const char* driver_variable = "ZUBAL_UI_DRIVER";

std::string text_of(const wxString& text) { return text.utf8_string(); }

Json::Value rect_of(const wxRect& rect) {
  Json::Value value(Json::arrayValue);
  for (const int n : {rect.x, rect.y, rect.width, rect.height}) value.append(n);
  return value;
}

Json::Value failure(const std::string& text) {
  Json::Value value;
  value["error"] = text;
  return value;
}

wxWindow* top_level(long id) {
  for (wxWindow* window : wxTopLevelWindows)
    if (window->GetId() == id) return window;
  return nullptr;
}

std::string kind_of(wxWindow* window) {
  if (dynamic_cast<wxDialog*>(window)) return "dialog";
  if (dynamic_cast<wxFrame*>(window)) return "frame";
  return text_of(window->GetClassInfo()->GetClassName());
}

Json::Value size_of(wxSize size) {
  Json::Value value(Json::arrayValue);
  value.append(size.x);
  value.append(size.y);
  return value;
}

// A title's text as a title bar draws it, in the system's font made bold.
wxSize title_extent(const wxString& title) {
  wxMemoryDC dc;
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
  return dc.GetTextExtent(title);
}

Json::Value needs_of(wxWindow* control) {
  const wxSize needs = caption_needs(control);
  return needs == wxDefaultSize ? Json::Value() : size_of(needs);
}

bool checked_of(wxWindow* control) {
  if (auto* check = dynamic_cast<wxCheckBox*>(control)) return check->GetValue();
  if (auto* radio = dynamic_cast<wxRadioButton*>(control)) return radio->GetValue();
  if (auto* toggle = dynamic_cast<wxToggleButton*>(control)) return toggle->GetValue();
  return false;
}

// The first widget at or under `widget` that the test accepts, null when none.
GtkWidget* widget_under(GtkWidget* widget, gboolean (*accepts)(GtkWidget*)) {
  if (!widget) return nullptr;
  if (accepts(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) found = widget_under(GTK_WIDGET(child->data), accepts);
  g_list_free(children);
  return found;
}
gboolean is_label(GtkWidget* widget) { return GTK_IS_LABEL(widget); }

Json::Value pixel_size_of(PangoLayout* layout) {
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  return size_of({width, height});
}

// An overlay bar (GTK's indicator) shows only while the contents scroll.
bool shows_scroll_bar(GtkWidget* widget) {
  if (!widget || !GTK_IS_SCROLLED_WINDOW(widget)) return false;
  GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(widget));
  return bar && gtk_widget_get_mapped(bar) && gtk_widget_get_child_visible(bar) &&
         !gtk_style_context_has_class(gtk_widget_get_style_context(bar), "overlay-indicator");
}

// What the toolkit itself lays out of a control's text, measured apart from the renderer's own
// measures: a label's or a button's text as its label lays it out ("extent"), an entry's text and
// the area the entry gives it ("room"), and whether a scrolled control shows its vertical scroll
// bar beside its contents (an overlay bar that shows only while scrolling does not count).
void add_toolkit_measures(wxWindow* control, Json::Value& value) {
  GtkWidget* widget = control->GetHandle();
  if (!widget) return;
  if (GTK_IS_ENTRY(widget)) {
    value["extent"] = pixel_size_of(gtk_entry_get_layout(GTK_ENTRY(widget)));
    GdkRectangle area{};
    gtk_entry_get_text_area(GTK_ENTRY(widget), &area);
    value["room"] = size_of({area.width, area.height});
  } else if (GTK_IS_LABEL(widget) || GTK_IS_BUTTON(widget)) {
    if (GtkWidget* label = widget_under(widget, is_label); label && gtk_label_get_text(GTK_LABEL(label))[0] != '\0')
      value["extent"] = pixel_size_of(gtk_label_get_layout(GTK_LABEL(label)));
  }
  if (GTK_IS_SCROLLED_WINDOW(widget)) value["scroll_bar"] = shows_scroll_bar(widget);
  // A list scrolls the window of its rows.
  if (auto* list = dynamic_cast<wxListCtrl*>(control)) {
    value["rows"] = list->GetItemCount();
    value["rows_shown"] = list->GetCountPerPage();
    bool bar = shows_scroll_bar(widget);
    for (wxWindow* part : list->GetChildren()) bar = bar || shows_scroll_bar(part->GetHandle());
    value["scroll_bar"] = bar;
  }
}

void dump_controls(wxWindow* parent, Json::Value& controls) {
  for (wxWindow* child : parent->GetChildren()) {
    if (child->IsTopLevel()) continue;
    Json::Value control;
    control["id"] = layer_id_of(child);
    control["parent"] = layer_id_of(parent);
    control["kind"] = text_of(child->GetClassInfo()->GetClassName());
    control["name"] = text_of(child->GetName());
    // An edit's text is its value, not its label.
    if (auto* edit = dynamic_cast<wxTextEntry*>(child)) control["text"] = text_of(edit->GetValue());
    else control["text"] = text_of(child->GetLabel());
    control["enabled"] = child->IsThisEnabled();
    control["shown"] = child->IsShown();
    control["visible"] = child->IsShownOnScreen();
    control["checked"] = checked_of(child);
    if (const int group = layer_group_of(child); group >= 0) control["group"] = group;
    if (Json::Value needs = needs_of(child); !needs.isNull()) control["needs"] = needs;
    if (auto* page = dynamic_cast<wxWebView*>(child)) control["url"] = text_of(page->GetCurrentURL());
    control["rect"] = rect_of(child->GetScreenRect());
    // Ids repeat from panel to panel; wx's own do not.
    control["window"] = child->GetId();
    control["parent_window"] = parent->GetId();
    add_toolkit_measures(child, control);
    controls.append(control);
    dump_controls(child, controls);
  }
}

// The strongest ink of a widget as the screen shows it: the least of the colour channels of its
// pixels (0 for black or a full colour, near the background's for a greyed picture).
int darkest_ink(GtkWidget* widget) {
  GtkAllocation area{};
  gtk_widget_get_allocation(widget, &area);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkPixbuf* pixels = window && area.width > 0 && area.height > 0
                          ? gdk_pixbuf_get_from_window(window, area.x, area.y, area.width, area.height)
                          : nullptr;
  if (!pixels) return 255;
  int darkest = 255;
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  for (int y = 0; y < gdk_pixbuf_get_height(pixels); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(pixels); ++x)
      for (int c = 0; c < 3; ++c) darkest = std::min<int>(darkest, data[y * stride + x * channels + c]);
  g_object_unref(pixels);
  return darkest;
}

// The frame's toolbar buttons: the layer's command, whether the layer enables it now (as the
// toolbar's own update asks it), whether GTK takes it as sensitive and the ink it is drawn with.
Json::Value tools_of(wxFrame& frame) {
  Json::Value tools(Json::arrayValue);
  wxToolBar* toolbar = frame.GetToolBar();
  if (!toolbar) return tools;
  auto* bar = GTK_TOOLBAR(widget_under(toolbar->GetHandle(), [](GtkWidget* widget) -> gboolean { return GTK_IS_TOOLBAR(widget); }));
  for (std::size_t position = 0; position < toolbar->GetToolsCount(); ++position) {
    const wxToolBarToolBase* tool = toolbar->GetToolByPos(static_cast<int>(position));
    if (!tool || tool->IsSeparator()) continue;
    wxUpdateUIEvent asked(tool->GetId());
    asked.SetEventObject(toolbar);
    frame.ProcessWindowEvent(asked);
    Json::Value entry;
    entry["id"] = layer_command_of(&frame, tool->GetId());
    entry["text"] = text_of(tool->GetShortHelp());
    entry["enabled"] = asked.GetSetEnabled() ? asked.GetEnabled() : tool->IsEnabled();
    GtkToolItem* item = bar ? gtk_toolbar_get_nth_item(bar, static_cast<int>(position)) : nullptr;
    entry["sensitive"] = item && gtk_widget_is_sensitive(GTK_WIDGET(item));
    entry["ink"] = item ? darkest_ink(GTK_WIDGET(item)) : 255;
    tools.append(entry);
  }
  return tools;
}

Json::Value dump(wxWindow* window) {
  Json::Value value;
  value["title"] = text_of(window->GetLabel());
  value["kind"] = kind_of(window);
  value["enabled"] = window->IsEnabled();
  value["rect"] = rect_of(window->GetScreenRect());
  if (window->IsTopLevel()) {
    value["title_extent"] = size_of(title_extent(window->GetLabel()));
    value["widened"] = caption_widening(window);
  }
  value["controls"] = Json::Value(Json::arrayValue);
  dump_controls(window, value["controls"]);
  if (auto* frame = dynamic_cast<wxFrame*>(window)) {
    value["menu"] = Json::Value(Json::arrayValue);
    if (wxMenuBar* bar = frame->GetMenuBar()) {
      for (std::size_t i = 0; i < bar->GetMenuCount(); ++i) {
        Json::Value top;
        top["text"] = text_of(bar->GetMenuLabel(i));
        top["items"] = Json::Value(Json::arrayValue);
        for (wxMenuItem* item : bar->GetMenu(i)->GetMenuItems()) {
          Json::Value entry;
          entry["text"] = item->IsSeparator() ? "" : text_of(item->GetItemLabel());
          entry["enabled"] = item->IsEnabled();
          top["items"].append(entry);
        }
        value["menu"].append(top);
      }
    }
    value["tools"] = tools_of(*frame);
    value["panes"] = Json::Value(Json::arrayValue);
    if (wxStatusBar* bar = frame->GetStatusBar()) {
      for (int i = 0; i < bar->GetFieldsCount(); ++i) {
        Json::Value pane;
        pane["text"] = text_of(bar->GetStatusText(i));
        pane["width"] = bar->GetStatusWidth(i);
        wxRect field;
        if (bar->GetFieldRect(i, field)) pane["field"] = field.width;
        pane["needs"] = bar->GetTextExtent(bar->GetStatusText(i)).x;
        value["panes"].append(pane);
      }
    }
  }
  return value;
}

wxWindow* control_of(wxWindow* parent, int id) {
  for (wxWindow* child : parent->GetChildren()) {
    if (child->IsTopLevel()) continue;
    if (layer_id_of(child) == id) return child;
    if (wxWindow* found = control_of(child, id)) return found;
  }
  return nullptr;
}

// The driver's scripts not yet answered; a script's answer names its request.
struct script_request;
std::set<script_request*>& pending_scripts() {
  static std::set<script_request*> scripts;
  return scripts;
}

wxWebView* page_of(wxWindow* window) {
  for (wxWindow* child : window->GetChildren())
    if (auto* view = dynamic_cast<wxWebView*>(child); view && view->IsShownOnScreen()) return view;
  for (wxWindow* child : window->GetChildren())
    if (wxWebView* view = page_of(child)) return view;
  return nullptr;
}

// Whether every pixel has the colour of the first: nothing painted on the background yet.
bool uniform(GdkPixbuf* pixels) {
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  for (int y = 0; y < gdk_pixbuf_get_height(pixels); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(pixels); ++x)
      if (!std::equal(data, data + 3, data + y * stride + x * channels)) return false;
  return true;
}

// The picture of a window as it is drawn, read from its own window: a copy of the whole screen
// (wxScreenDC) leaves the server showing stale contents from then on.
Json::Value save_png(wxWindow* window, const std::string& path) {
  // What changed since the last paint is painted first.
  window->Update();
  const wxRect rect = window->GetScreenRect();
  Json::Value value;
  value["width"] = rect.width;
  value["height"] = rect.height;
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gtk_widget_get_window(window->GetHandle()), 0, 0, rect.width, rect.height);
  value["saved"] = pixels && gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
  value["uniform"] = !pixels || uniform(pixels);
  if (pixels) g_object_unref(pixels);
  return value;
}

Json::Value click_middle(wxWindow* control) {
  if (!control) return failure("no such control");
  wxUIActionSimulator simulator;
  simulator.MouseMove(control->GetScreenRect().GetPosition() + control->GetScreenRect().GetSize() / 2);
  return Json::Value(simulator.MouseClick());
}

bool simulate_key(const std::string& name) {
  wxUIActionSimulator simulator;
  int modifiers = wxMOD_NONE;
  std::string key = name;
  if (key.rfind("alt+", 0) == 0) {
    modifiers = wxMOD_ALT;
    key = key.substr(4);
  }
  const std::pair<const char*, int> named[] = {{"return", WXK_RETURN}, {"escape", WXK_ESCAPE}, {"tab", WXK_TAB},
                                               {"down", WXK_DOWN},     {"up", WXK_UP},         {"left", WXK_LEFT},
                                               {"right", WXK_RIGHT},   {"space", WXK_SPACE}};
  for (const auto& [text, code] : named)
    if (key == text) return simulator.Char(code, modifiers);
  return key.size() == 1 && simulator.Char(key[0], modifiers);
}

// The item of the frame's menu bar that the layer's command id names, or its texts from the bar down
// ("Help > Mio Status ...", mnemonics left out); with the menu that holds it, nulls when none.
std::pair<wxMenuItem*, wxMenu*> menu_item_of(wxFrame* frame, const std::string& which) {
  wxMenuBar* bar = frame->GetMenuBar();
  if (!bar) return {nullptr, nullptr};
  int wx_id = wxNOT_FOUND;
  if (const auto separator = which.find(" > "); separator != std::string::npos) {
    wx_id = bar->FindMenuItem(wxString::FromUTF8(which.substr(0, separator)), wxString::FromUTF8(which.substr(separator + 3)));
  } else {
    long id = 0;
    if (!wxString::FromUTF8(which).ToLong(&id)) return {nullptr, nullptr};
    for (std::size_t i = 0; i < bar->GetMenuCount() && wx_id == wxNOT_FOUND; ++i)
      for (wxMenuItem* item : bar->GetMenu(i)->GetMenuItems())
        if (!item->IsSeparator() && layer_command_of(frame, item->GetId()) == id) wx_id = item->GetId();
  }
  wxMenu* menu = nullptr;
  wxMenuItem* item = wx_id == wxNOT_FOUND ? nullptr : bar->FindItem(wx_id, &menu);
  return {item, menu};
}

// Chooses the menu item as the operator does: its menu opens first, which enables or disables its
// items, and a disabled item does nothing. The choice comes after the answer, as a menu's own does,
// so that a command that opens a modal dialog runs in that dialog's loop.
Json::Value choose_menu_item(wxFrame* frame, const std::string& which) {
  const auto [item, menu] = menu_item_of(frame, which);
  if (!item) return failure("no such menu item " + which);
  wxMenuEvent opened(wxEVT_MENU_OPEN, 0, menu);
  frame->ProcessWindowEvent(opened);
  if (!item->IsEnabled()) return failure("the menu item " + which + " is disabled");
  frame->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, item->GetId()));
  return Json::Value(true);
}

// A mouse click at a point of the page, in the page's own pixels.
Json::Value press_at(wxWebView* view, const std::string& point) {
  if (point.empty()) return failure("no such element, or its page still loads");
  const Json::Value at = string_to_json(point);
  wxUIActionSimulator simulator;
  simulator.MouseMove(view->ClientToScreen(wxPoint(at[0].asInt(), at[1].asInt())));
  return Json::Value(simulator.MouseClick());
}

// The middle of the element in the page's pixels, as the JSON text [x, y], after scrolling it into
// view; empty while there is no such element or the page still loads a style sheet, which may move it.
std::string middle_of_element(const std::string& element) {
  return "(function () { var element = document.getElementById('" + element + "');"
         " var loading = Array.prototype.some.call(document.querySelectorAll('link[rel=stylesheet]'),"
         " function (link) { return !link.sheet; });"
         " if (!element || loading || document.readyState !== 'complete') return '';"
         " element.scrollIntoView({block: 'center'});"
         " var box = element.getBoundingClientRect();"
         " return JSON.stringify([Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)]); })()";
}

// Whether the page has loaded with its style sheets, whether its document scrolls, and the width
// its vertical scroll bar takes beside it (0 for none, or for an overlay bar that shows only while
// scrolling).
constexpr const char* page_scroll_script =
    "(function () { var root = document.scrollingElement || document.documentElement;"
    " var loading = Array.prototype.some.call(document.querySelectorAll('link[rel=stylesheet]'),"
    " function (link) { return !link.sheet; });"
    " return JSON.stringify({ready: document.readyState === 'complete' && !loading,"
    " scrolls: root.scrollHeight > root.clientHeight, bar: window.innerWidth - document.documentElement.clientWidth}); })()";

using reply_promise = std::shared_ptr<std::promise<Json::Value>>;

// A script sent to a page: the reply waiting for it, and what its result gives.
struct script_request {
  reply_promise done;
  std::function<Json::Value(const wxWebViewEvent&)> answer;
};

class socket_driver : public test_driver {
public:
  socket_driver(const std::string& path, window_system& windows, renderer& shown)
      : m_path(path), m_windows(windows), m_renderer(shown) {
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 4) != 0) {
      BOT_LOG(error) << "test driver: cannot listen on " << path << ": " << std::strerror(errno);
      return;
    }
    m_thread = std::thread([this] { serve(); });
  }
  ~socket_driver() override {
    m_stopping = true;
    if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
    {
      const std::lock_guard lock(m_mutex);
      if (m_client >= 0) ::shutdown(m_client, SHUT_RDWR);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
    ::unlink(m_path.c_str());
  }

  std::optional<box_answer> take_answer() override {
    const std::lock_guard lock(m_mutex);
    if (m_answers.empty()) return std::nullopt;
    const box_answer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
  }
  void box_opened(wxDialog* box, const prompt& shown) override {
    const std::lock_guard lock(m_mutex);
    m_open_box = box;
    Json::Value entry;
    entry["caption"] = shown.caption;
    entry["text"] = shown.text;
    if (shown.closes_after.count() > 0) entry["closes_after_ms"] = static_cast<Json::Int64>(shown.closes_after.count());
    m_boxes.append(entry);
  }
  void dialog_shown(const dialog_data& data) override {
    Json::Value entry;
    entry["caption"] = data.caption;
    entry["elements"] = Json::Value(Json::objectValue);
    for (const auto& [id, control] : data.controls)
      for (const auto& [element, html] : control.elements) entry["elements"][element] = html;
    const std::lock_guard lock(m_mutex);
    if (m_shown.empty() || m_shown[m_shown.size() - 1] != entry) m_shown.append(entry);
  }
  void box_closed(box_answer answer) override {
    const std::lock_guard lock(m_mutex);
    m_open_box = nullptr;
    m_boxes[m_boxes.size() - 1]["answer"] = answer == box_answer::yes ? "yes" : answer == box_answer::no ? "no" : "ok";
  }

private:
  void serve() {
    while (!m_stopping) {
      const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      {
        const std::lock_guard lock(m_mutex);
        m_client = client;
      }
      converse(client);
      {
        const std::lock_guard lock(m_mutex);
        m_client = -1;
      }
      ::close(client);
    }
  }

  void converse(int client) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        const std::string reply = json_to_string(on_gui_thread(line)) + "\n";
        if (::send(client, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return;
      }
    }
  }

  Json::Value on_gui_thread(const std::string& line) {
    auto done = std::make_shared<std::promise<Json::Value>>();
    std::future<Json::Value> result = done->get_future();
    wxTheApp->CallAfter([this, line, done] {
      if (std::optional<Json::Value> answer = run(line, done)) done->set_value(std::move(*answer));
    });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return failure("the GUI thread did not answer");
    return result.get();
  }

  // A page's answer comes later, as an event: the script runs without a loop of its own, which
  // would leave wx writing a late result into a string that is gone.
  void run_script(wxWebView* view, const std::string& script, const reply_promise& done,
                  std::function<Json::Value(const wxWebViewEvent&)> answer) {
    if (m_bound_views.insert(view).second) {
      view->Bind(wxEVT_WEBVIEW_SCRIPT_RESULT, [](wxWebViewEvent& event) {
        event.Skip();
        auto* request = static_cast<script_request*>(event.GetClientData());
        if (!request || !pending_scripts().erase(request)) return;
        request->done->set_value(event.IsError() ? failure("no such element") : request->answer(event));
        delete request;
      });
      // The next page's view may come at the same address, and it needs the binding anew.
      view->Bind(wxEVT_DESTROY, [this, view](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == view) m_bound_views.erase(view);
      });
    }
    auto* request = new script_request{done, std::move(answer)};
    pending_scripts().insert(request);
    view->RunScriptAsync(wxString::FromUTF8(script), request);
  }

  // Runs the page dialog in a loop of its own after the command has been answered, and notes its end.
  void open_dialog(const page_dialog_row& row) {
    Json::ArrayIndex index = 0;
    {
      const std::lock_guard lock(m_mutex);
      Json::Value entry;
      entry["name"] = row.name;
      index = m_dialogs.size();
      m_dialogs.append(entry);
    }
    wxTheApp->CallAfter([this, kind = row.kind, index] {
      CPageDialog dialog(m_windows, m_renderer, kind);
      const int result = dialog.DoModal();
      const std::lock_guard lock(m_mutex);
      m_dialogs[index]["result"] = result == id_ok ? "ok" : "cancel";
    });
  }

  // The answer, or nothing when it comes later through `done`.
  std::optional<Json::Value> run(const std::string& line, const reply_promise& done) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    const auto window_argument = [&]() -> wxWindow* {
      long id = 0;
      words >> id;
      return top_level(id);
    };
    if (command == "windows") {
      Json::Value list(Json::arrayValue);
      for (wxWindow* window : wxTopLevelWindows) {
        Json::Value entry;
        entry["id"] = window->GetId();
        entry["title"] = text_of(window->GetLabel());
        entry["shown"] = window->IsShown();
        entry["kind"] = kind_of(window);
        list.append(entry);
      }
      return list;
    }
    if (command == "boxes") {
      const std::lock_guard lock(m_mutex);
      return m_boxes;
    }
    if (command == "dialogs") {
      const std::lock_guard lock(m_mutex);
      return m_dialogs;
    }
    if (command == "shown") {
      const std::lock_guard lock(m_mutex);
      return m_shown;
    }
    if (command == "dialog") {
      std::string name;
      words >> name;
      const page_dialog_row* row = page_dialog_named(name);
      if (!row) return failure("no page dialog " + name);
      open_dialog(*row);
      return Json::Value(true);
    }
    if (command == "answer") {
      std::string word;
      words >> word;
      const int code = word == "yes" ? wxID_YES : word == "no" ? wxID_NO : wxID_OK;
      const std::lock_guard lock(m_mutex);
      if (m_open_box && m_open_box->IsModal()) m_open_box->EndModal(code);
      else m_answers.push_back(word == "yes" ? box_answer::yes : word == "no" ? box_answer::no : box_answer::ok);
      return Json::Value(true);
    }
    if (command == "type") {
      std::string text;
      std::getline(words >> std::ws, text);
      return Json::Value(wxUIActionSimulator().Text(text.c_str()));
    }
    if (command == "focused") {
      const wxWindow* focus = wxWindow::FindFocus();
      if (!focus) return Json::Value();
      Json::Value value;
      value["id"] = layer_id_of(focus);
      value["kind"] = text_of(focus->GetClassInfo()->GetClassName());
      return value;
    }
    if (command == "key") {
      std::string name;
      words >> name;
      return Json::Value(simulate_key(name));
    }
    wxWindow* window = window_argument();
    if (!window) return failure("no such window");
    if (command == "dump") return dump(window);
    if (command == "close") return Json::Value(window->Close());
    if (command == "png") {
      std::string path;
      words >> path;
      return save_png(window, path);
    }
    if (command == "menu") {
      std::string which;
      std::getline(words >> std::ws, which);
      auto* frame = dynamic_cast<wxFrame*>(window);
      if (!frame) return failure("not a frame");
      return choose_menu_item(frame, which);
    }
    if (command == "click" || command == "focus") {
      long id = 0;
      words >> id;
      wxWindow* control = control_of(window, static_cast<int>(id));
      if (!control) return failure("no such control");
      if (command == "focus") {
        control->SetFocus();
        return Json::Value(wxWindow::FindFocus() == control);
      }
      return click_middle(control);
    }
    if (command == "click_in") {
      long panel_id = 0;
      long id = 0;
      words >> panel_id >> id;
      wxWindow* panel = control_of(window, static_cast<int>(panel_id));
      if (!panel) return failure("no such panel");
      return click_middle(control_of(panel, static_cast<int>(id)));
    }
    if (command == "element" || command == "press" || command == "page_scroll") {
      std::string element;
      words >> element;
      wxWebView* view = page_of(window);
      if (!view) return failure("no page");
      if (command == "page_scroll")
        run_script(view, page_scroll_script, done, [](const wxWebViewEvent& event) { return string_to_json(text_of(event.GetString())); });
      else if (command == "element")
        run_script(view, "(function () { var element = document.getElementById('" + element +
                             "'); return JSON.stringify({html: element.innerHTML, disabled: !!element.disabled}); })()",
                   done, [](const wxWebViewEvent& event) { return string_to_json(text_of(event.GetString())); });
      else
        run_script(view, middle_of_element(element), done,
                   [view](const wxWebViewEvent& event) { return press_at(view, text_of(event.GetString())); });
      return std::nullopt;
    }
    return failure("unknown command " + command);
  }

  std::string m_path;
  window_system& m_windows;
  renderer& m_renderer;
  int m_listener = -1;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  std::mutex m_mutex;
  int m_client = -1;                    // m_mutex
  std::deque<box_answer> m_answers;     // m_mutex
  wxDialog* m_open_box = nullptr;       // m_mutex
  Json::Value m_boxes{Json::arrayValue};  // m_mutex
  Json::Value m_dialogs{Json::arrayValue};  // m_mutex
  Json::Value m_shown{Json::arrayValue};    // m_mutex
  std::set<wxWebView*> m_bound_views;     // GUI thread
};

}  // namespace

std::unique_ptr<test_driver> test_driver::from_environment(window_system& windows, renderer& shown) {
  const char* path = std::getenv(driver_variable);
  if (!path || !*path) return nullptr;
  return std::make_unique<socket_driver>(path, windows, shown);
}
