// Faults of a real SQLite file for the tests of what the program does when its writes fail: another
// connection that holds the file's write lock, and a file-size limit that makes every write beyond
// it fail as a full disk does. Both end when the object goes. And the damage a file meets on a
// disk: pages in its middle overwritten.
#pragma once

#include "sqlite_file.h"

#include <sys/resource.h>

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>

struct sqlite3;

// A connection of its own on the file inside BEGIN IMMEDIATE: every other writer of the file is
// refused (after its busy timeout) until release. It reads the file as it stands meanwhile.
class write_lock_holder {
public:
  explicit write_lock_holder(const boost::filesystem::path& file);
  ~write_lock_holder();
  write_lock_holder(const write_lock_holder&) = delete;
  write_lock_holder& operator=(const write_lock_holder&) = delete;

  // True once the lock is held.
  bool holds() const { return m_holds; }
  sqlite_rows query(const std::string& sql) const;
  // Ends the transaction and closes the connection; a second call does nothing.
  void release();

private:
  sqlite3* m_db = nullptr;
  bool m_holds = false;
};

// RLIMIT_FSIZE of this process lowered to the given size and SIGXFSZ ignored, so that a write past
// the limit fails with EFBIG, which SQLite reports as it reports a full disk. It applies to every
// file the process writes, so a test reads no SQLite file while it holds.
class file_size_limit {
public:
  explicit file_size_limit(rlim_t bytes);
  ~file_size_limit();
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;

  // Restores the limit and the signal; a second call does nothing.
  void lift();

private:
  rlimit m_saved{};
  struct sigaction m_saved_action{};
  bool m_active = false;
};

// Polls the condition every few milliseconds until it holds or the bound has passed; its last
// answer.
bool holds_within(const std::function<bool()>& condition, std::chrono::milliseconds bound);

// Overwrites 4 KiB in the middle of the closed file with random bytes (the same ones on every run),
// far from its header page, so that SQLite still opens it. Fails the test when the file has fewer
// than three pages of 4 KiB.
void damage_middle_page(const boost::filesystem::path& file);
