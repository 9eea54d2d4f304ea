// CDlgAutoTrayInfo: the status panel of a tray in the run views. It draws the tray as a grid of
// cells coloured by the fill order (still to pick, picked, filled, filled as the reject sink) and by
// the colours the run gives single cells, shows the tray's name, size, angle and count, lets the
// operator choose the start cell (Cfg, not while a job runs) and switches the option
// automatic_clean_cut ("No Ex."), following it wherever it is changed. The ancillary tray's panel
// turns its grid frame across and never shows filled cells.
//
// The tray's notices and the option's change arrive on their raising threads and only post panel
// messages; everything else runs on the GUI thread.
#pragma once

#include "machine/zio.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <boost/signals2/connection.hpp>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CManualTray;

// The order in which a fill direction ("code/1" to "code/8", any other text as "code/5") walks a
// grid of rows x columns, as (row, column) pairs, and the direction's words for the log.
struct tray_fill_order {
  std::string words;
  std::vector<std::pair<int, int>> cells;
};
tray_fill_order tray_order(const std::string& direction, int rows, int columns);
// The first cell of that order, (row, column): the start cell the Cfg dialog offers.
std::pair<int, int> tray_first_cell(const std::string& direction, int rows, int columns);

// The palette of the cell states, 0 to 6.
inline constexpr std::array<rgb_colour, 7> tray_palette{{
    {255, 0, 0}, {0, 0, 128}, {0, 165, 0}, {128, 128, 128}, {128, 0, 128}, {0, 128, 128}, {255, 165, 0}}};
enum tray_state : int { tray_reject = 0, tray_filled = 2, tray_empty = 3, tray_to_pick = 5 };

class CDlgAutoTrayInfo : public dialog_window, public CFrontEnd<CManualTray, ZIO_SIG>, public CDlgPs {
public:
  static constexpr int caption_control = 1108;
  static constexpr int count_control = 1170;
  static constexpr int cfg_button = 1272;
  static constexpr int clean_cut_box = 1329;
  // The template's black frame has no number of its own.
  static constexpr int grid_control = -1;
  static constexpr pixel_point panel_pixels{300, 340};

  struct ICell {
    int state = tray_to_pick;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
  };

  CDlgAutoTrayInfo(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CManualTray> tray);
  ~CDlgAutoTrayInfo() override;

  void OnSignal(record notification) override;
  void Retranslate() override {}

  // The grid as laid out and last painted, [row][column].
  const std::vector<std::vector<std::shared_ptr<ICell>>>& grid() const { return m_grid; }

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void ZuLayout();
  void ShapeAncillaryFrame();
  void OnCountRefresh();
  void OnFullRecolour();
  void OnCellColour(const window_message& message);
  void OnCaptionRefresh();
  void OnCleanCutFollow();
  void OnBnClickedCfg();
  void OnBnClickedNoEx();
  void set_count(CManualTray& tray);
  // Stores the state; nothing for a cell outside the grid.
  void paint_cell(int row, int column, int state);
  // The grid control's cells from the stored states, shown at once.
  void draw();

  prompter& m_boxes;
  std::vector<std::vector<std::shared_ptr<ICell>>> m_grid;
  waiting_connection m_options;
  boost::signals2::scoped_connection m_busy;
};
