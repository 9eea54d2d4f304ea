#include "store/db_log_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// The log's layout, which SQLite keeps from one version to the next: a header of 32 bytes whose
// third word is the page size, then frames of a 24-byte header and a page each. A frame header's
// second word is the database's size in pages on the last frame of a commit, 0 on the others.
constexpr std::int64_t k_log_header_bytes = 32;
constexpr std::int64_t k_frame_header_bytes = 24;
constexpr std::size_t k_page_size_at = 8;
constexpr std::size_t k_commit_size_at = 4;
constexpr std::int64_t k_page_bytes_min = 512;
constexpr std::int64_t k_page_bytes_max = 65536;

// What is held goes on once it reaches this, before the commit ends (the session exit of a full
// machine writes far more), and in writes of at most this: the base layer takes no more than 128 KiB
// in one.
constexpr std::size_t k_held_max = std::size_t{64} << 10;

std::uint32_t big_endian_word(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

std::int64_t page_bytes_of(const unsigned char* log_header) {
  const std::int64_t bytes = big_endian_word(log_header + k_page_size_at);
  const bool power_of_two = (bytes & (bytes - 1)) == 0;
  return power_of_two && bytes >= k_page_bytes_min && bytes <= k_page_bytes_max ? bytes : 0;
}

sqlite3_vfs* g_base = nullptr;

// A log file: the base layer's file, and the bytes appended to it but not yet written, which always
// begin at the start of the log or of a frame.
struct log_state {
  sqlite3_file* real;
  std::vector<unsigned char> held;
  std::int64_t held_at = 0;
  // 0 until read from the log's header.
  std::int64_t page_bytes = 0;

  std::int64_t held_end() const { return held_at + static_cast<std::int64_t>(held.size()); }
  std::int64_t frame_bytes() const { return k_frame_header_bytes + page_bytes; }
};

// What SQLite allocates for a file of this layer: this, then the base layer's file.
struct log_file {
  sqlite3_file file;
  log_state* state;
};

constexpr std::size_t k_real_at = (sizeof(log_file) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                  alignof(std::max_align_t);

log_state& state_of(sqlite3_file* file) { return *reinterpret_cast<log_file*>(file)->state; }

sqlite3_file* real_of(sqlite3_file* file) { return state_of(file).real; }

int send_held(log_state& log) {
  int code = SQLITE_OK;
  for (std::size_t sent = 0; sent < log.held.size() && code == SQLITE_OK; sent += k_held_max) {
    const std::size_t bytes = std::min(k_held_max, log.held.size() - sent);
    code = log.real->pMethods->xWrite(log.real, log.held.data() + sent, static_cast<int>(bytes),
                                      log.held_at + static_cast<std::int64_t>(sent));
  }
  log.held.clear();
  return code;
}

// The page size, from the header of the log as it stands in the file when no write of it has told.
void learn_page_bytes(log_state& log) {
  if (log.page_bytes != 0) return;
  unsigned char header[k_log_header_bytes];
  if (log.real->pMethods->xRead(log.real, header, sizeof header, 0) == SQLITE_OK) log.page_bytes = page_bytes_of(header);
}

// Whether appends may be held from this offset on: the log's own header, or a frame's start.
bool holds_from(log_state& log, std::int64_t offset) {
  if (offset == 0) return true;
  learn_page_bytes(log);
  return log.page_bytes != 0 && offset >= k_log_header_bytes && (offset - k_log_header_bytes) % log.frame_bytes() == 0;
}

// Whether the bytes just appended up to the end of what is held end a frame that ends a commit. A
// frame whose header is not held any more counts as one, so that nothing waits on a guess.
bool ends_commit(const log_state& log, std::int64_t appended_at) {
  const std::int64_t frame = log.frame_bytes();
  std::int64_t index = appended_at < k_log_header_bytes ? 0 : (appended_at - k_log_header_bytes) / frame;
  for (std::int64_t end = k_log_header_bytes + (index + 1) * frame; end <= log.held_end(); end += frame, ++index) {
    const std::int64_t start = end - frame;
    if (start < log.held_at) return true;
    if (big_endian_word(&log.held[static_cast<std::size_t>(start - log.held_at) + k_commit_size_at]) != 0) return true;
  }
  return false;
}

int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  log_state& log = state_of(file);
  if (!log.held.empty() && offset != log.held_end()) {
    if (const int code = send_held(log); code != SQLITE_OK) return code;
  }
  if (log.held.empty() && !holds_from(log, offset)) return log.real->pMethods->xWrite(log.real, data, amount, offset);
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (log.held.empty()) log.held_at = offset;
  log.held.insert(log.held.end(), bytes, bytes + amount);
  if (offset == 0 && log.held.size() >= k_log_header_bytes) log.page_bytes = page_bytes_of(log.held.data());
  if (log.page_bytes == 0 || log.held.size() >= k_held_max || ends_commit(log, offset)) return send_held(log);
  return SQLITE_OK;
}

int log_close(sqlite3_file* file) {
  log_state* log = &state_of(file);
  const int sent = send_held(*log);
  const int closed = log->real->pMethods->xClose(log->real);
  delete log;
  return sent != SQLITE_OK ? sent : closed;
}

int log_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  if (const int code = send_held(state_of(file)); code != SQLITE_OK) return code;
  return real_of(file)->pMethods->xRead(real_of(file), data, amount, offset);
}

