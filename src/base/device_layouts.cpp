#include "base/device_layouts.h"

const device_layout_table& device_layouts() {
  static const device_layout_table layouts = {
      {"S1", {"S1"}},
      {"S4", {"S1", "S2", "S3", "S4"}},
      {"S8", {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"}},
      {"H2", {"H1", "H2"}},
      {"H4", {"H1", "H2", "H3", "H4"}},
      {"V2", {"V1", "V2"}},
      {"V4", {"V1", "V2", "V3", "V4"}},
      {"M1", {"M1"}},
      {"M2", {"M1", "M2"}},
      {"M4", {"M1", "M2", "M3", "M4"}},
      {"M8", {"M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8"}},
  };
  return layouts;
}

const std::vector<std::string>& device_layout_sockets(const std::string& layout) {
  static const std::vector<std::string> none;
  const auto found = device_layouts().find(layout);
  return found == device_layouts().end() ? none : found->second;
}
