#include "device_layouts.h"

#include <map>

namespace {

const std::map<std::string, std::vector<std::string>> k_device_layouts = {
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

}  // namespace

const std::vector<std::string>& device_layout(const std::string& layout) {
  static const std::vector<std::string> none;
  const auto found = k_device_layouts.find(layout);
  return found == k_device_layouts.end() ? none : found->second;
}
