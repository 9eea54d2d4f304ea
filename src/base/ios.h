// The program's one shared asynchronous I/O service and its pool of worker threads. It carries
// posted handlers (work that must not run on the caller's thread), deadline timers and the
// discovery socket of every subsystem.
//
// The boot calls io_service_start once; the halt calls io_service_stop and then
// io_service_thread_join from the main thread. A start after a halt (a process that boots the
// machine again) runs the service anew. Handlers posted before the start wait in the queue
// and run once the threads exist. The service gives no order between handlers and catches nothing:
// an exception that leaves a handler ends the process, so every handler catches its own failures.
// io_service_get may be called from any thread.
#pragma once

#include <boost/asio/io_context.hpp>

#include <cstddef>

// Creates the worker threads (io_service_thread_count of the hardware's thread count).
void io_service_start();
// Ends every run loop once its current handler returns; handlers still queued never run.
void io_service_stop();
// Waits for every worker thread to end; must not be called from a worker thread.
void io_service_thread_join();
// The service; waits while a start, stop or join is in progress, except on a worker thread, which
// gets it at once (a handler still running during the join would otherwise wait for ever).
boost::asio::io_context& io_service_get();

// One worker thread per hardware thread, and at least one when the hardware count is unknown (0),
// so that posted work always runs.
std::size_t io_service_thread_count(unsigned hardware_threads);
// The number of worker threads started and not yet joined.
std::size_t io_service_threads();
