#include "ui/dialogs/page_dialog.h"

#include "base/locale.h"
#include "store/config.h"

#include <array>
#include <stdexcept>

namespace {

constexpr const char* page_origin = "http://127.0.0.1:8081/";

struct page_file {
  int page;
  const char* file;
};

constexpr std::array<page_file, 10> page_files{{
    {113, "session.html"},
    {114, "job.html"},
    {115, "project.html"},
    {119, "machine.html"},
    {120, "autoheight_warning.html"},
    {121, "settings.html"},
    {219, "reports.html"},
    {220, "settings_view.html"},
    {221, "information.html"},
    {222, "help.html"},
}};

const std::array<page_dialog_row, 6> page_dialogs{{
    {page_dialog_kind::session_info, "session_info", "Session Information", {0, 0, 487, 293}, 113,
     conf_addon_export_session_info},
    {page_dialog_kind::job_info, "job_info", "Job Information.", {0, 0, 469, 314}, 114, conf_addon_export_job_info},
    {page_dialog_kind::project_info, "project_info", "Project Information.", {0, 0, 463, 273}, 115,
     conf_addon_export_project_info},
    {page_dialog_kind::machine_conf, "machine_conf", "Machine I/O", {0, 0, 434, 349}, 119, conf_addon_export_machine_conf},
    {page_dialog_kind::settings, "settings", "Settings", {0, 0, 603, 426}, 121, conf_addon_export_settings},
    {page_dialog_kind::auto_height_warning, "auto_height_warning", "Warning!", {0, 0, 417, 223}, 120, nullptr},
}};

}  // namespace

std::string embedded_page_address(int page) {
  for (const page_file& row : page_files)
    if (row.page == page) return std::string(page_origin) + row.file;
  throw std::invalid_argument("no embedded page " + std::to_string(page));
}

std::string page_address(int page, const std::string& override_address) {
  return override_address.empty() ? embedded_page_address(page) : override_address;
}

const page_dialog_row& page_dialog_of(page_dialog_kind kind) {
  for (const page_dialog_row& row : page_dialogs)
    if (row.kind == kind) return row;
  throw std::invalid_argument("no such page dialog");
}

const page_dialog_row* page_dialog_named(const std::string& name) {
  for (const page_dialog_row& row : page_dialogs)
    if (row.name == name) return &row;
  return nullptr;
}

CPageDialog::CPageDialog(window_system& windows, renderer& shown, page_dialog_kind kind)
    : m_windows(windows), m_renderer(shown) {
  const page_dialog_row& row = page_dialog_of(kind);
  m_data.caption = translate_str(row.caption);
  m_data.size = row.size;
  m_data.page_buttons = true;
  control_state page;
  page.kind = control_kind::page;
  page.rect = row.size;
  page.address = page_address(row.page, row.override_address ? row.override_address() : std::string());
  m_data.controls.emplace(page_control, page);
}

int CPageDialog::DoModal() {
  const modal_scope modal(m_windows);
  m_window = m_windows.create([this](const window_message& message) { on_message(message); });
  m_renderer.dialog_changed(m_window, m_data);
  const dismissal_scope waiting(m_windows, [this] { end(id_cancel); });
  m_windows.run_until([this] { return !m_windows.exists(m_window); });
  return m_result;
}

void CPageDialog::on_message(const window_message& message) {
  if (message.code == wm_close) end(id_cancel);
  else if (message.code == wm_command && (message.wparam == id_ok || message.wparam == id_cancel))
    end(static_cast<int>(message.wparam));
}

void CPageDialog::end(int result) {
  if (!m_windows.exists(m_window)) return;
  m_result = result;
  m_windows.destroy(m_window);
  m_renderer.window_destroyed(m_window);
}
