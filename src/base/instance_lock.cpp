/*
 * Takes a non-blocking flock on a file in the temporary folder and turns each outcome into a
 * result code. The descriptor goes from the open through the file type check to the lock; a
 * failure after the open closes it, and success hands it to a static handle that keeps it open.
 */
#include "base/instance_lock.h"

#include "base/locale.h"
#include "base/paths.h"
#include "base/utils.h"

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int open_attempts = 3;
constexpr auto open_retry_delay = std::chrono::milliseconds(250);

// Closed by its static destructor at exit; the lock goes with it.
struct lock_handle {
  int fd = -1;
  ~lock_handle() { replace(-1); }
  void replace(int next) {
    if (fd >= 0) close(fd);
    fd = next;
  }
};
lock_handle instance_lock_handle;

bool transient_open_error(int error) { return error == EINTR || error == EAGAIN || error == EBUSY || error == ETXTBSY; }

// Read and write, created when missing, never truncated, never through a symbolic link.
int open_lock_file(const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    // O_CLOEXEC matters because a flock belongs to the open file: a program started from here
    // would otherwise inherit the descriptor and could hold the lock after this process ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Three attempts mean at most two waits, about half a second; a lasting error such as a
    // symbolic link returns at once.
    if (fd >= 0 || !transient_open_error(errno) || attempt == open_attempts) return fd;
    std::this_thread::sleep_for(open_retry_delay);
  }
}

bool is_plain_file(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int instance_lock() {
  try {
    const std::string path = (system_temp_folder() / "any.lock").string();
    const int fd = open_lock_file(path);
    if (fd < 0) return INSTANCE_LOCK_ERROR;
    // O_NOFOLLOW refuses links only; a device or pipe of that name can still open, so the opened
    // descriptor itself is checked.
    if (!is_plain_file(fd)) {
      close(fd);
      return INSTANCE_LOCK_ERROR;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first, since close may overwrite errno and a held lock would then be reported as an
      // error.
      const int error = errno;
      close(fd);
      return error == EWOULDBLOCK ? INSTANCE_HELD : INSTANCE_LOCK_ERROR;
    }
    instance_lock_handle.replace(fd);
    return INSTANCE_LOCKED;
  } catch (...) {
    return INSTANCE_EXCEPTION;
  }
}

std::string instance_refusal_message(int result) {
  return translate_str("Allow only one instance of progent/txx0 application!") +
         fmt::format("\nQuiting for reason: ({}).\n", result);
}
