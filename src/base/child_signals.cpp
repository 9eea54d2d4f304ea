/*
 * Gives started processes clean signal settings by two routes that share one signal list.
 * child_signals_reset changes the calling process itself, for a child already forked, while
 * child_shell_start has posix_spawn apply the same settings to the new shell and leaves the
 * caller's own untouched.
 */
#include "base/child_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

constexpr int defaulted_signals[] = {SIGINT, SIGTERM, SIGPIPE, SIGHUP};

sigset_t defaulted_set() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : defaulted_signals) sigaddset(&signals, signal);
  return signals;
}

// posix_spawn's attributes, released with the object.
class spawn_attributes {
public:
  spawn_attributes() {
    posix_spawnattr_init(&m_attributes);
    sigset_t none;
    sigemptyset(&none);
    const sigset_t defaulted = defaulted_set();
    posix_spawnattr_setsigmask(&m_attributes, &none);
    posix_spawnattr_setsigdefault(&m_attributes, &defaulted);
    // posix_spawn ignores the mask and the default set unless these flags are given.
    posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~spawn_attributes() { posix_spawnattr_destroy(&m_attributes); }
  spawn_attributes(const spawn_attributes&) = delete;
  spawn_attributes& operator=(const spawn_attributes&) = delete;
  const posix_spawnattr_t* get() const { return &m_attributes; }

private:
  posix_spawnattr_t m_attributes;
};

}  // namespace

void child_signals_reset() {
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  // Actions are reset before the mask is opened, so a signal held back until then meets the
  // default action, not an inherited handler.
  for (const int signal : defaulted_signals) sigaction(signal, &by_default, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

pid_t child_shell_start(const std::string& command, const posix_spawn_file_actions_t* actions) {
  const spawn_attributes attributes;
  std::string shell = "sh";
  std::string option = "-c";
  std::string text = command;
  char* const argv[] = {shell.data(), option.data(), text.data(), nullptr};
  pid_t child = -1;
  const int failure = posix_spawn(&child, "/bin/sh", actions, attributes.get(), argv, environ);
  if (failure == 0) return child;
  // posix_spawn returns its error number, which is copied to errno for the caller.
  errno = failure;
  return -1;
}
