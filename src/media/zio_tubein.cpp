/*
 * Feeds parts from parallel tubes by counting them instead of tracking each one. The cell to use
 * comes from a round-robin over the usable cells, driven by the feeder's total count, while the
 * number of parts taken from each cell lives in the running store and is subtracted from the
 * capacity. On the input side a cell is chosen by Pick_Current, waited for by BeginCellPick and
 * counted by Pick_Next; Pick_Skip blocks it instead, and BeginPick lets aged blocks go. Blocks and
 * last-use times are kept in memory under two separate locks, and neither lock is held during a
 * sleep.
 */
#include "media/zio_tubein.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/utils.h"
#include "motion/api_comizoa.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "store/config.h"
#include "store/running.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <vector>

namespace {

using steady = std::chrono::steady_clock;

// The int "capacity" of an object document; any other document or member gives none.
std::optional<std::int32_t> tube_capacity(const Json::Value& document) {
  // The isObject test comes first because jsoncpp raises an error when a member is asked of an
  // array, a string or a number. A missing member gives a null value, which the next test turns
  // into none.
  const Json::Value capacity = document.isObject() ? document.get("capacity", Json::Value()) : Json::Value();
  // Strings and numbers outside the 32-bit range are not ints here: "50" in quotes or 3000000000
  // gives none, and post then leaves the capacity as it is.
  if (!capacity.isInt()) return std::nullopt;
  return capacity.asInt();
}

}  // namespace

// Refuses only a capacity that tube_capacity accepts as an int and that is below zero; 0 passes,
// and so does a document without a capacity. It changes nothing, so it can run ahead of a post as
// a dry check.
void CTube::post_check(const Json::Value& document) const {
  const std::optional<std::int32_t> capacity = tube_capacity(document);
  if (capacity && *capacity < 0)
    BOT_THROW(BE_GENERIC, fmt::format("{}: a capacity cannot be negative ({}).", ZioTag(), *capacity));
}

// Parsing and checking both come before the first setter, so a text that raises leaves capacity,
// switch and counters untouched.
void CTube::post(const std::string& js) {
  const Json::Value document = string_to_json(js);
  post_check(document);
  if (const std::optional<std::int32_t> capacity = tube_capacity(document)) {
    // The switch goes on first and is then overridden only by a real boolean: {"capacity": 50,
    // "use_capacity": false} stores 50 with the switch off, while "use_capacity": 0 is no boolean
    // and leaves it on.
    use_iocap_set(true);
    const Json::Value use = document.get("use_capacity", Json::Value());
    if (use.isBool()) use_iocap_set(use.asBool());
    iocap_set(*capacity);
    // A virtual call, so the derived feeder's own Reset runs and zeroes the per-cell counters.
    // Posting the same capacity again therefore also starts the count afresh.
    Reset();
  }
  // Outside the condition on purpose of the contract in the header: listeners are told even when
  // the document carried no capacity.
  sig_counter_update();
}

// Covers the cells of the present slot map; one that has never been counted appears with 0 instead
// of being left out.
std::map<std::string, std::int64_t> CTube::get_cell_counters() {
  std::map<std::string, std::int64_t> counters;
  for (const auto& [name, cell] : GetSlotMap()) counters.emplace(name, tube_cell_count(name));
  return counters;
}

// The key is built from tag, cell and "count", for example TubeIn1.Cell2.count; a key that was
// never stored reads as 0.
std::int64_t CTube::tube_cell_count(const std::string& cell) const {
  return running_get_int64(join_with_dot({ZioTag(), cell, "count"}), 0);
}

void CTube::tube_cell_count_set(const std::string& cell, std::int64_t count) {
  running_set_int64(join_with_dot({ZioTag(), cell, "count"}), count);
}

// The result may be negative and is not cut off at zero: capacity 100 with cells at 60 and 45
// gives -5. Sum and difference saturate, so very large stored counters end at a limit instead of
// wrapping round to a plausible number.
int CTube::room_left() {
  std::int64_t counted = 0;
  for (const auto& [name, cell] : GetSlotMap()) counted = saturating_add(counted, tube_cell_count(name));
  return clamp_to_int(saturating_sub(iocap_get(), counted));
}

// Reads, adds one and writes back as separate steps, so two threads counting at the same cell at
// once would lose a part; callers must keep to one counting thread at a time. At the 64-bit
// maximum the counter stays put.
void CTube::count_part(const std::shared_ptr<CSlot>& cell) {
  const auto& name = cell->GetSlotName();
  tube_cell_count_set(name, saturating_add(tube_cell_count(name), 1));
}

// Zeroes only the cells now in the slot map. The stored counter of a cell name outside the map
// keeps its value and would count again if that cell came back.
void CTube::clear_cell_counts() {
  for (const auto& [name, cell] : GetSlotMap()) tube_cell_count_set(name, 0);
}

// The choice depends only on the total count and on the list of usable cells, with no cursor of
// its own. With Cell1, Cell3 and Cell4 usable and a count of 7, 7 % 3 = 1 picks Cell3. When a cell
// drops out or returns, the same count can point to another cell, so the sequence shifts but stays
// within the usable ones.
std::shared_ptr<CSlot> CTube::round_robin(const std::function<bool(const CSlot&)>& usable,
                                          const std::string& none_usable) {
  std::vector<std::shared_ptr<CSlot>> kept;
  for (const auto& [name, cell] : GetSlotMap())
    if (usable(*cell)) kept.push_back(cell);
  // Must stay ahead of the modulo below, which would otherwise divide by zero.
  if (kept.empty()) BOT_THROW(BE_GENERIC, none_usable);
  return kept[Get_Count() % kept.size()];
}

