#include "base/close_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int close_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Read end, write end; -1 until installed.
int signal_pipe[2] = {-1, -1};

// What the install failed on and its errno; plain values, set before the C++ library may be.
const char* failed_step = "the handlers were never installed";
int failed_errno = 0;
bool installed = false;

sigset_t close_signal_set() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : close_signals) sigaddset(&signals, signal);
  return signals;
}

// Only what is safe in a signal handler: one write, errno left as it was. A full pipe holds
// enough closes already.
void note_close_signal(int signal) {
  const int saved = errno;
  const char number = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &number, 1);
  errno = saved;
}

void write_byte(char value) { [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &value, 1); }

bool failed(const char* step) {
  failed_step = step;
  failed_errno = errno;
  return false;
}

bool install_handlers() {
  if (pipe2(signal_pipe, O_CLOEXEC) != 0) return failed("its pipe");
  const int flags = fcntl(signal_pipe[1], F_GETFL);
  if (flags < 0 || fcntl(signal_pipe[1], F_SETFL, flags | O_NONBLOCK) != 0) return failed("its pipe");
  struct sigaction action {};
  action.sa_handler = note_close_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : close_signals)
    if (sigaction(signal, &action, nullptr) != 0) return failed("a handler");
  return true;
}

}  // namespace

void close_signals_install() {
  if (!installed) installed = install_handlers();
}

std::optional<std::string> close_signals_failure() {
  if (installed) return std::nullopt;
  std::string text = std::string("The close signals cannot be taken: ") + failed_step;
  if (failed_errno != 0) text += std::string(": ") + std::strerror(failed_errno);
  return text;
}

void block_close_signals() {
  const sigset_t signals = close_signal_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int close_signal_wait() {
  const sigset_t signals = close_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  char number = 0;
  ssize_t got = 0;
  do got = read(signal_pipe[0], &number, 1);
  while (got < 0 && errno == EINTR);
  return got == 1 ? number : 0;
}

void close_signal_wake() { write_byte(0); }
