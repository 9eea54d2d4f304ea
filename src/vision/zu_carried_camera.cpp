/*
 * Binds the shared machine camera to the carried role by handing it that role's configuration
 * readers.
 */
#include "vision/zu_carried_camera.h"

#include "store/config.h"

namespace {

// CZuCamera keeps a reference to this object, so it must outlive the camera.
const camera_wiring carried_wiring{"Carried",
                                   conf_camera_carried_size,
                                   conf_camera_carried_mounted,
                                   &cam_dll_table_t::carried_index,
                                   conf_carried_camera_light_o,
                                   "abnormal carried camera cfg: {1}, valid cfg are: usb, fake webcam;"};

}  // namespace

CZuCarriedCamera::CZuCarriedCamera() : CZuCamera(carried_wiring) {}
