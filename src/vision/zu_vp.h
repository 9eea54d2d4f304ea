// The vision job queue: one worker thread and at most 100 jobs, created by the machine bootstrap and
// stopped by the shutdown before the databases close; the vision calculation queues its jobs here.
// Filled by the vision job queue; until then it starts no thread and takes no job.
#pragma once

#include <cstddef>

class CProcQueue {
public:
  CProcQueue(std::size_t threads, std::size_t capacity);
  void start_threads();
  // Clears the running flag, wakes every waiting worker and joins them.
  void stop_threads();
};
