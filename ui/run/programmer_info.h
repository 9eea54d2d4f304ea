// CDlgProgrammerInfo: the panel "Device Configuration Information" of the Automatic view, listing
// the members of the current project's information object as name and value rows in name order.
// Filled once, when the panel opens. GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"

#include <json/value.h>

#include <string>
#include <vector>

// The rows of an information object: each member's name and text (a text as it is, a number or
// boolean in its text form, null empty, an array or object as its compact JSON), in name order.
std::vector<std::vector<std::string>> information_rows(const Json::Value& info);

class CDlgProgrammerInfo : public dialog_window {
public:
  static constexpr int list_control = 1100;
  static constexpr int heading_control = 1226;

  CDlgProgrammerInfo(window_system& windows, renderer& shown);

private:
  void OnInitDialog() override;
};
