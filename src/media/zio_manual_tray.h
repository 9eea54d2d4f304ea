// The manual tray: a grid of Row x Col cells that the head picks parts from or places parts into,
// of which the operator teaches only three corners (UpperLeftCell, UpperRightCell, LowerRightCell);
// every cell's position is computed from them, and the direction code (configuration key
// tray_direction) gives the order in which the cells are used. The tray stacker, the ancillary and
// the reject trays derive from it.
//
// Cells are named "<row>:<column>" counted from 0 with two digits at least ("03:07"); row 0 runs
// from UpperLeftCell to UpperRightCell, the last row through LowerRightCell. The pick and place
// cursors are positions in the fill sequence and never wrap: a used-up tray stays used up until it
// is reset or given a start cell.
//
// Threads: Open's corner creation, Close, conf_load, build, calc and rehash each hold tray_mutex
// while they run (the machine start, run starts on the job thread, teaching dialogs and scripts).
// The cursors live in the running store and are moved by the job thread only; Pick_Current and
// Place_Current read the sequence under tray_mutex for a moment, so a rebuild from another thread
// never hands out a cell half made. The corner height links run on the thread that changed the
// watched height.
#pragma once

#include "machine/zio.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CManualTray : public CZio {
public:
  // The corner slots' names, in the order of key_cells.
  static constexpr std::array<const char*, 3> corner_names{"UpperLeftCell", "UpperRightCell", "LowerRightCell"};

  CManualTray(std::string name, std::string tag);

  // io_place_angle_at_ng while the main tray takes the rejects (is_tray_as_trash), else
  // io_place_angle.
  double Place_Angle() override;
  // Rows and columns from io_tray_rows and io_tray_cols, then the corners reload their taught
  // positions (a closed tray has none to reload). A stored count out of range raises the option's
  // error; the counts read before it stay.
  void conf_load() override;
  // A tray counts its cells, never a capacity.
  bool use_iocap_get() override { return false; }
  // UpperLeftCell, UpperRightCell, LowerRightCell; empty pointers while the tray is closed.
  std::vector<std::shared_ptr<CSlot>> key_cells() override;
  // Makes the corners with their height links, then conf_load, build, calc, rehash; 0.
  // std::bad_weak_ptr when the tray is not held by a shared pointer.
  int Open() override;
  // Releases the corners; cells and sequence stay.
  void Close() override;
  // calc, then rehash: corners taught since the last run take effect.
  void Begin() override;
  // BE_GENERIC "Please replace the <tag> with a new one."; cursors unchanged.
  void eXchng() override;
  // The cell at the cursor's position in the fill sequence; BE_GENERIC "logic error from tray:
  // [pick]", or "logic error at m/tray: (<name>): [place]", past its end.
  std::shared_ptr<CSlot> Place_Current() override;
  std::shared_ptr<CSlot> Pick_Current() override;
  // count + 1 and the cursor + 1, without wrapping.
  void Pick_Next(const std::shared_ptr<CSlot>& picked) override;
  void Place_Next(const std::shared_ptr<CSlot>& filled) override;
  int BeginPick() override { return 0; }
  // CellCount - Pick_Next and CellCount - Place_Next.
  int Remnant() override;
  int Unoccupied() override;
  // Raises ZIO_SIG 0 so that the panels redraw after a place; 0.
  int EndPlace() override;

  // The fill sequence in the order of Dir, of the cells the last build made.
  virtual void rehash();
  // Row x Col new cells in the slot map.
  virtual void build();
  // Every cell's position from the corners; nothing while the tray is closed. Corners that span
  // no plane give the cells UpperRightCell's z. Warns when the corners are not at a right angle.
  virtual void calc();
  // The number of cells in the slot map.
  virtual int CellCount();
  virtual int Row();
  virtual int Col();
  // Configuration key tray_direction, "code/1" to "code/8"; any other text fills as "code/5".
  virtual std::string Dir();
  virtual std::shared_ptr<CSlot_p> retrieve_northwest();
  virtual std::shared_ptr<CSlot_p> retrieve_northeast();
  virtual std::shared_ptr<CSlot_p> retrieve_southeast();

  // Moves both cursors to the cell (row, column) in the order of Dir; a pair outside the grid
  // changes nothing.
  void start_cell(std::pair<int, int> row_column);
  void GetColRow(int& col, int& row);

protected:
  // Writes the three corner positions as "%.3f %.3f %.3f" under "<tag>_<corner>.ord" for every
  // label and the label in force: the keys the corner slots load from.
  void store_corners(const std::array<zu_point_t, 3>& corners) const;

  std::mutex tray_mutex;

private:
  using cell_entry = std::pair<std::string, std::shared_ptr<CSlot>>;

  std::shared_ptr<CSlot> sequence_at(std::uint32_t position, const std::string& past_end);
  // The cell that build made at (row, column), or null.
  std::shared_ptr<CSlot> built_cell(int row, int column) const;
  std::shared_ptr<CSlot_p> corner(std::size_t index);

  std::array<std::shared_ptr<CSlot_p>, 3> m_corners;
  std::atomic<std::int32_t> row_count{0};
  std::atomic<std::int32_t> col_count{0};
  // The cells of the last build, row by row, and its counts.
  std::vector<std::shared_ptr<CSlot>> m_grid;
  int m_grid_rows = 0;
  int m_grid_cols = 0;
  std::vector<cell_entry> cell_sequence;
};
