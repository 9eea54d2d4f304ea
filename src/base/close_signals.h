// The close signals, SIGINT and SIGTERM: each asks for the program's ordered stop, never ends it by
// its default action. Libraries the program links start threads of their own before main (the web
// engine's allocator among them) that block no signal, and the kernel hands a process-wide signal
// to any thread that does not block it; a handler applies to every thread, so whichever thread
// takes the signal, the handler only notes it in a pipe that the close watcher reads.
//
// main installs the handlers first thing, on its only thread. The program's own threads keep the
// signals blocked (block_close_signals before any is started); the watcher unblocks them on its
// own thread, so that a signal sent while no other thread takes it still reaches the pipe.
#pragma once

// Installs the handlers for SIGINT and SIGTERM; once per process, before any other thread of ours.
void close_signals_install();
// Blocks SIGINT and SIGTERM in the calling thread (and in the threads it starts from then on).
void block_close_signals();

// Waits for the next close signal on the calling thread, with the close signals unblocked there:
// the signal's number, or 0 when close_signal_wake was called.
int close_signal_wait();
// Ends one close_signal_wait with 0; safe from any thread.
void close_signal_wake();
