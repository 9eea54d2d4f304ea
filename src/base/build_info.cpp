#include "base/build_info.h"

// Defined in the build_info.cpp that the build writes into its own tree.
namespace zubal_build {
extern const char* const date;
extern const char* const time;
extern const char* const revision;
extern const char* const git_ref;
extern const char* const git_commit;
}  // namespace zubal_build

std::string build_date() { return zubal_build::date; }
std::string build_time() { return zubal_build::time; }
std::string build_revision() { return zubal_build::revision; }
std::string build_git_revision() { return std::string(zubal_build::git_ref) + ", " + zubal_build::git_commit; }
