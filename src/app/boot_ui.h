// The start-up hooks the main window calls at fixed moments of the program's life: the machine
// initialisation (on the initialisation worker thread), the homing (on the homing worker thread,
// which sig_probe_home starts while no window answers it),
// the idle state, an operator's script, the device configuration and the machine shutdown (on the
// GUI thread), each in its own trace scope. The add-on, an optional outside program started at the
// initialisation and stopped at the shutdown, is recorded by its process id in the shared memory
// object "Cool" (1000 bytes, the id in bytes 0 to 3, the process's start time beside it in bytes 4
// to 11), which outlives the program.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// "machine<short key>_init.lua", relative: the start-up script of the directory the program was
// started in.
boost::filesystem::path init_script_path();

// Posts sig_init_begin, then bootstrap, add-on (addon_enable), machine initialisation, Lua
// globals, ready lamps, the start-up script when an entry of its name exists and the ready step
// (the next parcel id is set by the bootstrap as soon as the session database is open, before a
// script can make a part), then tells the operator of the parts the machine's open forgot on the
// nozzles (how many, which nozzles); posts sig_init_done at the end. Failures leave as exceptions.
// After a close request the start-up script stops (or never starts) and the initialisation returns
// without the ready step and sig_init_done: the machine goes to its stop, never to ready.
void zubal_init();
// Waits for a homing worker, joins the last job, uninitialises the machine, stops the add-on, shuts
// the machine services down and cleans up the HTTP client library; every step runs whatever an
// earlier one raised, and the first failure is raised at the end.
void zubal_uninit();

// The close of the program (headless: SIGINT or SIGTERM; the main window's confirmed close), from
// any thread and at any moment of the start: the start-up script stops at once (its sleep returns,
// its Lua code raises "stopped") and the initialisation does not make the machine ready. What
// follows is run_ordered_stop. Holds for the rest of the process.
void request_close();
bool close_requested();
// The one ordered stop of the program after its close: a running job asked to stop (a script job
// stops at once, an automatic run at its next check) and joined, zubal_uninit, then vardex_halt,
// each whatever the one before raised. The failures in startup_capture's form, in order; none when
// everything was stopped and stored.
std::vector<std::string> run_ordered_stop();
// Homes the machine: the re-check stopped and the machine-safe flag cleared, the head's cylinders
// up and its ProbeHome, every nozzle to 0 degrees; only after their success the probe's running
// time zeroed, the flag set and the re-check started again. A failed homing raises and leaves the
// machine unsafe.
void zubal_probe_home();
// The headless answer to sig_probe_home, which the wiring connects until a window answers the
// signal itself: returns at once, and on a worker thread of its own (never the raising thread,
// an I/O thread) the vision is muted and zubal_probe_home runs; its failure is logged and shown. A
// raise while a homing runs starts no second one.
void zubal_probe_home_on_worker();
// Waits until the homing worker, when one was started, has ended. Any thread but that worker.
void zubal_probe_home_wait();
// The machine state idle, with its lamps.
void zubal_make_normal();
// Starts the Lua file as the job "scriptify" with the run-control word BNW_RUN; while a job runs
// the box "Busy." instead, and "Failed to start script." when no job started. Raises nothing. The
// job is stoppable by the run-control word: a stop ends it as every run ends on a stop request.
void zubal_slurp_lua(const std::string& path);
// Fetches and applies the programmer-device server's configuration and rebuilds the machine;
// BE_GENERIC when the fetch answers a code or leaves no adapter label.
void zubal_auto_conf();
// Ends an add-on recorded by an earlier run (only while the recorded id still names the process
// that run started: the same start time), starts addon_exe with addon_args and records it;
// BE_GENERIC "<error>; <command joined by "; ">" when it cannot start.
void zubal_start_addon();
// Ends the add-on started here and clears the record; failures are shown, never raised.
void zubal_stop_addon();
