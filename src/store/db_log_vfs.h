// The file layer under the program's SQLite databases (db_open.h): SQLite's own layer, except that
// the frames a commit appends to the write-ahead log reach the file in one write instead of two
// per page (a frame's header and its page). A database written after every part commits a few
// pages each time, and each write is a system call that costs more than the page it carries.
//
// A commit is whole in the file when it returns, as with SQLite's own layer: the frames are held
// back only until the frame that ends the commit, and whatever reads, sizes, syncs, truncates or
// closes the log first sends on what is held. So a killed process loses no committed frame, and
// another connection (of this process or another) reads the log as SQLite wrote it.
//
// Registered once, on first use, from any thread; the files it opens are used as SQLite uses its
// own: under the connection's lock.
#pragma once

// The name under which the layer is registered, for sqlite3_open_v2; it is not the default layer.
const char* db_log_vfs_name();
