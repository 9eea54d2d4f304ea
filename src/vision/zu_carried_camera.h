// The carried camera: it travels on the head and looks down at trays, feeders, tubes and
// programmer sockets. A machine camera (zu_camera.h) wired to the keys camera_carried_size,
// camera_carried_mounted and carried_camera_light_o and to the library's carried index.
#pragma once

#include "vision/zu_camera.h"

class CZuCarriedCamera : public CZuCamera {
public:
  CZuCarriedCamera();
};
