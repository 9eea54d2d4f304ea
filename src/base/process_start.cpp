#include "base/process_start.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// The fields after the command name, which is in parentheses and may itself hold spaces and
// parentheses, begin with field 3.
constexpr int first_field_after_name = 3;
constexpr int start_time_field = 22;

}  // namespace

std::optional<std::uint64_t> process_start_time(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  std::string field;
  for (int n = first_field_after_name; n < start_time_field; ++n) fields >> field;
  std::uint64_t start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}
