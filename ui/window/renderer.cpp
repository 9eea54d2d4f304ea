/*
 * Posts a loaded message per page control on a dialog's first report; later reports add nothing
 * until its window is destroyed.
 */
#include "ui/window/renderer.h"

void headless_renderer::dialog_changed(window_handle dialog, const dialog_data& data) {
  if (!m_shown.insert(dialog).second) return;
  for (const auto& [id, control] : data.controls)
    if (control.kind == control_kind::page) m_windows.post(dialog, wm_document_complete, id);
}

void headless_renderer::window_destroyed(window_handle window) {
  m_shown.erase(window);
  if (m_focused == window) m_focused = {};
}