// Only calculates; settle does the waiting and records the use. With a least wait of 500 ms, a
// cell used 200 ms ago has 300 ms remaining, and one used 800 ms ago has -300 ms, which means no
// wait.
CTube::settling CTube::settling_of(const std::string& cell, std::int32_t least_wait_ms) {
  settling wait{steady::now(), {}, {}};
  {
    // The lock covers just the lookup; the time is copied into wait, so the subtraction below
    // needs no lock.
    std::lock_guard lock(m_settle_mutex);
    if (const auto found = m_last_used.find(cell); found != m_last_used.end()) wait.last = found->second;
  }
  wait.remaining = std::chrono::milliseconds(least_wait_ms) - (wait.now - wait.last);
  return wait;
}

// The sleep comes before the lock, so a settling cell does not hold up a thread that asks about
// another one. The remaining time was measured at wait.now, so the result of settling_of should be
// handed over promptly.
void CTube::settle(const std::string& cell, const settling& wait) {
  if (wait.remaining.count() > 0) sleep_for_unless_fake(wait.remaining);
  std::lock_guard lock(m_settle_mutex);
  // Takes a fresh time after the sleep, not wait.now, so the next wait is measured from the end of
  // this one. Neither Begin nor Reset clears these times; settling carries on across runs.
  m_last_used[cell] = steady::now();
}

int CTubeIn::GetCellNo() { return option_io_tubein_cell_number_value(); }

// Takes tubein_mutex, which is not recursive, so it must not be called by code that already holds
// it.
void CTubeIn::forget_blocks() {
  std::lock_guard lock(tubein_mutex);
  blocked_cells.clear();
}

void CTubeIn::Begin() { forget_blocks(); }

// The block lock is already released again when the counters and the base are reset, so whatever
// these trigger can take it.
void CTubeIn::Reset() {
  forget_blocks();
  clear_cell_counts();
  CZio::Reset();
}

void CTubeIn::eXchng() { ask_for_replacement(replace_request); }

// The lock is held through the whole choice because the test given to round_robin reads
// blocked_cells; that test must not take the lock itself. The age of a block is not looked at
// here: an expired one still excludes its cell until BeginPick removes it.
std::shared_ptr<CSlot> CTubeIn::Pick_Current() {
  std::lock_guard lock(tubein_mutex);
  return round_robin([this](const CSlot& cell) { return cell.IsUsed() && !blocked_cells.contains(cell.GetSlotName()); },
                     "All tube/in cell disabled, or blocked by pick failure.");
}

// The cell is counted first, so the part stays counted even if the base raises while advancing.
void CTubeIn::Pick_Next(const std::shared_ptr<CSlot>& picked) {
  count_part(picked);
  CZio::Pick_Next(picked);
}

// One time is taken for all cells, so they are judged alike. The comparison is strict: with a
// blocked time of 5000 ms, a block exactly 5000 ms old stays and one a little older goes.
int CTubeIn::BeginPick() {
  const auto now = steady::now();
  const std::chrono::milliseconds blocked_time(conf_tubein_blocked_time());
  std::lock_guard lock(tubein_mutex);
  std::erase_if(blocked_cells, [&](const auto& block) { return now - block.second > blocked_time; });
  return 0;
}

// The option is read once, so the wait that is logged and the wait that is slept are the same.
// Both records are written before the sleep and thus show when the wait begins. The remaining time
// is counted in nanoseconds, the least wait in milliseconds.
int CTubeIn::BeginCellPick(int, const std::string& cell) {
  const std::int32_t least_wait_ms = option_tube_in_cell_wait_value();
  const settling wait = settling_of(cell, least_wait_ms);
  BOT_LOG(trace) << fmt::format("cell: {}, tick: {}, last_tick: {}, wait: {}, least_wait: {}, ms {}.", cell,
                                wait.now.time_since_epoch().count(), wait.last.time_since_epoch().count(),
                                std::chrono::nanoseconds(wait.now - wait.last).count(), least_wait_ms,
                                wait.remaining.count());
  if (wait.remaining.count() > 0)
    BOT_LOG(debug) << fmt::format("cell: {}, wait: {}, {}", cell, wait.remaining,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(wait.remaining).count());
  settle(cell, wait);
  return 0;
}

// Neither the total count nor the cell's counter moves, so the next choice applies the same count
// to a shorter list. At count 4 with four cells Cell1 is chosen (4 % 4 = 0); once it is blocked, 4
// % 3 = 1 picks Cell3 from Cell2, Cell3 and Cell4.
void CTubeIn::Pick_Skip(const std::shared_ptr<CSlot>& cell) {
  std::lock_guard lock(tubein_mutex);
  blocked_cells[cell->GetSlotName()] = steady::now();
}

// The inner scope releases the lock before the signal is raised: a listener that calls
// time_since_blocked on this thread would otherwise wait for a lock its own thread holds.
void CTubeIn::unblock_cell(const std::string& cell) {
  {
    std::lock_guard lock(tubein_mutex);
    blocked_cells.erase(cell);
  }
  raise(ZIO_SIG_REFRESH);
}

// Reports the age without ending the block, so the value can exceed the configured blocked time
// until the next BeginPick clears it.
std::optional<steady::duration> CTubeIn::time_since_blocked(const std::string& cell) {
  const auto now = steady::now();
  std::lock_guard lock(tubein_mutex);
  const auto found = blocked_cells.find(cell);
  if (found == blocked_cells.end()) return std::nullopt;
  return now - found->second;
}
