// How much of the program's log the disk keeps: the file in use is handed to the collector once it
// holds a size, and the collector deletes the oldest of the files it has been handed, so that a
// program serving a flood of failing requests cannot fill its disk. The boot takes the limits
// below (log_init of debug.h); tests give small ones.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>

struct log_limits {
  // The file in use is closed and handed to the collector once it holds this many bytes.
  std::uintmax_t rotation_size = 16 * 1024 * 1024;
  // The collector deletes the oldest of the files it holds to keep them within this total and to
  // leave this much disk space free.
  std::uintmax_t collected_size = 128 * 1024 * 1024;
  std::uintmax_t min_free_space = 1024 * 1024 * 1024;
};

// log_init within the limits. A file is named "file_%Y%m%d_%H%M%S.log" by the local time of its
// first record; a file opened in a second that has one already (of this run or an earlier one)
// takes a suffix _1, _2, ... before ".log", one that no file there has and, within the second,
// above those given before, so that no two files ever share a name and the names keep the order
// of the files. Files of earlier runs are left alone: the collector holds only the files this sink
// has closed.
void log_init(const boost::filesystem::path& directory, const log_limits& limits);
