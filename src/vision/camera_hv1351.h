// The HV1351 cameras of the models whose row names the HV1351 library (tx10, tx20, tx20m, tx30):
// the HV1351 set of the camera library table (hv::) and the camera driver CAdvCameraHV1351, which
// grabs a fixed 512 x 512 grey window through api_hv1351.
//
// Threads: init, the probe and uninit run on the bootstrap and shutdown thread. Open, UseScenario
// and Close of every HV1351 driver hold one process-wide lock, so that the two cameras never set up
// or end a device at the same time. A driver has one frame buffer, so its captures, which come from
// the vision object's job and live-view threads, run one at a time under the driver's own lock
// (taken after the process-wide one where both are held).
//
// Failures are botex BE_GENERIC with the texts given below; those marked translated pass the
// translation catalogue.
#pragma once

#include "vision/api_hv1351.h"
#include "vision/zu_camera.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace hv {

// Loads the library (api_hv1351_load). 0.
int hv_init();
// Releases the library and forgets the cameras found: the pairing belongs to the loaded library. 0.
int hv_uninit();
// Reads every connected camera's serial number (blanks around it cut off), pairs the cameras with
// their roles (pair_cameras), and raises "Fixed camera is not found;\ncarried: <carried sn
// found>[<camera_carried_sn>], fixed: <fixed sn found>;" when camera_fixed_mounted is "usb" and no
// camera is the fixed one, then the same with "Carried camera is not found" for the carried one.
// A failing call of the library raises "Botex / HVGetDeviceTotal != STATUS_OK" or "Botex / status
// != STATUS_OK" (each part translated).
void probe_cameras();
// A driver for the device number (from 1), not opened; the size is kept but the window is always
// 512 x 512. The caller owns it.
IAdvCam* new_camera(int index, unsigned width, unsigned height);
std::optional<int> fixed_camera_index();
std::optional<int> carried_camera_index();
std::optional<std::string> fixed_camera_sn();
std::optional<std::string> carried_camera_sn();
// scenario_exposure.
int exposure_for_scenario(const std::string& scenario);
// The eight functions above as the camera library table binds them.
const cam_dll_table_t& dll_table();

}  // namespace hv

class CAdvCameraHV1351 : public IAdvCam {
public:
  CAdvCameraHV1351(int number, unsigned width, unsigned height);
  std::string Kind() override { return "CamDaheng"; }
  // Allocates the frame buffer ("No enough memory.", translated) and begins the device ("status !=
  // STATUS_OK", translated). 0.
  int Open() override;
  // Resolution 1, window 64/0/512/512, ADC item 0 at 1, AGC items 16 to 19 at 8, blanking 0/0, the
  // snap speed camera_speed and the scenario's exposure, every status ignored; a name outside the
  // ten scenarios raises "No such scenario." after the rest has been sent. 0.
  int UseScenario(const std::string& scenario) override;
  // Ends the device ("status != STATUS_OK", translated, keeps everything) and frees the buffer. 0.
  int Close() override;
  // One 512 x 512 grey frame, returned with three channels; "Internal camera memory issue;" before
  // Open, "Failed to capture image." when the snap fails (both translated).
  cv::Mat Capture() override;

private:
  const int m_number;
  hv_handle m_handle = nullptr;
  std::unique_ptr<std::uint8_t[]> m_buffer;
  const unsigned m_width;
  const unsigned m_height;
  std::mutex m_capture;
};
