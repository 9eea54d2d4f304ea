// The embedded pages as the windows show them, and the six modal page dialogs (session, job and
// project information, machine I/O, settings and the auto-height warning) whose whole client area
// is one page. The pages are served by the program's own API server on 127.0.0.1:8081, each under
// its file name; a dialog's or a view's override key, when not empty, names the address shown
// instead for the whole run.
//
// A dialog and its page share nothing but the element ids "ButtonOK" and "ButtonCancel": the
// renderer reports a click on either, in whatever document the page control holds, as wm_command
// with id_ok or id_cancel, which end the dialog with that result; the caption's close and the
// program's close are id_cancel. The pages do their work through the API. GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/renderer.h"
#include "ui/window/surfaces.h"
#include "ui/window/window_system.h"

#include <string>

// "http://127.0.0.1:8081/<file of the embedded page>"; std::invalid_argument for a number that
// names no page.
std::string embedded_page_address(int page);
// The override when not empty, else the embedded page's address.
std::string page_address(int page, const std::string& override_address);

enum class page_dialog_kind { session_info, job_info, project_info, machine_conf, settings, auto_height_warning };

struct page_dialog_row {
  page_dialog_kind kind;
  const char* name;  // the test driver's name of the dialog
  const char* caption;
  dialog_rect size;  // dialog units
  int page;
  std::string (*override_address)();  // null: the embedded page always
};
const page_dialog_row& page_dialog_of(page_dialog_kind kind);
// The row of that name; null when none.
const page_dialog_row* page_dialog_named(const std::string& name);

class CPageDialog {
public:
  static constexpr int page_control = 100;

  CPageDialog(window_system& windows, renderer& shown, page_dialog_kind kind);
  CPageDialog(const CPageDialog&) = delete;
  CPageDialog& operator=(const CPageDialog&) = delete;

  // Shows the dialog and returns once it has ended: id_ok or id_cancel.
  int DoModal();

  window_handle window() const { return m_window; }
  const dialog_data& data() const { return m_data; }

private:
  void on_message(const window_message& message);
  void end(int result);

  window_system& m_windows;
  renderer& m_renderer;
  dialog_data m_data;
  window_handle m_window;
  int m_result = id_cancel;
};
