/*
 * Builds the socket layouts once, on the first call, and answers lookups by exact name with
 * pointers and references into that one table, which stay valid until the statics are destroyed at
 * exit.
 */
#include "base/device_layouts.h"

const device_layout_table& device_layouts() {
  using enum socket_arrangement;
  // The rows of a grid follow from names and columns: S8 has 8 names in 4 columns, so two rows.
  // Rows and columns carry 0, so check the arrangement before dividing by it.
  static const device_layout_table layouts = {
      {"S1", {{"S1"}, grid, 1}},
      {"S4", {{"S1", "S2", "S3", "S4"}, grid, 2}},
      {"S8", {{"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"}, grid, 4}},
      {"H2", {{"H1", "H2"}, row, 0}},
      {"H4", {{"H1", "H2", "H3", "H4"}, row, 0}},
      {"V2", {{"V1", "V2"}, column, 0}},
      {"V4", {{"V1", "V2", "V3", "V4"}, column, 0}},
      {"M1", {{"M1"}, grid, 1}},
      {"M2", {{"M1", "M2"}, grid, 2}},
      {"M4", {{"M1", "M2", "M3", "M4"}, grid, 2}},
      {"M8", {{"M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8"}, grid, 4}},
  };
  return layouts;
}

const device_layout* device_layout_of(const std::string& layout) {
  const auto found = device_layouts().find(layout);
  return found == device_layouts().end() ? nullptr : &found->second;
}

const std::vector<std::string>& device_layout_sockets(const std::string& layout) {
  // Static because a reference is returned: unknown names share this empty vector.
  static const std::vector<std::string> none;
  const device_layout* found = device_layout_of(layout);
  return found ? found->sockets : none;
}
