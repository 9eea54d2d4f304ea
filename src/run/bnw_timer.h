// The run timer and the auto-probe values.
//
// While an automatic run is under way the run timer ticks once a second on the shared I/O service;
// every tick adds one second to the running time (`used`) of the current job, project and session,
// of the current row of each of the six period counters, and to the running time since the last
// automatic height probe. It changes memory only; the records and counters are written by their
// own operations. Expiries follow one another at exactly 1 s, not 1 s after a tick was handled, so
// a late tick is made up at once and no second is lost.
//
// The auto-probe values are loaded once at start-up (auto_probe_init); the automatic run reads them
// once per swing and probes when the running time since the last probe has passed the effective
// time.
//
// Threads: bnw_timer_start and bnw_timer_cancel on the job thread (the run's first hook pair), the
// ticks on any I/O thread, bnw_timer_release on the shutdown's thread. Each timer's waits and its
// stop are ordered by the timer's own mutex, so a cancel that meets a completed wait whose tick has
// not re-armed yet still ends the ticking. The auto-probe values are atomics: the tick adds, the
// job thread, the homing worker and the API server read and reset.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

// What one tick adds, in memory: one second to the used time of each current record and each
// period counter and to the probe's running time.
void bnw_timer_update();
// Starts ticking, first 1 s from now, each tick running the update (bnw_timer_update unless the
// starter gives another). A timer still ticking is stopped first: two would count every second
// twice. An update that raises a botex or a standard exception costs that second only (logged at
// fatal, "fatal __real_update__ with " and its text) and the ticking goes on; anything else ends
// the program with status -1 after the message box "Unknown exception!".
void bnw_timer_start(std::function<void()> update = bnw_timer_update);
// Stops the ticking: once it has returned no tick adds anything; the pending wait ends with
// "canceled?" at debug and is not renewed. Without a timer, or once stopped, nothing happens.
void bnw_timer_cancel();
// Stops and drops the timer; the shutdown calls it before the I/O service stops, so that no timer
// outlives the service it waits on.
void bnw_timer_release();

// The automatic run probes heights by itself (automatic_use_auto_probe).
extern std::atomic<bool> auto_probe_enabled;
// Running seconds after which a probe is due (automatic_probe_effective_time).
extern std::atomic<std::int32_t> auto_probe_effective_time;
// Running time since the last probe: +1 s a tick, 0 after each probe.
extern std::atomic<std::chrono::nanoseconds> auto_probe_run_time;

// Sets both configured values and zeroes the running time; at the machine bootstrap.
void auto_probe_init();
// The probe is enabled and the running time is strictly longer than the effective time.
bool auto_probe_due_p();
