// The close signals, SIGINT, SIGTERM and SIGHUP: each asks for the program's ordered stop, never
// ends it by its default action (a closed terminal or ssh session included: the machine still
// writes its running values). Libraries the program links may start threads of their own that
// block no signal, and the kernel hands a process-wide signal to any thread that does not block
// it; a handler applies to every thread, so whichever thread takes the signal, the handler only
// notes it in a pipe that the close watcher reads.
//
// The program installs the handlers from its pre-initialisation array, which the loader runs
// before any shared library's initialiser: from then on a close signal is noted whatever the
// process is doing. They replace whatever the program inherited, an ignored SIGINT too (a shell
// starts a background program so): taking the close signals is the point. Only a signal that comes
// before them, while the loader still maps the program, finds what was inherited: the default
// action ends a program that had not started, an inherited ignore discards the signal, which is
// why whoever starts the program should not start it with SIGINT ignored.
//
// The program's own threads keep the signals blocked (block_close_signals before any is started);
// the watcher unblocks them on its own thread, so that a signal sent while no other thread takes it
// still reaches the pipe.
#pragma once

#include <optional>
#include <string>

// Installs the handlers for the close signals; once per process, before any other thread of ours.
// Only calls that are safe before the C++ library is initialised; a failure is kept for
// close_signals_failure.
void close_signals_install();
// What close_signals_install could not do, for the program's failed start; nullopt once the
// handlers are in place.
std::optional<std::string> close_signals_failure();
// Blocks the close signals in the calling thread (and in the threads it starts from then on).
void block_close_signals();

// Waits for the next close signal on the calling thread, with the close signals unblocked there:
// the signal's number, or 0 when close_signal_wake was called.
int close_signal_wait();
// Ends one close_signal_wait with 0; safe from any thread.
void close_signal_wake();
