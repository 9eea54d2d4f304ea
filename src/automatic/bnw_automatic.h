// The automatic production run, job "automatic" on the one job thread: its two starters, the run
// body that checks its preconditions, arms its nine paired entry and exit hooks, backs the
// settings up when due and recovers what an earlier run left behind, and the run loop that tests
// the stop conditions of every pass in their fixed order around one swing (bnw_swing.h) and the
// fail-in-row limits after it.
//
// A run never returns: every end, the normal ones included, is a thrown botex whose information
// says why ({"info": text}; a site in status Bad adds "device"). While it leaves the run body the
// armed exits run in the reverse order of their entries, each failure of one logged and passed
// over, and the job thread journals the end and reports it (sig_bnw_error).
//
// Threads: the starters run on the caller's thread (the API server, a script, the run bar); the
// run body, its hooks and the loop on the job thread, which holds the busy lock for the whole run.
// The run-control word is read between the steps; a stop or cleanup request takes effect at the
// next pass.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

class CZuDevice;
class CZuNozzle;

namespace brave {

// ---- starting ----------------------------------------------------------------------------------

// False, nothing changed, while a job is claimed; otherwise the word BNW_RUN (f_brave_start) or
// BNW_STOP (f_brave_cleanup: no new parts, the run ends once the sites are empty) and the run
// started. True when it started.
bool f_brave_start();
bool f_brave_cleanup();
// The run started on the job thread with the word, claimed and written in one step.
bool f_brave_launch(std::int32_t word);

// The run body, on the job thread; ends only by throwing. BE_GENERIC "No job." or "No project."
// without a current job or project, and the position checks of the sockets and the gate, before
// any hook. A start that ends before its "brave_start" (those, an entry of the first four pairs)
// broadcasts {"action":"brave_stop","code","error"} with the code and information of its end.
void _brave_loop_();

// ---- the hooks ---------------------------------------------------------------------------------

// Pair 1: the sites, the outputs and the inputs begun (used sites not programming asked to get
// ready while option automatic_device is on), sig_brave_start, the run timer; and the reverse:
// the timer cancelled, sig_brave_stop, everything ended, the empty nozzles' valves shut.
void on_brave_begin();
void on_brave_end();
// Pair 2: the reject codes opened, the six period counters loaded for now, a new session named by
// the start time under the current job and project, the job's start time while it has no passed
// part, and the journal's "session_start"; and at the end "session_stop", the stop times of the
// session, the job and the project, the books written (bnw_books.h) and the codes closed, every
// step whatever an earlier one raised.
void on_session_begin();
void on_session_end();
// Entry of pair 6: the run start stored, then the warm-up check (bnw_validator_run) when the
// machine stood idle longer than option automatic_warm_up. Exit: the run end stored.
void on_run_start_record();
void on_run_end_record();
// Exit of pair 9: with automatic_release_nozzles_at_exception on, the nozzles that carry a part
// shut; the parts stay on them in the books for the next run's recovery.
void release_nozzles_at_exception();
// {"source", "sink", "ng", "device": [{"name", "tag", "used"}, ...], "io": <machine_io>}.
Json::Value session_info_json();

// The settings database backed up when db_backup_timing ("daily", "weekly", "monthly", "yearly"
// exactly) says the last backup is due, and the time stored. A last backup never stored is stored
// as now, without a backup.
void settings_backup_if_due();
// Strictly more than the timing's period since the last backup; never for any other timing text.
bool settings_backup_due_p(const std::string& timing, const boost::posix_time::ptime& last,
                           const boost::posix_time::ptime& now);

// ---- the run-start recovery ----------------------------------------------------------------------

// BE_GENERIC when a socket of any site, used or not, lies closer than 5 mm to the origin or to an
// earlier socket, in the x-y plane.
void f_socket_position_check();
// While gateguard_used is on: BE_GENERIC, naming Gateguard_checkpoint, without a gate slot
// (f_gate_slot) or when the slot lies closer than 5 mm to the origin in the x-y plane (not taught).
void f_gate_position_check();
// The parts an interrupted run left on the nozzles: those no vacuum holds any more forgotten, the
// others taken on the way "head.direction" says (into their sockets for "IN", to the sinks for
// "OUT"), whatever is left forgotten.
void f_finish_pending_op();
void forget_if_not_sucked(const std::shared_ptr<CZuNozzle>& nozzle);
void forget_with_force(const std::shared_ptr<CZuNozzle>& nozzle);
// The vision muted; sites left programming resumed, every other site Ready, its lids opened when
// it holds parts.
void f_mrproper();

// ---- the run loop --------------------------------------------------------------------------------

// Pass after pass: the head lent and taken back, the used flags of sites, sockets, media and
// nozzles refreshed, the stop conditions and exchange steps, the sites in status Bad, the marks of
// the last pass written, one swing, the limits and the collected errors.
[[noreturn]] void __brave_loop__();

// The stop conditions in the order the pass runs them; each returns when its condition does not
// hold and else ends the run.
void f_check_user_stop();
void f_check_job_done();
void f_check_cleanup_done();
void f_check_devices_usable();
void f_check_project_done();
void f_check_session_done();
void f_check_valid_sn();
void f_check_inputs_used();
void f_check_inputs_pickable();
void f_check_nozzles_used();
void f_check_ancillary_tray_empty();
// BE_DEVICE {"device": tag, "info": description} for a used site in status Bad.
void f_check_device_bad(const std::shared_ptr<CZuDevice>& device);
// Used, with a used socket.
bool device_usable_p(const std::shared_ptr<CZuDevice>& device);

// The limits after the swing: the failed results in a row over all sockets, then each socket's
// (switched off and shown red, the run ended with option automatic_stop_at_device_max_fail_in_row),
// then the errors the swing collected.
void f_check_global_fail_in_row();
void f_check_socket_fail_in_row();
void f_check_pass_errors();

// Appends the marks of the pass to "perform.csv" in the output directory: "\n\n", one line
// "<label>,<µs>,<µs since the mark before>" per mark, "\n". A file that cannot be opened is passed
// over.
void f_write_checkpoints();

}  // namespace brave

// "head.direction" of the running values: "IN" while the input phase carries parts, "OUT" while
// the output phase does; "OUT" when never written.
std::string get_head_direction();
