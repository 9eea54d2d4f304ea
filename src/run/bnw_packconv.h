// The package-conversion run, job "smoking": parts go from the run's inputs into its first output
// without being programmed. Each pass syncs the used flags, runs the eight stop checks (which also
// exchange full outputs and empty inputs) and swings once: a pick phase that loads the free nozzles
// one part per pick cycle, then a place phase that puts every carried part into the first output
// and counts it as a pass of the current job and session.
//
// Threads: the starter is called from the GUI thread, the API server thread and Lua; everything
// else runs on the job thread, which raises the three signals below and sig_machine_message. The
// run-control word is read at every pass and before every pick cycle.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CSlot;
class CSocket;
class CZio;
class CZuNozzle;
class CZuVision;

// One nozzle, the slot it serves (the input cell it picks from, or a socket) and, on the input side
// of the automatic run, the socket its part is destined for (empty otherwise).
struct nozzle_slot_pair {
  std::shared_ptr<CZuNozzle> nozzle;
  std::shared_ptr<CSlot> slot;
  std::shared_ptr<CSocket> socket;
};

// Raised by the run's entry hook, its exit hook, and once as its loop begins.
extern boost::signals2::signal<void()> sig_packconv_start;
extern boost::signals2::signal<void()> sig_packconv_stop;
extern boost::signals2::signal<void()> sig_packconv_loop;

namespace smoking {

// A nozzle and the input cell it is to pick from (the automatic run adds the destination socket).
// The pick helpers below serve both runs.
using pick_pair = nozzle_slot_pair;
using pick_list = std::vector<pick_pair>;

// The judgement of the in-cell check on one cell, the vision already on the identity scenario: it
// calculates and throws when the cell fails.
using in_cell_judge = void (*)(CZuVision& vision, const CSlot& cell);

// How a pick stroke runs: with the in-cell check and its judgement, and a timing mark taken at the
// stroke's steps (none: no marks).
struct pick_stroke {
  bool in_cell_check = false;
  in_cell_judge judge = nullptr;
  void (*mark)(const std::string& label) = nullptr;
};

// False, nothing changed, while the machine is busy; otherwise the word := BNW_RUN and the run
// started on the job thread; true when it started.
bool f_smoking_start();

// The job body and its loop; both end only by throwing. Without a current job the body throws
// BE_GENERIC "No pc job." before anything else happens.
void _smoking_loop_();
[[noreturn]] void __smoking_loop__();

// The stop checks, in the order the loop runs them; each returns when the run may go on.
void f_check_user_stop();
void f_check_sinks();
void f_check_sources();
void f_check_autotray();
void f_check_job_done();
void f_check_project_done();
void f_check_session_done();
void f_check_nozzles();

// The exchange of one medium (bnw_exchange.h), journalled as "sink exchange" or "source exchange";
// the automatic run exchanges its inputs and outputs with these too.
void f_sink_exchange(const std::shared_ptr<CZio>& output);
void f_source_exchange(const std::shared_ptr<CZio>& input);

// Quantity planned minus passes of the current job, of the current session; BE_GENERIC
// "No PC job." without one.
std::int64_t pc_job_left();
std::int64_t pc_session_left();

// One swing: the pick phase, then the place phase, also when the pick phase fails with a botex
// (which is thrown again afterwards). The number of parts picked or placed; a pass that moved
// nothing lets the loop wait before it asks again.
std::size_t f_swing();

// The pick phase, at most one pick cycle more than there are nozzles; the parts picked.
std::size_t f_pick_to_nozzles();
pick_list f_next_pick();
// The input for the nozzle: the used inputs taken in turn by nozzle id. BE_NEXT "All inputs are
// disabled." without a used input; BE_GENERIC for a nozzle without an id of 0 to 3.
std::shared_ptr<CZio> f_source_for_nozzle(const std::shared_ptr<CZuNozzle>& nozzle);
// That input's current pick cell.
std::shared_ptr<CSlot> f_source_cell_for_nozzle(const std::shared_ptr<CZuNozzle>& nozzle);
pick_list f_limit_picks(pick_list picks);
void f_approach_pick(const pick_list& picks);
// Corrects the nozzle's angle once, with a warning, when it is off the target.
void f_check_nozzle_angle(const std::shared_ptr<CZuNozzle>& nozzle, double target);
// One stroke of every listed nozzle at the first cell's height, the nozzles standing over their
// cells (a listed nozzle that holds a record refuses it first): each cell first given a fresh parcel (a parcel with a result leaves the cell, one without
// is kept), the in-cell check when asked (after which the first nozzle is brought back over its
// cell), then the failures: a "TubeIn1" cell is skipped, any other ends the stroke with BE_SENSOR
// {"nozzle", "slot", "io"} before any part is handed over; then each picked part's parcel moves
// onto its nozzle. The number of failures let go.
std::size_t f_pick_cells(const pick_list& picks, const pick_stroke& stroke);
// The hand-over of the nozzle's part after the stroke, unless it failed: the cell's parcel onto the
// nozzle with its source cell, pick time, input nozzle and (with a socket) destination.
void f_after_pick(const pick_list& picks, const std::vector<std::int32_t>& failed, std::int32_t nid);
// BE_GENERIC "Found payload inside:<slot>:<id>" when the holder still holds a record: a part put
// there would drop that record from the books.
void f_refuse_if_holding(const CSlot& holder);
// The first entry of the nozzle id, or null.
const pick_pair* find_pair_of_nozzle(const pick_list& picks, std::int32_t nid);
// Each cell in turn under the carried camera, lit and settled, then judged.
void f_in_cell_visual_check(const std::vector<std::shared_ptr<CSlot>>& cells, in_cell_judge judge);
// The package conversion's judgement: the cell as taken and turned by 180 degrees, no decision.
void judge_as_taken_and_turned(CZuVision& vision, const CSlot& cell);

// The place phase, parts in ascending order of their result code; the parts placed.
std::size_t f_place_to_sink();
void f_place_nozzle(const std::shared_ptr<CZuNozzle>& nozzle);

}  // namespace smoking
