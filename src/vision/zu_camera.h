// The camera interface of the machine's cameras and the table of the camera library in use. Filled
// by the cameras; until then the interface is only named.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct IAdvCam;

// The camera library in use: bound once by the boot when a camera is mounted on "usb" (the HV1351
// library on tx10, tx20, tx20m and tx30, the Mercurius library on every other model), empty
// otherwise; the cameras call it, the bootstrap and the shutdown call init and uninit.
struct cam_dll_table_t {
  std::function<int()> init;
  std::function<int()> uninit;
  std::function<void()> probe_cameras;
  std::function<IAdvCam*(int index, unsigned width, unsigned height)> new_camera;
  std::function<std::optional<int>()> fixed_index;
  std::function<std::optional<int>()> carried_index;
  std::function<std::optional<std::string>()> fixed_sn;
  std::function<std::optional<std::string>()> carried_sn;
};
extern cam_dll_table_t cam_dll_table;
