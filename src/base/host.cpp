/*
 * Asks the system for the host name and the effective user's name, with one fixed text as the
 * fallback for both.
 */
#include "base/host.h"

#include <climits>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* unknown_name = "UNKNOWN";
}  // namespace

std::string machine_host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte of the zeroed buffer is withheld, so even a truncated name ends in NUL.
  if (gethostname(name, sizeof name - 1) != 0 || !*name) return unknown_name;
  return name;
}

std::string machine_user_name() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; then 16384 bytes serve.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return unknown_name;
  return found->pw_name;
}
