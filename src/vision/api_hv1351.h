// The HV1351 camera library's entry points, bound into the camera back-end table by the boot for
// the models that use HV1351 cameras; the camera layer calls them through that table.
// Filled by the HV1351 camera driver; until then init and uninit report success, the probe finds no
// camera and no camera object is made.
#pragma once

#include <optional>
#include <string>

struct IAdvCam;

namespace hv {
int hv_init();
int hv_uninit();
void probe_cameras();
IAdvCam* new_camera(int index, unsigned width, unsigned height);
std::optional<int> fixed_index();
std::optional<int> carried_index();
std::optional<std::string> fixed_sn();
std::optional<std::string> carried_sn();
}  // namespace hv
