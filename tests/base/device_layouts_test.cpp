#include "base/device_layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(device_layouts, every_layout_with_its_sockets_and_arrangement) {
  using enum socket_arrangement;
  struct layout_case {
    const char* name;
    std::vector<std::string> sockets;
    socket_arrangement arrangement;
    int columns;
  };
  const layout_case cases[] = {
      {"S1", {"S1"}, grid, 1},
      {"S4", {"S1", "S2", "S3", "S4"}, grid, 2},
      {"S8", {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"}, grid, 4},
      {"H2", {"H1", "H2"}, row, 0},
      {"H4", {"H1", "H2", "H3", "H4"}, row, 0},
      {"V2", {"V1", "V2"}, column, 0},
      {"V4", {"V1", "V2", "V3", "V4"}, column, 0},
      {"M1", {"M1"}, grid, 1},
      {"M2", {"M1", "M2"}, grid, 2},
      {"M4", {"M1", "M2", "M3", "M4"}, grid, 2},
      {"M8", {"M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8"}, grid, 4},
  };
  EXPECT_EQ(device_layouts().size(), std::size(cases));
  for (const auto& r : cases) {
    const device_layout* layout = device_layout_of(r.name);
    ASSERT_NE(layout, nullptr) << r.name;
    EXPECT_EQ(layout->sockets, r.sockets) << r.name;
    EXPECT_EQ(layout->arrangement, r.arrangement) << r.name;
    EXPECT_EQ(layout->columns, r.columns) << r.name;
    EXPECT_EQ(device_layout_sockets(r.name), r.sockets) << r.name;
  }
}

TEST(device_layouts, an_unknown_name_has_no_layout) {
  for (const char* name : {"", "s4", "S2", "M16"}) {
    EXPECT_EQ(device_layout_of(name), nullptr) << name;
    EXPECT_TRUE(device_layout_sockets(name).empty()) << name;
  }
}

}  // namespace
