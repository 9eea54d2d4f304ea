// What the kernel shows of a running process in /proc/<pid>: its state, its signal sets (SigBlk
// blocked, SigIgn ignored, SigCgt with a handler) and the libraries it has mapped. For tests that
// check what a process does with a signal before they send it, how the program's children start
// and what the program loads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <signal.h>

// The text after "<name>:" of that line ("State", "SigBlk", ...); nullopt when the process has gone.
std::optional<std::string> process_status_line(int pid, const std::string& name);
// The set of a signal line, one bit per signal; nullopt when the process has gone.
std::optional<std::uint64_t> process_signal_set(int pid, const std::string& name);
// Whether the set holds the signal.
bool signal_in(std::uint64_t set, int signal);
// Whether the process has ended (gone, or a zombie nobody has waited for yet).
bool process_ended(int pid);
// The file names of the shared objects the process has mapped, each once.
std::set<std::string> process_mapped_libraries(int pid);
// How the process's signals differ from those a shell starts a command with (none blocked;
// SIGINT, SIGTERM, SIGPIPE and SIGHUP not ignored): empty when they do not.
std::string signals_unlike_a_shells(int pid);

// Ignores the signals in the whole test process while it lives, as a program that does not want
// them may; the earlier actions come back at the end.
class ignored_signals {
public:
  explicit ignored_signals(std::initializer_list<int> signals);
  ~ignored_signals();
  ignored_signals(const ignored_signals&) = delete;
  ignored_signals& operator=(const ignored_signals&) = delete;

private:
  struct saved {
    int signal;
    struct sigaction action;
  };
  std::vector<saved> m_saved;
};
