/*
 * Keeps the layer's id and group in client data on the wx window; a window without it answers with
 * wx's own id and group -1.
 */
#include "ui/wx/layer_values.h"

#include "ui/wx/wx_renderer.h"

#include <wx/window.h>

namespace wx_internal {

layer_id& set_layer_id(wxWindow* window, int id) {
  auto* known = dynamic_cast<layer_id*>(window->GetClientObject());
  // The window takes ownership of the object and deletes it.
  if (!known) window->SetClientObject(known = new layer_id(id));
  known->value = id;
  return *known;
}

}  // namespace wx_internal

int layer_id_of(const wxWindow* window) {
  if (const auto* known = dynamic_cast<const wx_internal::layer_id*>(window->GetClientObject())) return known->value;
  return window->GetId();
}

int layer_group_of(const wxWindow* window) {
  const auto* known = dynamic_cast<const wx_internal::layer_id*>(window->GetClientObject());
  return known ? known->group : -1;
}
