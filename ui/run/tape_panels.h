// The tape feeders of the run views: CDlgTapeInInfo for a tape feeder in (name and angle, parts
// taken, capacity, the lamp of its one cell, the step lamp, and "Engaged", journalled) and
// CDlgTapeOutInfo for the tape output (name, angle and "[Disabled]", parts placed, capacity, one
// lamp per cell from its part or the colour the run gave it, the step lamp).
//
// The feeders' notices arrive on the raising thread and only post panel messages, a cell's name
// travelling with its message; the rest runs on the GUI thread.
#pragma once

#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <memory>
#include <optional>

class CDlgTapeInInfo : public dialog_window, public CFrontEnd<CTapeIn, ZIO_SIG>, public CDlgPs {
public:
  static constexpr int title_control = 1108;
  static constexpr int count_control = 1170;
  static constexpr int counter_label = 1245;
  static constexpr int cell_lamp = 1192;
  static constexpr int capacity_control = 1196;
  static constexpr int step_lamp = 1205;
  static constexpr int engaged_box = 1217;

  CDlgTapeInInfo(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTapeIn> tape);
  ~CDlgTapeInInfo() override;

  void OnSignal(record notification) override;
  void Retranslate() override;

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCountRefresh();
  void OnCellLampRefresh(const window_message& message);
  void OnBnClickedEngaged();

  prompter& m_boxes;
};

// The lamp of a tape output's colour code: 0 red, 1 blue, 2 green, 3 dark, 4 violet, 5 cyan,
// 6 yellow, any other no image.
std::optional<rgb_colour> tapeout_colour_lamp(int code);

class CDlgTapeOutInfo : public dialog_window, public CFrontEnd<CTapeOut, ZIO_SIG>, public CDlgPs {
public:
  static constexpr int title_control = 1108;
  static constexpr int counter_label = 1245;
  static constexpr int count_control = 1170;
  static constexpr int capacity_control = 1196;
  static constexpr int step_lamp = 1205;

  CDlgTapeOutInfo(window_system& windows, renderer& shown, std::weak_ptr<CTapeOut> tape);
  ~CDlgTapeOutInfo() override;

  void OnSignal(record notification) override;
  void Retranslate() override;

  // The lamp of a cell, 0 for a name without one.
  static int lamp_of(const std::string& cell);

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCountRefresh();
  void OnSlotLamp(const window_message& message);
  void OnCellColour(const window_message& message);
};
