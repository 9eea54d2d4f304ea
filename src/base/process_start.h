// What tells a process apart from a later one that is given the same id once it has ended: its
// start time, in clock ticks after the boot (field 22 of /proc/<pid>/stat). An id with its start
// time names one process for the whole uptime of the system. Callable from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

// The start time of the process with that id; nullopt when there is no such process or its entry
// cannot be read.
std::optional<std::uint64_t> process_start_time(pid_t pid);
