/*
 * Spreads placed parts over the output tubes with the shared round-robin and counting, and keeps
 * the cells themselves empty. Place_Current chooses a cell, BeginCellPlace waits until it has
 * settled, Place_Next counts the part and EndCellPlace unloads the cells. The counters, not the
 * cells' payloads, therefore tell how much room is left.
 */
#include "media/zio_tubeout.h"

#include "options/options.h"

int CTubeOut::GetCellNo() { return option_io_tubeout_cell_number_value(); }

// The counters go first, so the base reset already runs with the full capacity available.
void CTubeOut::Reset() {
  clear_cell_counts();
  CZio::Reset();
}

void CTubeOut::eXchng() { ask_for_replacement("Please replace the {1} with a new ones."); }

// The test reads only the cell's in-use flag, so unlike the input side no lock is needed around
// the choice.
std::shared_ptr<CSlot> CTubeOut::Place_Current() {
  return round_robin([](const CSlot& cell) { return cell.IsUsed(); }, "All tube/out cell disabled.");
}

// The cell's counter and the base's own count move together here; the base count then selects the
// next cell in Place_Current.
void CTubeOut::Place_Next(const std::shared_ptr<CSlot>& filled) {
  count_part(filled);
  CZio::Place_Next(filled);
}

int CTubeOut::BeginCellPlace(int, const std::string& cell) {
  // The wait is calculated and slept in one step, and the cell is marked as used even when no
  // sleep was needed.
  settle(cell, settling_of(cell, option_tube_out_cell_wait_value()));
  return 0;
}

// Ignores which cell was named and goes through all of them, so a part left in another cell is
// removed as well. Empty cells are skipped and no counter changes: unloading does not give
// capacity back.
int CTubeOut::EndCellPlace(int, const std::string&) {
  for (const auto& [name, cell] : GetSlotMap())
    if (cell->GetPayload()) cell->Unload();
  return 0;
}
