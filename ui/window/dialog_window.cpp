/*
 * Keeps a dialog's state in one data object and shows it through the renderer. The setters alter
 * that object and call changed, which does nothing until a window exists, so controls can be
 * prepared beforehand. Messages of the window come in through dispatch, which stores the
 * operator's values and runs the registered handlers. A modal run pumps messages until EndDialog
 * or the loss of the window; a modeless dialog is only hidden by EndDialog and goes with
 * DestroyWindow.
 */
#include "ui/window/dialog_window.h"

#include <utility>

// Meant for text with bare "\n": "a\nb" becomes "a\r\nb", while "a\r\nb" would become "a\r\r\nb".
std::string crlf_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

control_state template_control(control_kind kind, std::string text, dialog_rect rect) {
  control_state control;
  control.kind = kind;
  control.text = std::move(text);
  control.rect = rect;
  return control;
}

dialog_data page_template(int width, int height) {
  dialog_data data;
  data.size = {0, 0, width, height};
  data.font = "MS Shell Dlg";
  data.keys_to_tab = true;
  return data;
}

dialog_window::dialog_window(window_system& windows, renderer& shown, dialog_data data)
    : m_windows(windows), m_renderer(shown), m_data(std::move(data)) {}

dialog_window::~dialog_window() { DestroyWindow(); }

void dialog_window::make_window() {
  // The window comes first, so that OnInitDialog can already use window() and post to it; the
  // final changed shows the data even if OnInitDialog set nothing.
  m_window = m_windows.create([this](const window_message& message) { dispatch(message); });
  OnInitDialog();
  changed();
}

void dialog_window::Create() { make_window(); }

void dialog_window::CreatePanel(int view_index) {
  m_data.parent_view = view_index;
  m_data.close_box = false;
  make_window();
}

// The outer panel must already have its window, as its id is copied here. The inherited
// parent_view makes dispatch hold or pass the commands of both panels alike during a modal dialog.
void dialog_window::CreateChild(const dialog_window& outer) {
  m_data.parent_view = outer.m_data.parent_view;
  m_data.parent_panel = outer.window().id;
  m_data.close_box = false;
  make_window();
}

pixel_point dialog_window::pixel_size() const {
  return m_data.pixels ? *m_data.pixels : dialog_pixels(m_data.size.width, m_data.size.height, m_data.font_size);
}

void dialog_window::set_pixel_size(pixel_point size) {
  m_data.pixels = size;
  changed();
}

dialog_rect dialog_window::control_pixels(int id) const {
  const control_state& found = control(id);
  if (found.pixel_rect) return *found.pixel_rect;
  const pixel_point at = dialog_pixels(found.rect.x, found.rect.y, m_data.font_size);
  const pixel_point size = dialog_pixels(found.rect.width, found.rect.height, m_data.font_size);
  return {at.x, at.y, size.x, size.y};
}

void dialog_window::MoveWindow(pixel_point at) {
  m_data.at = at;
  changed();
}

int dialog_window::DoModal() {
  const modal_scope modal(m_windows);
  m_modal = true;
  // Cleared before make_window, because OnInitDialog may already call EndDialog; the loop's
  // condition then holds from the start.
  m_ended = false;
  m_data.shown = true;
  make_window();
  // The program's close is Cancel, whatever the dialog's own Cancel would do first.
  const dismissal_scope waiting(m_windows, [this] { EndDialog(id_cancel); });
  // The second condition covers a handler that destroys the window without EndDialog; the loop
  // would otherwise wait for an end that never comes.
  m_windows.run_until([this] { return m_ended || !exists(); });
  DestroyWindow();
  return m_result;
}

void dialog_window::EndDialog(int result) {
  // The first end of a modal run stands; what was queued behind it finds the dialog ended.
  if (m_modal && m_ended) return;
  m_result = result;
  if (m_modal) m_ended = true;
  else ShowWindow(false);
}