int log_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int code = send_held(state_of(file)); code != SQLITE_OK) return code;
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}

int log_sync(sqlite3_file* file, int flags) {
  if (const int code = send_held(state_of(file)); code != SQLITE_OK) return code;
  return real_of(file)->pMethods->xSync(real_of(file), flags);
}

int log_file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (const int code = send_held(state_of(file)); code != SQLITE_OK) return code;
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}

int log_lock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }

int log_unlock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xUnlock(real_of(file), level); }

int log_check_reserved_lock(sqlite3_file* file, int* reserved) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), reserved);
}

int log_file_control(sqlite3_file* file, int operation, void* argument) {
  if (const int code = send_held(state_of(file)); code != SQLITE_OK) return code;
  return real_of(file)->pMethods->xFileControl(real_of(file), operation, argument);
}

int log_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }

int log_device_characteristics(sqlite3_file* file) {
  return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}

// SQLite maps and locks the shared memory of the database file only, never of its log.
const sqlite3_io_methods k_log_methods = {
    1,
    log_close,
    log_read,
    log_write,
    log_truncate,
    log_sync,
    log_file_size,
    log_lock,
    log_unlock,
    log_check_reserved_lock,
    log_file_control,
    log_sector_size,
    log_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Every file but a log is the base layer's own, in the space SQLite gave.
int open_file(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  if ((flags & SQLITE_OPEN_WAL) == 0) return g_base->xOpen(g_base, name, file, flags, out_flags);
  file->pMethods = nullptr;
  auto* real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + k_real_at);
  real->pMethods = nullptr;
  const int code = g_base->xOpen(g_base, name, real, flags, out_flags);
  if (code != SQLITE_OK) {
    if (real->pMethods) real->pMethods->xClose(real);
    return code;
  }
  auto* log = new (std::nothrow) log_state{real, {}, 0, 0};
  if (!log) {
    real->pMethods->xClose(real);
    return SQLITE_NOMEM;
  }
  reinterpret_cast<log_file*>(file)->state = log;
  file->pMethods = &k_log_methods;
  return SQLITE_OK;
}

}  // namespace

const char* db_log_vfs_name() {
  static const char* const name = [] {
    g_base = sqlite3_vfs_find(nullptr);
    // The base layer's own entries serve everything but the opening; they read what they need of
    // the layer (its data pointer, its path length) from the copy as from the original.
    static sqlite3_vfs vfs = *g_base;
    vfs.zName = "zubal_log";
    vfs.pNext = nullptr;
    vfs.szOsFile = static_cast<int>(k_real_at) + g_base->szOsFile;
    vfs.xOpen = open_file;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : g_base->zName;
  }();
  return name;
}
