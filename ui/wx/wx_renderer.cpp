#include "ui/wx/wx_renderer.h"

#include "base/debug.h"
#include "ui/wx/boxes.h"
#include "ui/wx/dialog_view.h"
#include "ui/wx/frame_view.h"
#include "ui/wx/layer_values.h"
#include "ui/wx/loop_pump.h"
#include "ui/wx/sizes.h"
#include "ui/wx/test_driver.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <iostream>
#include <map>
#include <stdexcept>

using namespace wx_internal;

namespace {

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

void log_assertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                   const wxString& message) {
  BOT_LOG(error) << "wx assertion " << condition.utf8_string() << " failed in " << function.utf8_string() << " ("
                 << file.utf8_string() << ":" << line << "): " << message.utf8_string();
}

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

}  // namespace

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
