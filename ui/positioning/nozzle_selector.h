// CDlgNozzleSelector: the strip at the bottom of the teaching selector. Its radio buttons choose
// the default nozzle (option default_nozzle), enabled for the nozzles the head has and checked as
// the option stands when the strip opens; its check boxes switch the tower light's lamps and
// buzzer by hand (the buzzer then sounds until cleared). The strip follows neither the option nor
// the tower light afterwards. A failure of the option or the tower light is shown in a box.
//
// GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <array>

class CDlgNozzleSelector : public dialog_window, public CDlgPs {
public:
  static constexpr std::array<int, 4> nozzle_radios{1088, 1091, 1092, 1093};
  static constexpr int red_box = 1220;
  static constexpr int yellow_box = 1219;
  static constexpr int green_box = 1307;
  static constexpr int buzz_box = 1308;

  CDlgNozzleSelector(window_system& windows, renderer& shown, prompter& boxes);
  ~CDlgNozzleSelector() override;

  void Retranslate() override;

private:
  void OnInitDialog() override;

  prompter& m_boxes;
};
