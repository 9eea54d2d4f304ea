// ui/dialogs: the dialogs that other windows open, made of the machinery alone: the About box, the
// message dialog, the Mio window, the small input dialogs, a tray's start cell, the page dialogs
// and the wait dialog.

// CAboutDlg: the modal About box (Help / About): the build's version, the model's product line,
// the maker's company and web site over the product picture; "More" leaves it for the About view.
// GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"

#include <functional>

class CAboutDlg : public dialog_window {
public:
  static constexpr int version_control = 1284;
  static constexpr int line_control = 1285;
  static constexpr int link_control = 1286;
  static constexpr int more_control = 1309;
  static constexpr int company_control = 1287;
  static constexpr int product_control = 1288;
  static constexpr int picture_control = 231;

  // `more` selects the About view.
  CAboutDlg(window_system& windows, renderer& shown, std::function<void()> more);

private:
  void OnInitDialog() override;
};