void dialog_window::DestroyWindow() {
  // A repeated call, such as the destructor's after DoModal, stops here, so OnDestroy does not run
  // again for a window that is gone.
  if (!exists()) return;
  OnDestroy();
  m_windows.destroy(m_window);
  m_renderer.window_destroyed(m_window);
}

void dialog_window::changed() {
  if (exists()) m_renderer.dialog_changed(m_window, m_data);
}

void dialog_window::ShowWindow(bool shown) {
  m_data.shown = shown;
  changed();
}

void dialog_window::set_caption(std::string caption) {
  m_data.caption = std::move(caption);
  changed();
}

void dialog_window::set_text(int id, std::string text) {
  control_of(id).text = std::move(text);
  changed();
}

void dialog_window::set_checked(int id, bool checked) {
  control_of(id).checked = checked;
  changed();
}

void dialog_window::check_radio(int id) {
  // The group number comes from the button itself, so radios of other groups keep their state; an
  // unknown id throws std::out_of_range.
  const int group = control(id).group;
  for (auto& [other, state] : m_data.controls)
    if (state.kind == control_kind::radio && state.group == group) state.checked = other == id;
  changed();
}

int dialog_window::checked_radio(std::span<const int> ids) const {
  for (std::size_t index = 0; index < ids.size(); ++index)
    if (control(ids[index]).checked) return static_cast<int>(index);
  return -1;
}

void dialog_window::set_enabled(int id, bool enabled) {
  control_of(id).enabled = enabled;
  changed();
}

void dialog_window::set_shown(int id, bool shown) {
  control_of(id).shown = shown;
  changed();
}

void dialog_window::set_focus(int id) {
  m_data.focus = id;
  changed();
}

void dialog_window::focus_parent() {
  const window_handle parent{m_data.parent_panel};
  if (parent && m_windows.exists(parent)) m_renderer.focus_window(parent);
}

void dialog_window::set_lamp_colour(int id, std::optional<rgb_colour> colour) {
  control_state& lamp = control_of(id);
  // Without a colour the lamp goes dark but keeps its last colour in the data.
  lamp.lit = colour.has_value();
  if (colour) lamp.colour = *colour;
  changed();
}

void dialog_window::dispatch(const window_message& message) {
  switch (message.code) {
    case wm_control_value: {
      const auto found = m_data.controls.find(static_cast<int>(message.wparam));
      if (found == m_data.controls.end()) return;
      const auto& value = std::any_cast<const control_value&>(message.payload);
      // Only what the operator types is text; a button's, box's or radio's caption is the dialog's.
      if (found->second.kind == control_kind::edit || found->second.kind == control_kind::combo) found->second.text = value.text;
      // Stored without changed, since the renderer itself reported the value; only a checked radio
      // goes on to check_radio, which clears the others and shows that.
      found->second.checked = value.checked;
      found->second.selection = value.selection;
      if (found->second.kind == control_kind::radio && value.checked) check_radio(found->first);
      return;
    }
    case wm_command: {
      // A panel of the frame's views is held, with the frame, while a modal dialog is up.
      if (m_data.parent_view >= 0 && m_windows.modal()) return;
      const int id = static_cast<int>(message.wparam);
      // A handler registered for OK or Cancel replaces the default end, so it must call EndDialog
      // itself if the dialog is to close.
      if (const auto found = m_commands.find(id); found != m_commands.end()) {
        // A copy: the handler may destroy the dialog's handlers with the dialog.
        const std::function<void()> handler = found->second;
        handler();
      } else if (id == id_ok || id == id_cancel) {
        EndDialog(id);
      }
      return;
    }
    case wm_close: {
      // The close box, as Cancel.
      window_message cancel{wm_command, id_cancel, {}};
      // Sent through dispatch, the close meets the same modal hold and the same Cancel handler as
      // the button.
      dispatch(cancel);
      return;
    }
    default:
      if (const auto found = m_messages.find(message.code); found != m_messages.end()) {
        const auto handler = found->second;
        handler(message);
      }
  }
}
