// The tubes of the run views: CDlgTubeInInfo for the tube input (name and angle, parts taken,
// capacity, and per cell whether it is blocked after a failed pick and since when, a click on it
// releasing it, the parts picked from it and its use check) and CDlgTubeOutInfo for the tube output
// (the same with the lamp of the part in each cell, without blocking). Only the cells the tube has
// show their rows.
//
// The tubes' notices arrive on the raising thread and only post panel messages, a cell's name
// travelling with its message; the rest, the one-second tick of the blocked times included, runs on
// the GUI thread.
#pragma once

#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

// A cell's row of controls: its state label (tube in) or lamp (tube out), counter and check box.
struct tube_cell_row {
  const char* name;
  int state;
  int counter;
  int check;
};
inline constexpr std::array<tube_cell_row, 8> tube_cell_table{{
    {"Cell1", 0, 1171, 1221}, {"Cell2", 1, 1172, 1217}, {"Cell3", 2, 1173, 1222}, {"Cell4", 3, 1174, 1223},
    {"Cell5", 4, 1175, 1224}, {"Cell6", 5, 1176, 1218}, {"Cell7", 6, 1177, 1225}, {"Cell8", 7, 1178, 1226}}};
// The row of a cell's name; null for a name the table lacks.
const tube_cell_row* tube_cell(const std::string& name);
// The tube input's state labels and the tube output's lamps, by the table's state column.
inline constexpr std::array<int, 8> tubein_labels{1317, 1193, 1194, 1195, 1197, 1198, 1199, 1200};
inline constexpr std::array<int, 8> tubeout_lamps{1192, 1193, 1194, 1195, 1197, 1198, 1199, 1200};

// A state label's text: "Y" for a cell not blocked, else the whole microseconds since it was.
std::string tube_state_text(const std::optional<std::chrono::steady_clock::duration>& blocked);
// Exactly "Y" is green, any other text red.
rgb_colour tube_state_colour(const std::string& text);

// What both panels share: the title, the count and capacity, the cell counters, the cell check.
template <typename T>
class tube_panel : public dialog_window, public CFrontEnd<T, ZIO_SIG>, public CDlgPs {
public:
  static constexpr int title_control = 1108;
  static constexpr int count_control = 1170;
  static constexpr int capacity_control = 1196;

  tube_panel(window_system& windows, renderer& shown, prompter& boxes, dialog_data data, std::weak_ptr<T> tube);
  void Retranslate() override {}

protected:
  // Parts taken (tube in) or placed (tube out).
  virtual int count_of(T& tube) = 0;
  void set_title(T& tube);
  void set_count(T& tube);
  void set_counters(T& tube);
  // Shows a cell's counter and check, checked as the cell's used flag.
  void show_row(T& tube, const CSlot& cell);
  void OnCountRefresh();
  void OnCounterRefresh();

  prompter& m_boxes;
};

class CDlgTubeInInfo : public tube_panel<CTubeIn> {
public:
  CDlgTubeInInfo(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTubeIn> tube);
  ~CDlgTubeInInfo() override;

  void OnSignal(record notification) override;

private:
  int count_of(CTubeIn& tube) override { return tube.Taken(); }
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnFullRefresh();
  void OnTimer();
};

class CDlgTubeOutInfo : public tube_panel<CTubeOut> {
public:
  CDlgTubeOutInfo(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTubeOut> tube);
  ~CDlgTubeOutInfo() override;

  void OnSignal(record notification) override;

private:
  int count_of(CTubeOut& tube) override { return tube.Occupied(); }
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnFullRefresh();
  void OnSlotLamp(const window_message& message);
  void show_cell(const CSlot& cell);
};
