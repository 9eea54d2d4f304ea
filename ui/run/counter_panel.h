// CDlgCounter: the production counter panel of the run views: ten name/value rows with the
// counts, pass ratio and units per hour of the current job and session and the text of the last
// dynamic reject-ratio check, refreshed once a second, under the caption "Counter[<job>]". Also
// the layout of such two-column name/value lists, which the programmer information panel shares.
// GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"

#include <map>
#include <string>

// The two columns "Name" and "Value" of a list control, each 20/48 of its width less a scroll bar.
int init_name_value_list(control_state& list);

// The ten rows' values by key; a record that is not current leaves its rows out.
std::map<std::string, std::string> counter_panel_values();
// "%.2f%" of pass / (pass + fail) * 100, 0 unless pass > 0.
std::string pass_ratio_text(std::int64_t pass, std::int64_t fail);

class CDlgCounter : public dialog_window {
public:
  static constexpr int caption_control = 1235;
  static constexpr int list_control = 1218;

  CDlgCounter(window_system& windows, renderer& shown);

  void OnRefresh();

private:
  void OnInitDialog() override;
  void UpdateValues(const std::map<std::string, std::string>& values);
};
