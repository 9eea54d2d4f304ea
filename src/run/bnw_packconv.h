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
#include <utility>
#include <vector>

class CSlot;
class CZio;
class CZuNozzle;

// Raised by the run's entry hook, its exit hook, and once as its loop begins.
extern boost::signals2::signal<void()> sig_packconv_start;
extern boost::signals2::signal<void()> sig_packconv_stop;
extern boost::signals2::signal<void()> sig_packconv_loop;

namespace smoking {

// A nozzle and the input cell it is to pick from.
using pick_pair = std::pair<std::shared_ptr<CZuNozzle>, std::shared_ptr<CSlot>>;
using pick_list = std::vector<pick_pair>;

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
// The input's cell for the nozzle: the used inputs taken in turn by nozzle id. BE_NEXT "All inputs
// are disabled." without a used input; BE_GENERIC for a nozzle without an id of 0 to 3.
std::shared_ptr<CSlot> f_source_cell_for_nozzle(const std::shared_ptr<CZuNozzle>& nozzle);
pick_list f_limit_picks(pick_list picks);
void f_approach_pick(const pick_list& picks);
// Corrects the nozzle's angle once, with a warning, when it is off the target.
void f_check_nozzle_angle(const std::shared_ptr<CZuNozzle>& nozzle, double target);
// The nozzles whose pick failed.
std::size_t f_pick_cells(const pick_list& picks);
void f_after_pick(const pick_list& picks, const std::vector<std::int32_t>& failed, std::int32_t nid);
void f_in_cell_visual_check(const std::vector<std::shared_ptr<CSlot>>& cells);

// The place phase, parts in ascending order of their result code; the parts placed.
std::size_t f_place_to_sink();
void f_place_nozzle(const std::shared_ptr<CZuNozzle>& nozzle);

}  // namespace smoking
