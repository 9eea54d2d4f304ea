#include "ui/dialogs/tray_start_cell.h"

#include "ui/window/ui_catch.h"

#include <fmt/format.h>

#include <cctype>
#include <string>

namespace {

dialog_data start_cell_template() {
  dialog_data data;
  data.caption = "First Tray Start Cell";
  data.size = {0, 0, 160, 82};
  data.controls[CDlgTrayStartCell::group_control] = template_control(control_kind::group, "Start Cell", {7, 7, 146, 46});
  data.controls[-1] = template_control(control_kind::text, "Row #.", {15, 21, 30, 8});
  data.controls[-2] = template_control(control_kind::text, "Col. #.", {15, 36, 30, 8});
  data.controls[CDlgTrayStartCell::row_control] = template_control(control_kind::edit, "", {50, 18, 40, 14});
  data.controls[CDlgTrayStartCell::col_control] = template_control(control_kind::edit, "", {50, 33, 40, 14});
  data.controls[id_ok] = template_control(control_kind::button, "OK", {49, 60, 50, 14});
  data.controls[id_cancel] = template_control(control_kind::button, "Cancel", {103, 60, 50, 14});
  return data;
}

// An unsigned number in decimal, blanks around it allowed; nothing for any other text.
std::optional<unsigned long> unsigned_of(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  const std::size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  const std::string digits = text.substr(begin, end - begin + 1);
  if (digits.size() > 9) return std::nullopt;
  for (const char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return std::stoul(digits);
}

}  // namespace

CDlgTrayStartCell::CDlgTrayStartCell(window_system& windows, renderer& shown, prompter& boxes)
    : dialog_window(windows, shown, start_cell_template()), m_boxes(boxes) {
  on_command(id_ok, [this] { ui_catch(m_boxes, command_clauses, [this] { OnOK(); }); });
}

void CDlgTrayStartCell::OnInitDialog() {
  control_of(row_control).text = std::to_string(row);
  control_of(col_control).text = std::to_string(col);
}

std::optional<unsigned> CDlgTrayStartCell::read_number(int id) {
  const std::optional<unsigned long> number = unsigned_of(control(id).text);
  if (number && *number <= highest) return static_cast<unsigned>(*number);
  m_boxes.box(message_kind::error, "",
              number ? fmt::format("Please enter an integer between 0 and {}.", highest) : "Please enter an unsigned integer.");
  set_focus(id);
  return std::nullopt;
}

void CDlgTrayStartCell::OnOK() {
  const std::optional<unsigned> entered_row = read_number(row_control);
  if (!entered_row) return;
  const std::optional<unsigned> entered_col = read_number(col_control);
  if (!entered_col) return;
  row = *entered_row;
  col = *entered_col;
  EndDialog(id_ok);
}
