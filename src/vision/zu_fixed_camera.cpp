/*
 * Binds the shared machine camera to the fixed role by handing it that role's configuration
 * readers.
 */
#include "vision/zu_fixed_camera.h"

#include "store/config.h"

namespace {

// Must outlive the camera, because CZuCamera stores only a reference.
const camera_wiring fixed_wiring{"Fixed",
                                 conf_camera_fixed_size,
                                 conf_camera_fixed_mounted,
                                 &cam_dll_table_t::fixed_index,
                                 conf_fixed_camera_light_o,
                                 "abnormal fixed camera cfg: {1}, valid cfg are: usb, fake webcam;"};

}  // namespace

CZuFixedCamera::CZuFixedCamera() : CZuCamera(fixed_wiring) {}
