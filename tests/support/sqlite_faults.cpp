/*
 * Brings about real SQLite failures by holding a write lock, lowering the process's file-size
 * limit or overwriting bytes in the file. The lock and the limit are undone by release and lift,
 * which the destructors call too, so a test may end either fault early. Setup errors are reported
 * as test failures, not thrown.
 */
#include "sqlite_faults.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <random>
#include <thread>

write_lock_holder::write_lock_holder(const boost::filesystem::path& file) {
  if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
    // SQLite hands back a connection even when opening fails; it carries the message here, and
    // release closes it later.
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(m_db);
    return;
  }
  // The program may be committing at this moment.
  sqlite3_busy_timeout(m_db, 5000);
  // IMMEDIATE takes the write lock now; a plain BEGIN would take none until the first write.
  m_holds = sqlite3_exec(m_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!m_holds) ADD_FAILURE() << "cannot lock " << file << ": " << sqlite3_errmsg(m_db);
}

write_lock_holder::~write_lock_holder() { release(); }

sqlite_rows write_lock_holder::query(const std::string& sql) const { return sqlite_query(m_db, sql); }

void write_lock_holder::release() {
  if (!m_db) return;
  if (m_holds) sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(m_db);
  m_db = nullptr;
  m_holds = false;
}

file_size_limit::file_size_limit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Ignored before the limit drops, since the default action of SIGXFSZ ends the process.
  sigaction(SIGXFSZ, &ignore, &m_saved_action);
  getrlimit(RLIMIT_FSIZE, &m_saved);
  rlimit lowered = m_saved;
  // Only the soft limit changes: an unprivileged process could not raise a lowered hard limit
  // again.
  lowered.rlim_cur = bytes;
  m_active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  if (!m_active) {
    ADD_FAILURE() << "cannot lower RLIMIT_FSIZE";
    sigaction(SIGXFSZ, &m_saved_action, nullptr);
  }
}

file_size_limit::~file_size_limit() { lift(); }

void file_size_limit::lift() {
  if (!m_active) return;
  // The limit goes back before the signal action, so no write can meet the low limit with the
  // signal active.
  setrlimit(RLIMIT_FSIZE, &m_saved);
  sigaction(SIGXFSZ, &m_saved_action, nullptr);
  m_active = false;
}

bool holds_within(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    // Asks once more after the deadline, in case the condition came true during the last sleep.
    if (std::chrono::steady_clock::now() > give_up) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void damage_middle_page(const boost::filesystem::path& file) {
  constexpr std::uintmax_t page = 4096;
  const std::uintmax_t size = boost::filesystem::file_size(file);
  if (size < 3 * page) {
    ADD_FAILURE() << file << " has only " << size << " bytes";
    return;
  }
  std::mt19937 random(20240229);
  std::string bytes(page, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  std::fstream stream(file.string(), std::ios::in | std::ios::out | std::ios::binary);
  // With the minimum of 12288 bytes the write covers 6144 to 10239, which leaves the first 4 KiB
  // alone and stays inside the file.
  stream.seekp(static_cast<std::streamoff>(size / 2));
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) ADD_FAILURE() << "cannot write into " << file;
}
