/*
 * Reads the status and maps files under /proc afresh on each call, so an answer is a snapshot. The
 * signal sets and the state go through process_status_line; a file that cannot be opened yields no
 * lines and so counts as a process that has gone. The guard class changes this process's own
 * signal actions and puts the earlier ones back in its destructor.
 */
#include "proc_status.h"

#include <fstream>
#include <sstream>

std::optional<std::string> process_status_line(int pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // The colon keeps a name from matching a longer one that begins with it.
  const std::string head = name + ":";
  for (std::string text; std::getline(status, text);)
    if (text.rfind(head, 0) == 0) {
      const std::size_t value = text.find_first_not_of(" \t", head.size());
      return value == std::string::npos ? std::string() : text.substr(value);
    }
  return std::nullopt;
}

std::optional<std::uint64_t> process_signal_set(int pid, const std::string& name) {
  const std::optional<std::string> text = process_status_line(pid, name);
  if (!text) return std::nullopt;
  // The kernel prints the mask as bare hexadecimal digits, hence base 16 without a prefix.
  return std::stoull(*text, nullptr, 16);
}

// Signal n is bit n - 1, so the signal must be at least 1: SIGINT (2) in the set 0x2 gives 0x2 >>
// 1 & 1 = 1.
bool signal_in(std::uint64_t set, int signal) { return (set >> (signal - 1) & 1) != 0; }

bool process_ended(int pid) {
  const std::optional<std::string> state = process_status_line(pid, "State");
  return !state || state->rfind("Z", 0) == 0;
}

std::set<std::string> process_mapped_libraries(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libraries;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t path = line.find('/');
    if (path == std::string::npos) continue;
    const std::string name = line.substr(line.rfind('/') + 1);
    // Matched anywhere in the name, so that versioned files such as libc.so.6 count too.
    if (name.find(".so") != std::string::npos) libraries.insert(name);
  }
  return libraries;
}

std::string signals_unlike_a_shells(int pid) {
  const std::optional<std::uint64_t> blocked = process_signal_set(pid, "SigBlk");
  const std::optional<std::uint64_t> ignored = process_signal_set(pid, "SigIgn");
  if (!blocked || !ignored) return "no such process";
  std::ostringstream unlike;
  if (*blocked != 0) unlike << "SigBlk " << std::hex << *blocked << std::dec << ";";
  for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP})
    if (signal_in(*ignored, signal)) unlike << " signal " << signal << " ignored;";
  return unlike.str();
}

ignored_signals::ignored_signals(std::initializer_list<int> signals) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal : signals) {
    saved earlier{signal, {}};
    sigaction(signal, &ignore, &earlier.action);
    m_saved.push_back(earlier);
  }
}

ignored_signals::~ignored_signals() {
  for (const saved& earlier : m_saved) sigaction(earlier.signal, &earlier.action, nullptr);
}
