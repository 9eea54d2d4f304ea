// The fixed camera: it stands on the machine and looks up at the parts the nozzles
// hold. A machine camera (zu_camera.h) wired to the keys camera_fixed_size,
// camera_fixed_mounted and fixed_camera_light_o and to the library's fixed index.
#pragma once

#include "vision/zu_camera.h"

class CZuFixedCamera : public CZuCamera {
public:
  CZuFixedCamera();
};
