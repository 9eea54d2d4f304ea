#include "base/build_info.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(build_info, texts_have_their_fixed_forms) {
  const std::pair<std::string, std::string> cases[] = {
      {build_date(), R"(\d{4}-\d{2}-\d{2})"},
      {build_time(), R"(\d{2}:\d{2}:\d{2})"},
      {build_revision(), R"(\d+\.\d+\.\d+\.\d+)"},
      {build_git_revision(), R"([^,\s]+, [0-9a-f]{40})"},
  };
  for (const auto& [text, form] : cases) EXPECT_TRUE(std::regex_match(text, std::regex(form))) << text;
  EXPECT_EQ(build_date().size(), 10u);
  EXPECT_EQ(build_time().size(), 8u);
}

}  // namespace
