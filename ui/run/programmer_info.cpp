/*
 * Turns the project's information object into a two-column list when the panel opens.
 * information_rows does the conversion without touching the window, and OnInitDialog puts its
 * result into the list control.
 */
#include "ui/run/programmer_info.h"

#include "base/json_utils.h"
#include "base/locale.h"
#include "records/project.h"
#include "ui/run/counter_panel.h"

namespace {

// Serves both as the template text and as the key for its translation.
constexpr const char* heading = "Device Configuration Information";

dialog_data programmer_info_template() {
  dialog_data data;
  data.size = {0, 0, 184, 124};
  data.controls[CDlgProgrammerInfo::list_control] = template_control(control_kind::list, "", {7, 20, 168, 97});
  data.controls[CDlgProgrammerInfo::heading_control] = template_control(control_kind::text, heading, {7, 7, 107, 8});
  return data;
}

}  // namespace

std::vector<std::vector<std::string>> information_rows(const Json::Value& info) {
  std::vector<std::vector<std::string>> rows;
  // Null and other non-objects give no rows; asking them for member names is not valid for each
  // JSON type.
  if (!info.isObject()) return rows;
  // jsoncpp keeps members sorted by name.
  for (const std::string& name : info.getMemberNames()) {
    const Json::Value& value = info[name];
    // asString throws on arrays and objects, so these go through json_to_string. {"b": 1, "a":
    // [1,2]} gives the rows a, [1,2] and b, 1.
    rows.push_back({name, value.isArray() || value.isObject() ? json_to_string(value) : value.asString()});
  }
  return rows;
}

CDlgProgrammerInfo::CDlgProgrammerInfo(window_system& windows, renderer& shown)
    : dialog_window(windows, shown, programmer_info_template()) {}

void CDlgProgrammerInfo::OnInitDialog() {
  control_of(heading_control).text = translate_str(heading);
  control_state& list = control_of(list_control);
  init_name_value_list(list);
  // Without a current project the list keeps its columns and has no rows.
  if (const auto project = this_project_info()) list.rows = information_rows(project->info);
}
