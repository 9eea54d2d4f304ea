#include "vision/api_hv1351.h"

namespace hv {
int hv_init() { return 0; }
int hv_uninit() { return 0; }
void probe_cameras() {}
IAdvCam* new_camera(int, unsigned, unsigned) { return nullptr; }
std::optional<int> fixed_index() { return std::nullopt; }
std::optional<int> carried_index() { return std::nullopt; }
std::optional<std::string> fixed_sn() { return std::nullopt; }
std::optional<std::string> carried_sn() { return std::nullopt; }
}  // namespace hv
