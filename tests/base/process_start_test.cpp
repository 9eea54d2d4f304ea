// The start time that tells a process from a later one under the same id, read from the process
// table as it is.
#include "base/process_start.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <array>

namespace {

TEST(process_start, a_name_with_spaces_and_parentheses_does_not_shift_the_fields) {
  std::array<char, 16> name{};
  ASSERT_EQ(prctl(PR_GET_NAME, name.data()), 0);
  const std::optional<std::uint64_t> start = process_start_time(getpid());
  ASSERT_TRUE(start);
  ASSERT_EQ(prctl(PR_SET_NAME, "a) 1 2 (b) 3"), 0);
  const std::optional<std::uint64_t> renamed = process_start_time(getpid());
  prctl(PR_SET_NAME, name.data());
  EXPECT_EQ(renamed, start);
}

TEST(process_start, a_later_process_started_later_and_an_ended_one_has_none) {
  program_child child(program_child::other_program{"/bin/true"}, {});
  const std::optional<std::uint64_t> started = process_start_time(child.pid());
  const int id = child.pid();
  ASSERT_EQ(child.wait(30).status, 0);
  ASSERT_TRUE(started);
  EXPECT_GE(*started, process_start_time(getpid()).value_or(UINT64_MAX));
  EXPECT_EQ(process_start_time(id), std::nullopt);
  EXPECT_EQ(process_start_time(-1), std::nullopt);
}

}  // namespace
