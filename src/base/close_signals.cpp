#include "base/close_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Read end, write end; -1 until installed.
int signal_pipe[2] = {-1, -1};

sigset_t close_signal_set() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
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

}  // namespace

void close_signals_install() {
  if (signal_pipe[0] >= 0) return;
  if (pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  fcntl(signal_pipe[1], F_SETFL, fcntl(signal_pipe[1], F_GETFL) | O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = note_close_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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
