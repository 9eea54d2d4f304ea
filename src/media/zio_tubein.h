// The tube feeders: up to eight parallel tubes whose mouths are the cells "Cell1" to "CellN". A
// feeder does not track single parts in its cells; it counts the parts taken or placed, per cell
// and in total, against a capacity, and uses its cells in use round-robin in name order, waiting
// out a settling time before it uses a cell again that it has just used.
//
// CTube holds what the feeders in and out share: the per-cell counters (64-bit, in the running
// store under "<tag>.<cell>.count"), the capacity document that post reads, the round-robin choice
// and the settling wait. CTubeIn is the input feeder ("TubeIn1"): a cell at which a pick failed is
// blocked for tubein_blocked_time milliseconds.
//
// Threads: the operations run on the caller's thread (the job thread during a run, the panels,
// the API server thread, scripts). The blocks are guarded by the feeder's own lock, the settling
// times by another; neither is held while a signal is raised or while the feeder sleeps. The
// counters are moved by one picking or placing thread at a time.
#pragma once

#include "machine/zio.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CTube : public CZio {
public:
  using CZio::CZio;

  // Reads the JSON text: a "capacity" that is an int switches the capacity in use on (or to a
  // boolean "use_capacity" beside it), becomes the capacity and resets the feeder; in every case
  // the counter signal follows. std::runtime_error "bad json: ..." for a text that is not JSON and
  // BE_GENERIC for a negative capacity, both before anything changes.
  void post(const std::string& js) override;
  // The negative capacity that post refuses.
  void post_check(const Json::Value& document) const override;

  // Every cell's counter, by cell name.
  std::map<std::string, std::int64_t> get_cell_counters();
  std::int64_t tube_cell_count(const std::string& cell) const;
  void tube_cell_count_set(const std::string& cell, std::int64_t count);

protected:
  // The capacity minus every cell's counter (cells out of use too), held within int.
  int room_left();
  // One more part counted at the cell.
  void count_part(const std::shared_ptr<CSlot>& cell);
  void clear_cell_counts();
  // Of the cells that are usable, in name order, the one at the count modulo their number;
  // BE_GENERIC with the text when none is.
  std::shared_ptr<CSlot> round_robin(const std::function<bool(const CSlot&)>& usable, const std::string& none_usable);
  // How long the cell still has to settle before it is used again: least_wait_ms after it was last
  // used, a cell never used counting as used at the clock's zero point.
  struct settling {
    std::chrono::steady_clock::time_point now;
    std::chrono::steady_clock::time_point last;
    std::chrono::nanoseconds remaining;
  };
  settling settling_of(const std::string& cell, std::int32_t least_wait_ms);
  // Sleeps out what remains (unless the card is simulated); then the cell counts as used now.
  void settle(const std::string& cell, const settling& wait);

private:
  std::mutex m_settle_mutex;
  std::map<std::string, std::chrono::steady_clock::time_point> m_last_used;
};

class CTubeIn : public CTube {
public:
  using CTube::CTube;

  void conf_load() override { CZio::conf_load(); }
  // Option io_tubein_cell_number, 1 to 8.
  int GetCellNo() override;
  // Forgets every block; End does the same.
  void Begin() override;
  void End() override { Begin(); }
  // Forgets the blocks and the per-cell counters, then resets the base.
  void Reset() override;
  // BE_GENERIC "Please replace the TubeIn1 with a new one." (translated).
  void eXchng() override;
  // The next cell round-robin among the cells in use and not blocked; BE_GENERIC "All tube/in
  // cell disabled, or blocked by pick failure." when there is none.
  std::shared_ptr<CSlot> Pick_Current() override;
  // Counts the part at the cell, then advances the base.
  void Pick_Next(const std::shared_ptr<CSlot>& picked) override;
  // Releases the blocks older than tubein_blocked_time milliseconds; 0.
  int BeginPick() override;
  // The settling wait of option tube_in_cell_wait, with a trace record of it and a debug record
  // when it sleeps; 0.
  int BeginCellPick(int, const std::string& cell) override;
  // Blocks the cell (again from now, when it is blocked already).
  void Pick_Skip(const std::shared_ptr<CSlot>& cell) override;
  int Remnant() override { return room_left(); }

  // Ends the block of the cell, if any, and raises ZIO_SIG 0 in any case.
  void unblock_cell(const std::string& cell);
  // The time since the cell was blocked, nothing when it is not.
  std::optional<std::chrono::steady_clock::duration> time_since_blocked(const std::string& cell);

private:
  void forget_blocks();

  std::mutex tubein_mutex;
  std::map<std::string, std::chrono::steady_clock::time_point> blocked_cells;
};
